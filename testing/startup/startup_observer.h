// startup_observer.h: what this test program's own static initialiser saw of the framework.
//
// The program's own objects are initialised after the framework's libraries, so the recorder
// sees every framework global as it stands when the program's code first runs, before main.
// The tests then compare those values with what main sees.
//
//   const startup_observations& seen = observed_at_startup();
//   EXPECT_NE(seen.start_tick, 0u);
#pragma once
#include "framework/hashing/crypto_context.h"
#include "framework/tasks/accounting/cpu_idle_share.h"
#include "framework/tasks/threads/thread_description.h"

#include <cstdint>

#include <windows.h>

namespace zel::ini {
class section;
}
namespace zel::mi {
class IModuleLifetime;
}

struct startup_observations {
    bool recorded = false;

    // Process storage connectors: as the storage holds them, and as the executable exports them.
    FARPROC allocate_connector = nullptr;
    FARPROC deallocate_connector = nullptr;
    FARPROC allocate_export = nullptr;
    FARPROC deallocate_export = nullptr;
    bool connectors_looked_up_at_startup = false;

    zel::crypto::crypto_context crypto{};

    zel::tasklib::cpu_idle_state idle{};
    zel::tasklib::unbiased_clock::time_point clock_when_recorded = 0;

    // As the start-up lookup found them (null when it has not run).
    zel::tasklib::detail::description_exports thread_description{};

    uint64_t start_tick = 0;
    uint64_t tick_when_recorded = 0;

    const zel::ini::section* empty_section = nullptr;
    const zel::mi::IModuleLifetime* module_registry = nullptr;
    uint32_t os_major_version = 0;
    uint64_t random_draws[2] = {};
    int32_t thread_table_users = -1;
};

const startup_observations& observed_at_startup();

// Makes the static destructor of the program's witness global write "static destructor\n" to
// the standard output (for the exit-order child test).
void report_witness_destruction();
