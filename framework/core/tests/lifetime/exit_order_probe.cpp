// exit_order_probe.cpp: a small executable on the framework's program entry that prints one line
// per start-up and shutdown event, for exit_order_test.cpp (which compares the lines with the
// expected order) and for the export-table check.
//
// It registers lifetime at-exit actions around the 200,000 boundary, a static object before
// the first lifetime registration and one after it, an action on each of the executable's own
// lists, and (through a second framework copy in storage_probe_dll) an on-exit callback of
// another module.
#include "framework/core/tests/lifetime/recording_node.h"

#include "framework/core/lifetime/at_exit.h"
#include "framework/core/lifetime/exit_lists.h"
#include "framework/core/lifetime/on_exit_registration.h"
#include "framework/core/lifetime/program_entry.h"

#include <cstdint>
#include <string>

#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void __cdecl never_called(void*) {}

// Runs before every ordinary static initialiser, so before the executable's start tick exists:
// the on-exit store must refuse the registration.
[[gnu::constructor(102)]] void register_before_startup() {
    const auto connector = reinterpret_cast<zel::storage::register_connector_fn>(
        GetProcAddress(GetModuleHandleW(nullptr), "onexit_register_connector_velmora_2"));
    const bool refused = connector != nullptr && connector(&never_called, nullptr, &__ImageBase, 1) == nullptr;
    say(refused ? "on-exit registration before start-up: refused" : "on-exit registration before start-up: accepted");
}

struct announced_static {
    explicit announced_static(const char* name) : name(name) { say(std::string("constructed: ") + name); }
    ~announced_static() { say(std::string("destroyed: ") + name); }
    const char* name;
};

// The framework installs its exit hooks from its own static initialisers; this one is built
// before them (an earlier init priority), so its destructor is registered before the hooks and
// runs after every lifetime action.
[[gnu::init_priority(103)]] const announced_static static_before("static before the first lifetime registration");

void register_lifetime_action(uint32_t priority, const std::string& label) {
    zel::lifetime::register_at_exit_action(
        new zel::test_support::recording_node(priority, [label] { say("lifetime action " + label); }));
}

void register_callback_of_another_module() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    path.resize(path.find_last_of(L'\\') + 1);
    const HMODULE probe = LoadLibraryW((path + L"storage_probe_dll.dll").c_str()); // stays loaded
    using register_fn = bool (*)(uint32_t, const char*);
    const auto register_on_exit =
        probe != nullptr ? reinterpret_cast<register_fn>(GetProcAddress(probe, "probe_register_on_exit")) : nullptr;
    if (register_on_exit == nullptr || !register_on_exit(1002, "on-exit callback of the DLL, priority 1002")) {
        say("the DLL's on-exit callback could not be registered");
    }
}

} // namespace

int zel::main::program_main(int, wchar_t**) {
    say("main starts");
    zel::main::impl::before_initialisers_list().push([] {
        say(std::string("list A action, unloading=") + (zel::lifetime::is_unloading() ? "1" : "0"));
    });
    // The first registration (priority 10) installs the runtime hooks; the first of 200,000 or
    // more creates the on-exit store, which queues its run on list B.
    for (uint32_t priority : {10u, 200000u, 301001u, 199999u, 201000u, 200u, 201004u, 0u, 200999u, 100000u}) {
        register_lifetime_action(priority, std::to_string(priority));
    }
    register_lifetime_action(201000, "201000 (registered again)");
    static const announced_static static_after("static after the first lifetime registration");
    register_callback_of_another_module();
    zel::main::impl::push_at_exit_action([] {
        say(std::string("list B action, unloading=") + (zel::lifetime::is_unloading() ? "1" : "0"));
    });
    say("main returns");
    return 0;
}
