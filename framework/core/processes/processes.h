// processes.h: a snapshot of the running processes, and opening a process or its token.
//
// Each listed process carries what could be read of it: a process the caller may not open
// keeps its ids, name, thread count and base priority, with an empty image name, zero times
// and counters and priority class 0.
//
//   for (const zel::sys::process_info& process : zel::sys::snapshot_processes(L"notepad.exe")) {
//       print(process.process_id, process.image_file_name, process.owner);
//   }
#pragma once
#include "framework/core/handles/handle.h"

#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <psapi.h>

namespace zel::sys {

struct process_info {
    DWORD process_id = 0;
    DWORD parent_process_id = 0;
    std::wstring executable_name;  // the snapshot's file name, no folder
    std::wstring image_file_name;  // kernel device form ("\Device\HarddiskVolume1\..."); empty when not opened
    DWORD thread_count = 0;
    LONG base_priority = 0;
    DWORD priority_class = 0;      // 0 when not opened
    std::wstring owner;            // "\\domain\user" (get_process_owner); empty when unknown
    FILETIME creation_time{};
    FILETIME kernel_time{};
    FILETIME user_time{};
    PROCESS_MEMORY_COUNTERS memory{}; // all zero when unavailable
};

// The processes in snapshot order. An empty filter takes every process; otherwise only those
// whose executable name equals the filter ignoring case (whole names, not prefixes). Each
// account is named once. Throws zel::exceptions::error "Unable to take a snapshot of the running
// processes!".
std::vector<process_info> snapshot_processes(const std::wstring& name_filter);

// Takes each listed process as soon as it is read; false ends the snapshot there.
using process_sink = std::function<bool(process_info&& process)>;
// The owner text of a process id (get_process_owner).
using owner_lookup = std::function<std::wstring(DWORD process_id)>;

// The snapshot handed out process by process, the owners named by owner_of (by default through
// one account_names for the whole snapshot). Throws as above, before the first process.
void snapshot_processes(const std::wstring& name_filter, const process_sink& found,
                        const owner_lookup& owner_of = {});

// PROCESS_QUERY_INFORMATION; throws zel::exceptions::error "Unable to get handle for pid: <id>!".
win::unique_handle open_process(DWORD process_id);

// The process's token with TOKEN_QUERY; throws as open_process, or "failed to open process token".
win::unique_handle open_process_token(DWORD process_id);

} // namespace zel::sys
