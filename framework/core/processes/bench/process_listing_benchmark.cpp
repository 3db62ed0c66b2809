// process_listing_benchmark.cpp: how long the process listing takes with many processes, with
// each account named once per listing and with every owner asked of the local security
// authority (two LookupAccountSidW calls a process).
//
//   process_listing_benchmark [COUNT] [ROUNDS]      (default 2000 processes, 2 rounds)
//
// Starts COUNT waiting children (listing_bench_child.exe beside this program), then lists every
// process ROUNDS times each way, alternating, and prints for each listing "<N> processes (<M>
// with an owner): <s> s named once per account" or "... <s> s asked per process", and the owners
// alone: "owners of <N> processes: <s> s named once per account, <s> s asked per process"
// (steady clock time). The children are ended by one event at the end. Exit code 1 when a child cannot be started or a
// listing fails, 2 on bad usage.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/core/processes/process_owner.h"
#include "framework/core/processes/processes.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::wstring child_path() {
    std::wstring path(MAX_PATH * 4, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"listing_bench_child.exe";
}

bool start_child(const std::wstring& command) {
    std::wstring line = command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds one listing took, and how many processes it listed.
void time_listing(const wchar_t* how, const zel::sys::owner_lookup& owner_of) {
    const auto start = std::chrono::steady_clock::now();
    size_t listed = 0;
    size_t owned = 0;
    zel::sys::snapshot_processes(
        L"",
        [&](zel::sys::process_info&& process) {
            ++listed;
            owned += process.owner.empty() ? 0 : 1;
            return true;
        },
        owner_of);
    std::printf("%u processes (%u with an owner): %.2f s %ls\n", static_cast<unsigned>(listed),
                static_cast<unsigned>(owned), seconds_since(start), how);
    std::fflush(stdout);
}

// The owners alone, of the processes of one snapshot.
void time_owners() {
    std::vector<DWORD> ids;
    zel::sys::snapshot_processes(
        L"",
        [&ids](zel::sys::process_info&& process) {
            ids.push_back(process.process_id);
            return true;
        },
        [](DWORD) { return std::wstring(); });
    auto start = std::chrono::steady_clock::now();
    zel::sys::account_names names;
    for (const DWORD id : ids) {
        zel::sys::get_process_owner(id, names);
    }
    const double once = seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (const DWORD id : ids) {
        zel::sys::get_process_owner(id);
    }
    std::printf("owners of %u processes: %.2f s named once per account, %.2f s asked per process\n",
                static_cast<unsigned>(ids.size()), once, seconds_since(start));
    std::fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const unsigned long count = argc > 1 ? std::wcstoul(argv[1], nullptr, 10) : 2000;
    const unsigned long rounds = argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 2;
    if (argc > 3 || count > 10000 || rounds == 0 || rounds > 20) {
        std::fprintf(stderr, "usage: process_listing_benchmark [COUNT 0..10000] [ROUNDS 1..20]\n");
        return 2;
    }
    const std::wstring event_name = L"caseloom_listing_bench_" + std::to_wstring(GetCurrentProcessId());
    const zel::win::unique_handle go(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    const std::wstring command = L"\"" + child_path() + L"\" " + event_name;
    int result = 0;
    unsigned long started = 0;
    for (; started < count; ++started) {
        if (!start_child(command)) {
            std::fprintf(stderr, "child %lu could not be started (%lu)\n", started + 1, GetLastError());
            result = 1;
            break;
        }
    }
    std::printf("%lu children started\n", started);
    try {
        for (unsigned long round = 0; round < rounds; ++round) {
            time_listing(L"named once per account", {});
            time_listing(L"asked per process", [](DWORD id) { return zel::sys::get_process_owner(id); });
            time_owners();
        }
    } catch (const zel::exceptions::error& failure) {
        std::fprintf(stderr, "listing failed: %s\n", failure.what());
        result = 1;
    }
    SetEvent(go.get());
    return result;
}
