// thread_description.h: thread descriptions that debuggers show.
//
// A framework thread describes itself with its name; a task running on it appends " - " and
// the task name while it runs. SetThreadDescription and GetThreadDescription are looked up at
// run time (Windows 10 1607 and later). Where setting fails or is missing, a framework thread
// names itself the classic way: the exception 0x406D1388 with the narrow name, which a
// debugger reads and which is otherwise caught right away.
//
//   zel::tasklib::detail::name_current_thread("global_task_proc");
//   const std::wstring before = zel::tasklib::detail::current_thread_description();
#pragma once
#include <string>

#include <windows.h>

namespace zel::tasklib::detail {

using set_description_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using get_description_fn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// SetThreadDescription and GetThreadDescription of Kernel32.dll, looked up once during start-up
// (or at an earlier first use); null where the system lacks them.
struct description_exports {
    set_description_fn set;
    get_description_fn get;
};
const description_exports& thread_description_exports() noexcept;
// The exports as the start-up lookup found them; null until that lookup has run.
const description_exports* thread_description_exports_found_at_startup() noexcept;

inline constexpr DWORD thread_naming_exception = 0x406D1388;

// The calling thread's description; empty when it has none or it cannot be read.
std::wstring current_thread_description();

// SetThreadDescription on the calling thread; false when it is missing or fails.
bool set_current_thread_description(const std::wstring& description);

// Names the calling thread: SetThreadDescription, or the classic exception when that is
// missing or fails.
void name_current_thread(const std::string& name);

// name_current_thread with the given setter (null: as if missing).
void name_current_thread_with(const std::string& name, set_description_fn setter);

} // namespace zel::tasklib::detail
