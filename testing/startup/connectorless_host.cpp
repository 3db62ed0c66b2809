// connectorless_host.cpp: an executable without the framework and without its connector
// exports; it loads a framework copy from connectorless_storage.dll beside it and exits with
// that copy's probe result (0: connectors null, storage working). 100 and above: set-up errors.
#include <string>

#include <windows.h>

namespace {

std::wstring beside_this_program(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

} // namespace

int main() {
    if (GetProcAddress(GetModuleHandleW(nullptr), "zel_process_storage_allocate_connector") != nullptr) {
        return 100;  // the host must not export the connectors
    }
    const HMODULE library = LoadLibraryW(beside_this_program(L"connectorless_storage.dll").c_str());
    if (library == nullptr) {
        return 101;
    }
    using probe_fn = int(__cdecl*)();
    const auto probe = reinterpret_cast<probe_fn>(GetProcAddress(library, "probe_storage_without_connectors"));
    if (probe == nullptr) {
        return 102;
    }
    return probe();
}
