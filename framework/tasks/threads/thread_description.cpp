// thread_description.cpp: thread descriptions (see thread_description.h).
#include "framework/tasks/threads/thread_description.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/text/utf8.h"
#include "framework/hashing/processor/seh_guard.h"

#include <atomic>

namespace zel::tasklib::detail {

namespace {

set_description_fn set_description() noexcept {
    return thread_description_exports().set;
}

get_description_fn get_description() noexcept {
    return thread_description_exports().get;
}

// Constant-initialised, so code running before this unit's initialisers reads null, and no later
// initialisation overwrites a stored pointer.
constinit std::atomic<const description_exports*> found_at_startup{nullptr};

// Looked up during start-up. thread_description_exports keeps them in a function-local static,
// so a thread named from another unit's initialiser, whatever the link order, finds them too.
[[maybe_unused]] const bool exports_looked_up = (found_at_startup.store(&thread_description_exports()), true);

// Carries both values through the single pointer argument that the guarded call passes on.
struct naming_request {
    const char* name;
    DWORD thread_id;
};

int32_t raise_naming_exception(void* argument) {
    const auto* request = static_cast<const naming_request*>(argument);
    // Debuggers read these values by position. The name is passed as a pointer, so the string must
    // stay alive until the raise is over. It belongs to the caller of name_current_thread_with,
    // which waits for that.
    const ULONG_PTR record[4] = {0x1000, reinterpret_cast<ULONG_PTR>(request->name), request->thread_id, 0};
    RaiseException(thread_naming_exception, 0, 4, record);
    return 0;
}

} // namespace

const description_exports& thread_description_exports() noexcept {
    // The language runs this initialisation once, even when several threads arrive together; the
    // others wait for it.
    static const description_exports found{
        win::optional_export<set_description_fn>(L"Kernel32.dll", "SetThreadDescription").get(),
        win::optional_export<get_description_fn>(L"Kernel32.dll", "GetThreadDescription").get()};
    return found;
}

const description_exports* thread_description_exports_found_at_startup() noexcept {
    return found_at_startup.load();
}

std::wstring current_thread_description() {
    const get_description_fn getter = get_description();
    PWSTR description = nullptr;
    // A missing export, a failed call and a null text all give an empty string.
    if (getter == nullptr || FAILED(getter(GetCurrentThread(), &description)) || description == nullptr) {
        return {};
    }
    std::wstring result;
    try {
        // The copy may run out of memory. The system allocated the text, so it is freed on that
        // path as well as on the normal one.
        result = description;
    } catch (...) {
        LocalFree(description);
        throw;
    }
    LocalFree(description);
    return result;
}

bool set_current_thread_description(const std::wstring& description) {
    const set_description_fn setter = set_description();
    return setter != nullptr && SUCCEEDED(setter(GetCurrentThread(), description.c_str()));
}

void name_current_thread(const std::string& name) {
    name_current_thread_with(name, set_description());
}

void name_current_thread_with(const std::string& name, set_description_fn setter) {
    // The converted name is a temporary that lives until the whole condition is evaluated, so its
    // c_str stays valid during the call. Without a setter nothing is converted.
    if (setter != nullptr && SUCCEEDED(setter(GetCurrentThread(), utf8_to_utf16(name).c_str()))) {
        return;
    }
    naming_request request{name.c_str(), GetCurrentThreadId()};
    // With no debugger to take it, this exception would end the process if it went unhandled, so
    // it is raised under a guard that catches it.
    seh::call_catching_faults(&raise_naming_exception, &request, 0);
}

} // namespace zel::tasklib::detail
