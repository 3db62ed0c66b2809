// fake_msinfo32.cpp: stands in for the system-information tool, which under Wine opens a window
// and never ends. "/nfo PATH" writes a small report to PATH; with CASELOOM_FAKE_MSINFO_HANG set
// to a file name it writes its process id there instead and never ends. With
// CASELOOM_FAKE_MSINFO_HOLD set to a file name, it waits while that file exists before it writes
// the report: a test holds the package being made until it deletes the file. With
// CASELOOM_FAKE_MSINFO_RESULT "failed" it ends with 1 after writing the report, with "empty" it
// writes an empty report.
#include <string>

#include <windows.h>

namespace {

bool write_file(const wchar_t* path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return written == bytes.size();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t hang[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_HANG", hang, MAX_PATH) != 0) {
        write_file(hang, std::to_string(GetCurrentProcessId()));
        Sleep(INFINITE);
    }
    wchar_t hold[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_HOLD", hold, MAX_PATH) != 0) {
        // A hold nobody releases is ended by the tool's own limit for this program.
        while (GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES) {
            Sleep(100);
        }
    }
    if (argc != 3 || std::wstring(argv[1]) != L"/nfo") {
        return 2;
    }
    wchar_t result[16] = {};
    GetEnvironmentVariableW(L"CASELOOM_FAKE_MSINFO_RESULT", result, 16);
    const std::string report = std::wstring(result) == L"empty"
                                   ? ""
                                   : "<?xml version=\"1.0\"?>\r\n<MsInfo>fake system information</MsInfo>\r\n";
    return write_file(argv[2], report) && std::wstring(result) != L"failed" ? 0 : 1;
}
