// startup_observer.cpp: the recorder run by this program's static initialiser (see startup_observer.h).
#include "testing/startup/startup_observer.h"

#include "framework/core/ini/ini_section.h"
#include "framework/core/modules/module_lifetime.h"
#include "framework/core/system/os_version.h"
#include "framework/core/lifetime/startup_values.h"
#include "framework/core/storage/storage_allocation.h"
#include "framework/hashing/random/random.h"
#include "framework/tasks/accounting/thread_sample.h"

#include <atomic>

namespace {

FARPROC own_export(const char* name) {
    return GetProcAddress(GetModuleHandleW(nullptr), name);
}

// Reads only what the framework's own initialisers should already have set, as they captured
// it, so that a deleted initialiser shows; the lookups that create on first use (registry, OS
// record, empty section) must work this early as well.
startup_observations record() {
    startup_observations seen;
    seen.tick_when_recorded = GetTickCount64();
    seen.clock_when_recorded = zel::tasklib::unbiased_clock::now();
    seen.start_tick = zel::main::start_tick();
    seen.allocate_connector = reinterpret_cast<FARPROC>(zel::storage::detail::allocate_connector());
    seen.deallocate_connector = reinterpret_cast<FARPROC>(zel::storage::detail::deallocate_connector());
    seen.allocate_export = own_export("zel_process_storage_allocate_connector");
    seen.deallocate_export = own_export("zel_process_storage_deallocate_connector");
    seen.connectors_looked_up_at_startup = zel::storage::detail::connectors_looked_up_at_startup();
    seen.crypto = zel::crypto::context();
    seen.idle = zel::tasklib::current_cpu_idle_state();
    if (const auto* found = zel::tasklib::detail::thread_description_exports_found_at_startup()) {
        seen.thread_description = *found;
    }
    seen.empty_section = &zel::ini::section::empty();
    seen.module_registry = zel::mi::GetModuleLifetimeObject().get();
    seen.os_major_version = zel::environment::os_version::instance()->version_info.dwMajorVersion;
    seen.random_draws[0] = zel::crypto::random64();
    seen.random_draws[1] = zel::crypto::random64();
    seen.thread_table_users = zel::tasklib::detail::thread_sample_users(GetCurrentThreadId());
    seen.recorded = true;
    return seen;
}

const startup_observations observations = record();

constinit std::atomic<bool> witness_reports{false};

// Built after the framework's globals; its destructor therefore runs before the framework's
// remaining lifetime actions, provided the framework installed its exit hooks during start-up.
const struct exit_witness {
    ~exit_witness() {
        if (witness_reports.load()) {
            static const char line[] = "static destructor\n";
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
        }
    }
} witness;

} // namespace

const startup_observations& observed_at_startup() {
    return observations;
}

void report_witness_destruction() {
    witness_reports.store(true);
}
