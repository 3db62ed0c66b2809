// storage_probe_dll.cpp: a second framework copy in a DLL, for storage_dll_test.cpp.
//
// It links its own copy of the storage code and reaches the executable's storage block and
// on-exit connector the way any module of the process would.
#include "framework/core/lifetime/on_exit_registration.h"
#include "framework/core/storage/process_storage.h"

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

std::shared_ptr<zel::storage::callback_cookie_wrapper> registration;

void write_line(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

extern "C" {

__declspec(dllexport) void* probe_storage_block() {
    return &zel::storage::get_process_storage();
}

__declspec(dllexport) uint32_t probe_class_registrations() {
    return zel::storage::detail::class_registrations();
}

__declspec(dllexport) int32_t probe_read_int(const char* name) {
    return zel::storage::get_value<int32_t>(name);
}

// Registers an on-exit callback that prints `line`; false when the store refused.
__declspec(dllexport) bool probe_register_on_exit(uint32_t priority, const char* line) {
    registration = zel::storage::register_on_exit_callback(&__ImageBase, priority,
                                                            [text = std::string(line)] { write_line(text); });
    return registration != nullptr;
}

__declspec(dllexport) void probe_release_on_exit() {
    registration.reset();
}

} // extern "C"
