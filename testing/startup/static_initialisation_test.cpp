// The framework's globals as the program's own static initialiser finds them, before main.
#include "testing/startup/startup_observer.h"

#include "framework/core/lifetime/at_exit.h"
#include "framework/core/storage/exported_connectors.h"
#include "framework/core/ini/ini_section.h"
#include "framework/core/modules/module_lifetime.h"
#include "framework/core/lifetime/startup_values.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

namespace {

const startup_observations& seen = observed_at_startup();

TEST(StaticInitialisation, RecorderRanBeforeMain) {
    ASSERT_TRUE(seen.recorded);
}

TEST(StaticInitialisation, StorageConnectorsAreTheExecutablesExports) {
    EXPECT_TRUE(seen.connectors_looked_up_at_startup);
    EXPECT_NE(seen.allocate_export, nullptr);
    EXPECT_NE(seen.deallocate_export, nullptr);
    EXPECT_EQ(seen.allocate_connector, seen.allocate_export);
    EXPECT_EQ(seen.deallocate_connector, seen.deallocate_export);
    EXPECT_EQ(seen.allocate_connector, reinterpret_cast<FARPROC>(&zel_process_storage_allocate_connector));
    EXPECT_EQ(seen.deallocate_connector, reinterpret_cast<FARPROC>(&zel_process_storage_deallocate_connector));
}

TEST(StaticInitialisation, CryptoContextIsFilled) {
    EXPECT_NE(seen.crypto.features, 0u);
    EXPECT_EQ(seen.crypto.page_size, 4096u);
    EXPECT_NE(seen.crypto.run_guarded, nullptr);
    EXPECT_NE(seen.crypto.alloc, nullptr);
    EXPECT_NE(seen.crypto.free, nullptr);
    EXPECT_NE(seen.crypto.page_alloc, nullptr);
    EXPECT_NE(seen.crypto.page_release, nullptr);
    EXPECT_EQ(seen.crypto.features, zel::crypto::context().features);
}

TEST(StaticInitialisation, IdleShareHasItsFirstSample) {
    EXPECT_EQ(zel::tasklib::cpu_sample_interval.microseconds, 30'000'000);
    EXPECT_FALSE(zel::tasklib::cpu_sample_interval.infinite);
    const zel::tasklib::cpu_times_sample& first = seen.idle.previous;
    EXPECT_NE(first.time, 0);
    EXPECT_LE(first.time, seen.clock_when_recorded);
    EXPECT_GT(first.kernel, 0u);
    EXPECT_LE(first.idle, first.kernel);  // the kernel time includes the idle time
    EXPECT_EQ(seen.idle.next_sample_time, first.time);  // the first check samples at once
    EXPECT_EQ(seen.idle.idle_share, 0.0);
}

TEST(StaticInitialisation, ThreadDescriptionExportsAreKernel32s) {
    const HMODULE kernel32 = GetModuleHandleW(L"Kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    const FARPROC set = GetProcAddress(kernel32, "SetThreadDescription");
    const FARPROC get = GetProcAddress(kernel32, "GetThreadDescription");
    ASSERT_NE(set, nullptr) << "Wine 8 has SetThreadDescription";
    EXPECT_EQ(reinterpret_cast<FARPROC>(seen.thread_description.set), set);
    EXPECT_EQ(reinterpret_cast<FARPROC>(seen.thread_description.get), get);
}

TEST(StaticInitialisation, StartTickIsSetAndNotLaterThanMain) {
    EXPECT_NE(seen.start_tick, 0u);
    EXPECT_LE(seen.start_tick, seen.tick_when_recorded);
    EXPECT_EQ(zel::main::start_tick(), seen.start_tick);
    EXPECT_LE(seen.start_tick, GetTickCount64());
}

TEST(StaticInitialisation, LazyGlobalsWorkBeforeMainAndStayTheSame) {
    EXPECT_EQ(seen.empty_section, &zel::ini::section::empty());
    EXPECT_TRUE(seen.empty_section->children().empty());
    EXPECT_TRUE(seen.empty_section->values().empty());
    EXPECT_EQ(seen.module_registry, zel::mi::GetModuleLifetimeObject().get());
    EXPECT_GE(seen.os_major_version, 6u);
    EXPECT_NE(seen.random_draws[0], seen.random_draws[1]);
    EXPECT_EQ(seen.thread_table_users, 0);
}

// Writes "lifetime action\n" when the framework runs its remaining lifetime actions at exit.
class lifetime_witness final : public zel::lifetime::at_exit_action_node_base {
public:
    uint32_t priority() const override { return 10; }
    void action() override {
        static const char line[] = "lifetime action\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
    }
};

// Child side: the first lifetime registration happens only now, in main. The framework's exit
// hooks were installed during start-up all the same, so the program's static destructor (of a
// global built after them) runs before the lifetime action.
TEST(StaticInitialisationChild, RegisterLateLifetimeAction) {
    if (!zel::test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child";
    }
    report_witness_destruction();
    zel::lifetime::register_at_exit_action(new lifetime_witness);
}

TEST(StaticInitialisation, ExitHooksPrecedeTheProgramsStaticDestructors) {
    const zel::test_support::temp_test_file report(L"startup_exit_order.txt");
    const auto child = zel::test_support::run_child_test(L"StaticInitialisationChild.RegisterLateLifetimeAction",
                                                         report.path());
    ASSERT_EQ(child.exit_code, 0u) << child.output;
    const size_t destructor = child.output.find("static destructor\n");
    const size_t action = child.output.find("lifetime action\n");
    ASSERT_NE(destructor, std::string::npos) << child.output;
    ASSERT_NE(action, std::string::npos) << child.output;
    EXPECT_LT(destructor, action) << child.output;
}

// Edge case: an executable without the connector exports (the host below links no framework;
// the framework copy lives in a DLL). Both connectors are null and the storage still works.
TEST(StaticInitialisation, ExecutableWithoutConnectorsFallsBack) {
    const auto host = zel::test_support::run_child(
        zel::test_support::beside_own_executable(L"connectorless_host.exe"), L"");
    EXPECT_EQ(host.exit_code, 0u) << host.output;
}

} // namespace
