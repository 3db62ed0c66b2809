// fs_redirection.h: switching WOW64 file-system redirection off for a scope.
//
// A 32-bit process on 64-bit Windows normally sees System32 redirected to SysWOW64; code that
// collects the machine's real files switches that off for the calling thread while a guard
// lives. Outside WOW64, or where the system lacks the functions, the guard does nothing.
//
//   {
//       zel::files::fs_redirection_auto native_view;
//       read(L"C:\\Windows\\System32\\drivers\\etc\\hosts");   // the 64-bit folder
//   }
#pragma once

namespace zel::files {

class fs_redirection {
public:
    virtual ~fs_redirection() = default;

protected:
    fs_redirection() = default;
    fs_redirection(const fs_redirection&) = delete;
    fs_redirection& operator=(const fs_redirection&) = delete;
};

class fs_redirection_auto : public fs_redirection {
public:
    fs_redirection_auto() noexcept;
    ~fs_redirection_auto() override;

    // True while redirection is off because of this guard (after a failed revert, still true).
    bool disabled() const noexcept { return disabled_; }

private:
    using disable_fn = int(__stdcall*)(void** old_value);
    using revert_fn = int(__stdcall*)(void* old_value);

    bool under_wow64_;
    bool disabled_ = false;
    void* old_value_ = nullptr;
    disable_fn disable_ = nullptr;
    revert_fn revert_ = nullptr;
};

} // namespace zel::files
