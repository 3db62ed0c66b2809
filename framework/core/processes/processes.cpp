// processes.cpp: process snapshot and process handles (see processes.h).
#include "framework/core/processes/processes.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/nocase.h"
#include "framework/core/processes/process_owner.h"

#include <tlhelp32.h>

namespace zel::sys {

namespace {

// Lists the running processes from a Toolhelp snapshot and opens single processes or their tokens
// on request. The vector form of the listing only collects what the callback form hands out, so
// both share one walk. For each entry that passes the filter, the walk combines the snapshot's own
// fields, details read through a short-lived process handle, and the owner text. A process that
// cannot be opened during the walk is still listed with default fields, while the two open
// functions throw with the system's error code.
int32_t last_error() noexcept {
    return static_cast<int32_t>(GetLastError());
}

// What only an opened process tells; fields that cannot be read stay empty or zero.
void read_process_details(DWORD process_id, process_info& record) {
    // The limited query right is enough for everything read below, and Windows grants it for more
    // processes than PROCESS_QUERY_INFORMATION.
    const win::unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) {
        return;
    }
    wchar_t image[MAX_PATH] = {};
    if (GetProcessImageFileNameW(process.get(), image, MAX_PATH) != 0) {
        record.image_file_name = image;
    }
    record.priority_class = GetPriorityClass(process.get());
    // GetProcessTimes requires a place for the exit time, which is not kept.
    FILETIME exit_time{};
    if (!GetProcessTimes(process.get(), &record.creation_time, &exit_time, &record.kernel_time, &record.user_time)) {
        record.creation_time = record.kernel_time = record.user_time = FILETIME{};
    }
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.get(), &memory, sizeof memory)) {
        record.memory = memory;
    }
}

} // namespace

std::vector<process_info> snapshot_processes(const std::wstring& name_filter) {
    std::vector<process_info> processes;
    snapshot_processes(name_filter, [&processes](process_info&& process) {
        processes.push_back(std::move(process));
        // True keeps the walk going, so the vector receives every match.
        return true;
    });
    return processes;
}

void snapshot_processes(const std::wstring& name_filter, const process_sink& found, const owner_lookup& owner_of) {
    const win::unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        throw exceptions::error(last_error(), "Unable to take a snapshot of the running processes!");
    }
    // The default lookup captures names by reference, so names is declared before it and lives
    // through the whole walk.
    account_names names;
    owner_lookup owner = owner_of;
    if (!owner) {
        owner = [&names](DWORD id) { return get_process_owner(id, names); };
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // Filtering comes before any process is opened, so entries that don't match cost neither a
        // handle nor an owner lookup.
        if (!name_filter.empty() && nocase::compare(entry.szExeFile, name_filter) != 0) {
            continue;
        }
        process_info record;
        record.process_id = entry.th32ProcessID;
        record.parent_process_id = entry.th32ParentProcessID;
        record.executable_name = entry.szExeFile;
        record.thread_count = entry.cntThreads;
        record.base_priority = entry.pcPriClassBase;
        read_process_details(entry.th32ProcessID, record);
        record.owner = owner(entry.th32ProcessID);
        if (!found(std::move(record))) {
            return;
        }
    }
}

win::unique_handle open_process(DWORD process_id) {
    win::unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id));
    if (!process) {
        throw exceptions::error(last_error(), "Unable to get handle for pid: %ld!", static_cast<long>(process_id));
    }
    return process;
}

win::unique_handle open_process_token(DWORD process_id) {
    const win::unique_handle process = open_process(process_id);
    HANDLE token = nullptr;
    // The token stays valid after the process handle closes on return.
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) {
        throw exceptions::error(last_error(), "failed to open process token");
    }
    return win::unique_handle(token);
}

} // namespace zel::sys
