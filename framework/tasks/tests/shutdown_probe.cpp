// shutdown_probe.cpp: a test DLL that checks, in the detach of process exit (the loader's final
// shutdown), that ended-state waits answer "ended" at once and that the slim lock is neither
// taken nor released. It holds a slim lock exclusively from its attach on; taking it again in
// the detach would block for ever. It appends "attach=<0|1>" and then
// " exit=<0|1> task=<0|1> thread=<0|1> lock=1" to the file that ZEL_SHUTDOWN_REPORT names.
#include "framework/core/lifetime/dll_shutdown.h"
#include "framework/core/tests/shutdown_report.h"
#include "framework/tasks/sync/shared_mutex.h"
#include "framework/tasks/task/task_ended_state.h"
#include "framework/tasks/threads/thread_ended_state.h"

#include <memory>
#include <string>

#include <windows.h>

namespace {

// Made in the attach and never freed: they are used until the very end.
zel::sync::shared_mutex* held_lock = nullptr;
std::shared_ptr<zel::tasklib::ended_state_ifc>* unfinished_task = nullptr;
zel::tasklib::impl::thread_ended_state* never_started = nullptr;

const char* bit(bool value) {
    return value ? "1" : "0";
}

void attach() {
    zel::test_support::append_shutdown_report(std::string("attach=") + bit(zel::environment::is_dll_shutdown_in_progress()));
    held_lock = new zel::sync::shared_mutex;
    held_lock->lock();
    unfinished_task = new std::shared_ptr<zel::tasklib::ended_state_ifc>(zel::tasklib::detail::make_task_ended_state());
    never_started = new zel::tasklib::impl::thread_ended_state;
}

void exit_checks() {
    std::string report = std::string(" exit=") + bit(zel::environment::is_dll_shutdown_in_progress());
    report += std::string(" task=") + bit((*unfinished_task)->wait(zel::tasklib::duration::unlimited()));
    report += std::string(" thread=") + bit(never_started->wait(zel::tasklib::duration::unlimited()));
    held_lock->lock_shared();
    held_lock->lock();
    held_lock->unlock();
    held_lock->unlock_shared();
    report += " lock=1";
    zel::test_support::append_shutdown_report(report);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    try {
        if (reason == DLL_PROCESS_ATTACH) {
            attach();
        } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
            exit_checks();
        }
    } catch (...) {
        zel::test_support::append_shutdown_report(" failed");
    }
    return TRUE;
}
