// stub_service.exe: a stand-in for the product's anti-virus service, for the first page's
// service check. Registered as "Velmora Antivirus" (start on demand; another name can follow
// the program in its command line), it is stopped until the pre-check starts it; it then
// reports running, or with "--stuck" in its command line stays in START_PENDING without
// progress for a minute (its wait hint), as a service that does not respond. It stops when told.
//
//   sc create "Velmora Antivirus" binpath= "C:\stub_service.exe" start= demand
#include <windows.h>

#include <cwchar>

namespace {

wchar_t default_name[] = L"Velmora Antivirus";
wchar_t* service_name = default_name;
SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;

void report(DWORD state, DWORD wait_hint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING || state == SERVICE_START_PENDING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = wait_hint;
    SetServiceStatus(status_handle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, 1000);
        SetEvent(stop_event);
    }
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t**) {
    status_handle = RegisterServiceCtrlHandlerExW(service_name, control, nullptr);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool stuck = std::wcsstr(GetCommandLineW(), L"--stuck") != nullptr;
    report(stuck ? SERVICE_START_PENDING : SERVICE_RUNNING, stuck ? 60000 : 0);
    WaitForSingleObject(stop_event, INFINITE);
    report(SERVICE_STOPPED, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"--stuck") != 0) {
        service_name = argv[1];
    }
    SERVICE_TABLE_ENTRYW table[] = {{service_name, service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
