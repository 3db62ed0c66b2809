// autostart_listing.cpp: a small auto-start listing tool that stands in for the maker's own one,
// which cannot be shipped here. It is packed into the program's resources, where the collection
// script unpacks and runs it.
//
//   autostart_listing.exe [/quiet] /save OUTPUT
//
// Writes a UTF-8 text to OUTPUT: the arguments it was given, then the values of the Run and
// RunOnce keys (machine keys in both registry views, user keys) and the entries of the common
// and the user's start-up folders, one section each. Exit code 0; 112 (ERROR_DISK_FULL) when
// the disk took OUTPUT short or refused it for want of space, so that whoever runs the tool can
// tell a full disk from the tool's own failure; 1 when OUTPUT cannot be written for another
// reason; 2 without /save.
#include "framework/core/files/shell_folders.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/handles/handle.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/text/utf8.h"

#include <string>
#include <vector>

#include <shlobj.h>
#include <windows.h>

namespace {

struct run_key {
    HKEY root;
    const wchar_t* root_name;
    const wchar_t* subkey;
    REGSAM view;
    const wchar_t* view_name;
};

const run_key run_keys[] = {
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_64KEY, L"64-bit"},
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_WOW64_32KEY, L"32-bit"},
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_64KEY,
     L"64-bit"},
    {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", KEY_WOW64_32KEY,
     L"32-bit"},
    {HKEY_CURRENT_USER, L"HKCU", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, L"user"},
    {HKEY_CURRENT_USER, L"HKCU", L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, L"user"},
};

// One value of an open key: its name and, for a text, its text; ERROR_NO_MORE_ITEMS past the
// last value. A value larger than the buffer is read again into a buffer of the size it asks for.
LONG read_value(HKEY key, DWORD index, std::wstring& name, std::wstring& value) {
    std::vector<wchar_t> name_buffer(16384); // the longest value name the registry allows, and its end
    std::vector<BYTE> data(64 * 1024);
    LONG status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 3 && status == ERROR_MORE_DATA; ++attempt) {
        DWORD name_length = static_cast<DWORD>(name_buffer.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        status = RegEnumValueW(key, index, name_buffer.data(), &name_length, nullptr, &type, data.data(), &data_size);
        if (status == ERROR_MORE_DATA && data_size > data.size()) {
            data.resize(data_size); // the value may grow again meanwhile: then once more
        } else if (status == ERROR_SUCCESS) {
            name.assign(name_buffer.data(), name_length);
            value.clear();
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                value.assign(reinterpret_cast<const wchar_t*>(data.data()), data_size / sizeof(wchar_t));
                value = value.c_str();
            }
        }
    }
    return status;
}

void list_run_key(const run_key& key, std::wstring& text) {
    text += L"[" + std::wstring(key.root_name) + L"\\" + key.subkey + L" (" + key.view_name + L")]\r\n";
    zel::registry::unique_key opened;
    if (opened.open(key.root, key.subkey, KEY_QUERY_VALUE | key.view) != ERROR_SUCCESS) {
        text += L"(absent)\r\n";
        return;
    }
    // The count bounds the walk: an error that every index repeats must not make it endless.
    DWORD count = 0;
    if (RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        text += L"(unreadable)\r\n";
        return;
    }
    for (DWORD index = 0; index < count; ++index) {
        std::wstring name;
        std::wstring value;
        const LONG status = read_value(opened.get(), index, name, value);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // A value that cannot be read is noted; the values after it are still listed.
        text += status == ERROR_SUCCESS ? name + L" = " + value + L"\r\n"
                                        : L"(value " + std::to_wstring(index) + L" unreadable: error " +
                                              std::to_wstring(status) + L")\r\n";
    }
}

void list_startup_folder(int csidl, const wchar_t* title, std::wstring& text) {
    std::wstring folder;
    try {
        folder = zel::files::get_shell_folder_path(csidl);
    } catch (const std::exception&) {
    }
    text += L"[" + std::wstring(title) + L": " + folder + L"]\r\n";
    WIN32_FIND_DATAW found{};
    zel::win::ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (folder.empty() || !find) {
        text += L"(absent)\r\n";
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            text += name + L"\r\n";
        }
    } while (FindNextFileW(find.get(), &found));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring output;
    std::wstring arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
        if (lstrcmpiW(argv[i], L"/save") == 0 && i + 1 < argc) {
            output = argv[i + 1];
        }
    }
    if (output.empty()) {
        return 2;
    }
    std::wstring text = L"Auto-start listing\r\nArguments: " + arguments + L"\r\n";
    for (const run_key& key : run_keys) {
        list_run_key(key, text);
    }
    list_startup_folder(CSIDL_COMMON_STARTUP, L"Common start-up folder", text);
    list_startup_folder(CSIDL_STARTUP, L"User start-up folder", text);

    const std::string bytes = zel::utf16_to_utf8(text);
    const zel::win::unique_handle file(
        CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        const DWORD code = GetLastError();
        return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ERROR_DISK_FULL : 1;
    }
    // A write the disk took only a part of, without a code of its own, met a full disk as well.
    return written == bytes.size() ? 0 : ERROR_DISK_FULL;
}
