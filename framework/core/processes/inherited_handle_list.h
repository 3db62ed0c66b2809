// inherited_handle_list.h: the exact set of handles a new process inherits.
//
// CreateProcessW with handle inheritance hands a child every inheritable handle of the process,
// including pipe ends that other threads are handing to their own children at the same moment.
// A PROC_THREAD_ATTRIBUTE_HANDLE_LIST limits the child to the listed handles (each must be
// inheritable). Pass the list in a STARTUPINFOEXW with EXTENDED_STARTUPINFO_PRESENT.
//
//   zel::sys::inherited_handle_list inherited({pipe_write_end});
//   startup.lpAttributeList = inherited.get();
//   CreateProcessW(..., TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, ..., &startup.StartupInfo, &created);
#pragma once
#include <memory>
#include <vector>

#include <windows.h>

namespace zel::sys {

class inherited_handle_list {
public:
    // Throws zel::exceptions::error "Unable to limit the inherited handles!" with the last error.
    explicit inherited_handle_list(std::vector<HANDLE> handles);
    ~inherited_handle_list();
    inherited_handle_list(const inherited_handle_list&) = delete;
    inherited_handle_list& operator=(const inherited_handle_list&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept;

private:
    std::vector<HANDLE> handles_; // must outlive the process creation
    std::unique_ptr<unsigned char[]> storage_;
};

} // namespace zel::sys
