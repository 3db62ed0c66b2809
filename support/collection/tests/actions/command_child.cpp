// command_child.cpp: a small program for the execute action's tests, and a stand-in for reg.exe
// in the registry exports' tests.
//
//   command_child print N [CODE]   N letters on the standard output, then ends with CODE (0)
//   command_child flood N          N MiB of letters on the standard output, block by block
//   command_child stderr N         N letters on the standard error, then "done" on the output
//   command_child write PATH       writes "written by command_child" to PATH
//   command_child output N CODE PATH [MS]  waits MS milliseconds (none), writes N letters to
//                                  PATH (an empty file for 0), ends with CODE
//   command_child EXPORT KEY PATH ...  stands in for reg.exe: copies the file that the variable
//                                  CASELOOM_FAKE_EXPORT names to PATH (none when it is unset; the
//                                  file of that name with ".first" added instead, once, when there
//                                  is one) and ends with the code in CASELOOM_FAKE_EXPORT_CODE;
//                                  first it makes the key below HKEY_CURRENT_USER that
//                                  CASELOOM_FAKE_EXPORT_ADDS names and removes the one that
//                                  CASELOOM_FAKE_EXPORT_REMOVES names, as a program that writes
//                                  the registry while reg.exe runs; with CASELOOM_FAKE_EXPORT_HOLD
//                                  set to NAME, it then sets the event "NAME-started" and waits
//                                  for the event "NAME-go" before it leaves its file
//   command_child hang PIDFILE [PATH] writes its process id to PIDFILE (and, with PATH, the
//                                  name PIDFILE to PATH) and never ends
//   command_child crlf             prints CR LF, "line" and two CR LF
//   command_child nothing ...      ends at once
#include <cstdio>
#include <cwchar>
#include <string>

#include <windows.h>

namespace {

void write_all(HANDLE handle, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
            written == 0) {
            return;
        }
        done += written;
    }
}

bool write_file(const wchar_t* path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    write_all(file, bytes);
    CloseHandle(file);
    return true;
}

// The file appears by a rename, already whole and closed: a test that waits on the folder's
// change notifications reads it on the rename's. Written in place, the test's read could meet
// the file still held open, and the close that follows the write signals nothing under Wine.
bool write_file_whole(const wchar_t* path, const std::string& bytes) {
    const std::wstring part = std::wstring(path) + L".part";
    return write_file(part.c_str(), bytes) && MoveFileExW(part.c_str(), path, MOVEFILE_REPLACE_EXISTING);
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// Says that the export runs and waits until the test lets it go on: the test does what must
// happen while reg.exe runs meanwhile. The wait only keeps a test that died from holding this
// program for ever.
void hold(const std::wstring& name) {
    if (name.empty()) {
        return;
    }
    const HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L"-started").c_str());
    const HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (name + L"-go").c_str());
    if (started != nullptr) {
        SetEvent(started);
        CloseHandle(started);
    }
    if (go != nullptr) {
        WaitForSingleObject(go, 600000);
        CloseHandle(go);
    }
}

// What reg.exe would have left: the prepared file (its first form once, when there is one) or
// nothing, and the prepared code.
int fake_export(const wchar_t* path) {
    const std::wstring added = variable(L"CASELOOM_FAKE_EXPORT_ADDS");
    HKEY key = nullptr;
    if (!added.empty() && RegCreateKeyExW(HKEY_CURRENT_USER, added.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                          nullptr) == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    const std::wstring removed = variable(L"CASELOOM_FAKE_EXPORT_REMOVES");
    if (!removed.empty()) {
        RegDeleteTreeW(HKEY_CURRENT_USER, removed.c_str());
    }
    hold(variable(L"CASELOOM_FAKE_EXPORT_HOLD"));
    const std::wstring prepared = variable(L"CASELOOM_FAKE_EXPORT");
    if (!prepared.empty()) {
        // The first form is moved, so that the next run finds only the other.
        const std::wstring first = prepared + L".first";
        const bool used_first = MoveFileExW(first.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
        if (!used_first && !CopyFileW(prepared.c_str(), path, FALSE)) {
            return 101;
        }
    }
    return static_cast<int>(std::wcstoul(variable(L"CASELOOM_FAKE_EXPORT_CODE").c_str(), nullptr, 10));
}

std::string letters(unsigned long count) {
    std::string text(count, 'a');
    for (unsigned long i = 0; i < count; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 100;
    }
    const std::wstring mode = argv[1];
    if (mode == L"print" && (argc == 3 || argc == 4)) {
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), letters(std::wcstoul(argv[2], nullptr, 10)));
        return argc == 4 ? static_cast<int>(std::wcstoul(argv[3], nullptr, 10)) : 0;
    } else if (mode == L"output" && (argc == 5 || argc == 6)) {
        if (argc == 6) {
            Sleep(std::wcstoul(argv[5], nullptr, 10));
        }
        write_file(argv[4], letters(std::wcstoul(argv[2], nullptr, 10)));
        return static_cast<int>(std::wcstoul(argv[3], nullptr, 10));
    } else if (mode == L"EXPORT" && argc >= 4) {
        return fake_export(argv[3]);
    } else if (mode == L"flood" && argc == 3) {
        const std::string block = letters(1 << 20);
        for (unsigned long count = std::wcstoul(argv[2], nullptr, 10); count > 0; --count) {
            write_all(GetStdHandle(STD_OUTPUT_HANDLE), block);
        }
    } else if (mode == L"stderr" && argc == 3) {
        write_all(GetStdHandle(STD_ERROR_HANDLE), letters(std::wcstoul(argv[2], nullptr, 10)));
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), "done");
    } else if (mode == L"write" && argc == 3) {
        return write_file(argv[2], "written by command_child") ? 0 : 1;
    } else if (mode == L"hang" && argc >= 3) {
        if (argc >= 4) {
            const std::wstring name = argv[2];
            write_file(argv[3], std::string(name.begin(), name.end()));
        }
        write_file_whole(argv[2], std::to_string(GetCurrentProcessId()));
        Sleep(INFINITE);
    } else if (mode == L"crlf") {
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), "\r\nline\r\n\r\n");
    } else if (mode != L"nothing") {
        return 100;
    }
    return 0;
}
