// The shutdown order of an executable built on the program entry, observed in a child
// (exit_order_probe.exe, which prints one line per event).
#include "framework/core/tests/child_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(exit_order, follows_the_shutdown_order_of_the_framework) {
    const std::vector<std::string> expected = {
        // Start-up: the runtime registers list A, then the static initialisers run (the
        // framework's own first: the executable's start tick comes only with them).
        "on-exit registration before start-up: refused",
        "constructed: static before the first lifetime registration",
        "main starts",
        "constructed: static after the first lifetime registration",
        "main returns",
        // List B, right after main: the probe's own action (pushed last), then the on-exit
        // callbacks of every module, which run the lifetime actions of 200,000 and above.
        "list B action, unloading=0",
        "lifetime action 301001",
        "lifetime action 201004",
        "on-exit callback of the DLL, priority 1002",
        "lifetime action 201000 (registered again)",
        "lifetime action 201000",
        "lifetime action 200999",
        "lifetime action 200000",
        // The runtime's exit: static destructors registered after the first lifetime
        // registration, the remaining lifetime actions, the earlier static destructors, list A.
        "destroyed: static after the first lifetime registration",
        "lifetime action 199999",
        "lifetime action 100000",
        "lifetime action 200",
        "lifetime action 10",
        "lifetime action 0",
        "destroyed: static before the first lifetime registration",
        "list A action, unloading=1",
    };
    const auto child =
        zel::test_support::run_child(zel::test_support::beside_own_executable(L"exit_order_probe.exe"), L"");
    EXPECT_EQ(child.exit_code, 0u);
    EXPECT_EQ(lines_of(child.output), expected) << child.output;
}

} // namespace
