// process_handles.h: the handles and ids of a started child process.
//
// The record owns both handles and closes them when it is destroyed or given a new child, so a
// caller can go on waiting for a child that a runner started and left running.
//
//   zel::process::process_handles child;
//   zel::sys::process_runner runner(L"notepad.exe", true, 0, child);
//   runner.run();                                   // 259: started, not waited for
//   WaitForSingleObject(child.process.get(), 5000);
#pragma once
#include "framework/core/handles/handle.h"

#include <windows.h>

namespace zel::process {

struct process_handles {
    win::unique_handle process;
    win::unique_handle thread;
    DWORD process_id = 0;
    DWORD thread_id = 0;

    // Takes the handles of a just-created process, closing whatever was held before.
    void assign(const PROCESS_INFORMATION& created) noexcept {
        process = win::unique_handle(created.hProcess);
        thread = win::unique_handle(created.hThread);
        process_id = created.dwProcessId;
        thread_id = created.dwThreadId;
    }
};

} // namespace zel::process
