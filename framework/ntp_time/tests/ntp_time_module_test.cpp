// ntp_time_module_test.cpp: the network clock against the responders of tools/ntp_standin;
// the tests play the connectivity component and the settings module's host-list reader.
// Windows Sockets before anything that brings windows.h.
#include "framework/ntp_time/ntp_client.h"
#include "framework/ntp_time/ntp_time_module_impl.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/module_instance.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/event_routing/tests/routing_test_support.h"
#include "framework/ntp_time/ntp_evaluation.h"
#include "framework/ntp_time/ntp_host_setting.h"
#include "framework/ntp_time/tests/connectivity_test_support.h"
#include "framework/ntp_time/tests/ntp_standin_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::ntp_time::detail {
namespace {

using test::standin_order;

constexpr int64_t server_seconds = 1700000000;  // 2023-11-14, inside the trusted years

// Guards setting_text and setting_reads, which the synchronising thread reaches through
// test_setting while the test's thread changes or awaits them.
std::mutex setting_lock;
std::condition_variable setting_read;
std::wstring setting_text;
int setting_reads = 0;  // one per synchronisation that got as far as the host list

// Stands in for the settings module. Each call is counted and signalled under the lock, which lets
// a test wait until a synchronisation is really under way.
std::optional<std::wstring> test_setting() {
    const std::lock_guard guard(setting_lock);
    ++setting_reads;
    setting_read.notify_all();
    return setting_text;
}

// 0 stands for "nothing thrown", so outcomes can be compared as plain numbers. Only
// exceptions::error is turned into a code; anything else leaves the function and fails the test.
int32_t code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::error& e) {
        return e.code();
    }
    return 0;
}

// One module object per test, the host list from the test, the updated events counted.
class NtpTimeModuleTest : public testing::Test {
protected:
    void SetUp() override {
        // The reader, the host list and the event handler are all in place before the module
        // exists, so it cannot read another list or announce something unheard.
        previous_reader_ = set_ntp_host_reader_for_test(&test_setting);
        use_hosts(L"127.0.0.1;127.0.0.2;127.0.0.3");
        updated_ = event_routing::get_event_routing()->RegisterHandler(
            nullptr, ntp_time_updated_event, updates_.handler(), "ntp test");
        module_.reset(new NtpTimeModule);
    }

    void TearDown() override {
        // The module goes first: a synchronisation still running in it would otherwise meet the
        // restored reader in place of the test's.
        module_.reset();
        set_ntp_host_reader_for_test(previous_reader_);
    }

    // Also restarts the count, so synchronizations_begun() tells how many there were since the
    // hosts were last set.
    static void use_hosts(const std::wstring& hosts) {
        const std::lock_guard guard(setting_lock);
        setting_text = hosts;
        setting_reads = 0;
    }

    static int synchronizations_begun() {
        const std::lock_guard guard(setting_lock);
        return setting_reads;
    }

    static void wait_for_synchronizations_begun(int count) {
        std::unique_lock guard(setting_lock);
        // The predicate is checked before sleeping too, so a read that happened before this call
        // is not missed. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(setting_read.wait_for(guard, test_support::hang_bound(std::chrono::seconds(10)),
                                          [count] { return setting_reads >= count; }));
    }

    // Silenced hosts still record what they are sent. Forgetting the earlier requests afterwards
    // makes requests_seen cover the current test alone.
    static void silence_all() {
        for (const char* ip : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
            ASSERT_EQ(standin_order(std::string("silent ") + ip), "ok");
            ASSERT_EQ(standin_order(std::string("forget ") + ip), "ok");
        }
    }

    // With false the clock is only read: without an earlier synchronisation this throws
    // time_not_trusted_code and asks no server.
    int64_t seconds_now() { return module_->get_time_seconds(false); }

    ntp_host_reader previous_reader_ = nullptr;
    event_routing::test::recorder updates_;
    std::shared_ptr<tasklib::keep_registered> updated_;
    mi::module_base_ptr<NtpTimeModule> module_;
};

TEST_F(NtpTimeModuleTest, BeforeAnySynchronizationOnlyAnAskingCallerGetsTheTime) {
    EXPECT_EQ(code_of([&] { module_->get_time(false); }), time_not_trusted_code);
}

TEST_F(NtpTimeModuleTest, TheAnswerThatAgreesBestIsTakenAndAnnounced) {
    test::answer_with("127.0.0.1", server_seconds);
    test::answer_with("127.0.0.2", server_seconds + 1);
    test::answer_with("127.0.0.3", server_seconds + 100);
    // With true the caller accepts waiting: the module has no time yet, so the call synchronises
    // first and then returns the result.
    const int64_t seconds = module_->get_time_seconds(true);
    // Second host: 1 + 99 = 100 s from the others, against 101 and 199. The reading must start
    // from its time, with a few seconds allowed for the exchange.
    EXPECT_GE(seconds, server_seconds + 1);
    EXPECT_LE(seconds, server_seconds + 5);
    EXPECT_TRUE(updates_.all_arrived.wait(10000));
    // The clock goes on from the synchronisation with the steady clock.
    EXPECT_GE(seconds_now(), seconds);
}

TEST_F(NtpTimeModuleTest, EachHostIsAskedOnce) {
    // The first host is named twice; the repeat is dropped when the list is split.
    use_hosts(L"127.0.0.1;127.0.0.2;127.0.0.1");
    test::answer_with("127.0.0.1", server_seconds);
    test::answer_with("127.0.0.2", server_seconds);
    // Requests left over from earlier tests would otherwise be counted below.
    ASSERT_EQ(standin_order("forget 127.0.0.1"), "ok");
    module_->synchronize(false);
    EXPECT_EQ(test::requests_seen("127.0.0.1").size(), 1u);
}

// A hostile answer from the first host would win the tie of two answers; refused, it leaves the
// good second host's time.
TEST_F(NtpTimeModuleTest, AHostileAnswerCountsAsNoAnswer) {
    // 94608000 s ahead, yet within the trusted years: the range check alone would let this time
    // pass, so the checks of the reply itself have to refuse it.
    constexpr int64_t hostile_seconds = server_seconds + 3 * 365 * 86400;  // still inside the trusted years
    struct hostile_case {
        const char* name;
        std::string reply;  // the order for the first host
        const char* spoil;  // null: none
    };
    const std::string hostile = std::to_string(test::ntp_seconds(hostile_seconds));
    const std::string before_2020 = std::to_string(test::ntp_seconds(1500000000));  // 2017-07-14
    const std::string hostile_reply = "reply 127.0.0.1 " + hostile + " 0 " + hostile + " 0";
    // The first five cases keep a plausible time and break one property of the packet through
    // `spoil`. The last two leave the packet alone and carry an unusable transmit time.
    const hostile_case cases[] = {
        {"leap 3", hostile_reply, "leap3"},
        {"stratum 0", hostile_reply, "stratum0"},
        {"mode 3", hostile_reply, "mode3"},
        {"mode 5", hostile_reply, "mode5"},
        {"originate not echoed", hostile_reply, "echo"},
        {"transmit 0", "reply 127.0.0.1 " + hostile + " 0 0 0", nullptr},
        {"before 2020", "reply 127.0.0.1 " + before_2020 + " 0 " + before_2020 + " 0", nullptr},
    };
    use_hosts(L"127.0.0.1;127.0.0.2");
    test::answer_with("127.0.0.2", server_seconds);
    for (const hostile_case& hostile_answer : cases) {
        // The reply is ordered anew for each case, and only then spoiled, so every case starts
        // from its own times.
        ASSERT_EQ(standin_order(hostile_answer.reply), "ok") << hostile_answer.name;
        if (hostile_answer.spoil != nullptr) {
            ASSERT_EQ(standin_order(std::string("spoil 127.0.0.1 ") + hostile_answer.spoil), "ok");
        }
        // A fresh module has no time of its own, so the reading has to come from this case's
        // answers.
        NtpTimeModule clock;
        int64_t seconds = 0;
        EXPECT_EQ(code_of([&] { seconds = clock.get_time_seconds(true); }), 0) << hostile_answer.name;
        // The accepted time is within 5 s of the second host's. Had the first host's answer been
        // taken, most cases would be off by 94608000 s.
        EXPECT_LE(std::llabs(seconds - server_seconds), 5) << hostile_answer.name;
    }
}

// The first callers wait for one synchronisation together and all get its outcome.
TEST_F(NtpTimeModuleTest, FirstCallersShareOneSynchronization) {
    use_hosts(L"127.0.0.1");
    silence_all();
    constexpr int callers = 6;
    // Releases the six threads together, so that they call while the one synchronisation is still
    // waiting for its silent host. A caller arriving after its end could start another.
    std::latch start(callers);
    std::vector<int32_t> codes(callers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes its own element, and the vector is read only after all have been
            // joined, so no lock is needed. A caller that got a time would leave a 0.
            codes[i] = code_of([&] { module_->get_time(true); });
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(codes, std::vector<int32_t>(callers, WSAETIMEDOUT));
    // Six callers, but the host list was read once and, as the next line checks, a single request
    // went out: the timeout is shared and not repeated for each caller.
    EXPECT_EQ(synchronizations_begun(), 1);
    EXPECT_EQ(test::requests_seen("127.0.0.1").size(), 1u);
}

// Destroying the module cancels the synchronisation that runs: the hosts after the one being
// asked are never asked. A destructor that waited for the synchronisation's end would have let
// it ask every silent host in turn.
TEST_F(NtpTimeModuleTest, DestructionCancelsTheRunningSynchronization) {
    silence_all();
    // With true the call does not wait for the outcome, which leaves this thread free to destroy
    // the module in the middle of it.
    module_->synchronize(true);
    // Without this wait the module could be gone before the synchronisation had begun, and the
    // checks below would hold without proving any cancellation.
    wait_for_synchronizations_begun(1);
    module_.reset();
    EXPECT_TRUE(test::requests_seen("127.0.0.2").empty());
    EXPECT_TRUE(test::requests_seen("127.0.0.3").empty());
    EXPECT_EQ(updates_.calls().size(), 0u);
}

TEST_F(NtpTimeModuleTest, AFailingHostCountsOnlyWhenNoneAnswered) {
    use_hosts(L"127.0.0.1;127.0.0.2");
    // One byte short of the 48 an NTP packet needs, so this host fails while the second still
    // supplies a time.
    test::answer_with("127.0.0.1", server_seconds, 47);
    test::answer_with("127.0.0.2", server_seconds);
    module_->synchronize(false);
    EXPECT_LE(std::llabs(seconds_now() - server_seconds), 5);

    test::answer_with("127.0.0.2", server_seconds, 47);
    // module_ already has a time from the first half, so the case without any usable answer needs
    // a module that never synchronised.
    NtpTimeModule unanswered;
    // With no answer left, the failure of the hosts becomes the failure of the call, and the next
    // line shows that it leaves no time behind.
    EXPECT_EQ(code_of([&] { unanswered.synchronize(false); }), ERROR_BAD_FORMAT);
    EXPECT_EQ(code_of([&] { unanswered.get_time(false); }), time_not_trusted_code);
}

TEST_F(NtpTimeModuleTest, SettingsThatSynchronizeWithoutServers) {
    struct setting_case {
        const wchar_t* hosts;
        int32_t code;  // 0: the computer's own clock counts
    };
    const setting_case cases[] = {
        {L"", 0},
        {L"none", 0},
        {L";;;", 1901},
    };
    for (const auto [hosts, code] : cases) {
        use_hosts(hosts);
        NtpTimeModule clock;
        EXPECT_EQ(code_of([&] { clock.synchronize(false); }), code) << hosts;
        if (code == 0) {
            const int64_t own = static_cast<int64_t>(std::time(nullptr));
            EXPECT_LE(std::llabs(clock.get_time_seconds(false) - own), 5) << hosts;
        }
    }
    // None of them announced a synchronisation: the first event is the server's.
    use_hosts(L"127.0.0.1");
    test::answer_with("127.0.0.1", server_seconds);
    module_->synchronize(false);
    ASSERT_TRUE(updates_.all_arrived.wait(10000));
    EXPECT_EQ(updates_.calls().size(), 1u);
}

TEST_F(NtpTimeModuleTest, EveryAnswerRejectedIsAFailure) {
    use_hosts(L"127.0.0.1");
    // The reply is well formed, but Unix time 0 lies before the trusted years. The code therefore
    // speaks of the time and not of a bad format, as it would for a short reply.
    test::answer_with("127.0.0.1", 0);
    EXPECT_EQ(code_of([&] { module_->synchronize(false); }), time_not_trusted_code);
}

TEST_F(NtpTimeModuleTest, WithoutASettingsModuleTheComputerClockIsNotTaken) {
    // Without a reader there is no host list to be had. That differs from an empty one: the call
    // fails and the computer's clock is not used. TearDown puts the previous reader back.
    set_ntp_host_reader_for_test(nullptr);
    EXPECT_EQ(code_of([&] { module_->get_time(true); }), settings_module_not_loaded_code);
    EXPECT_EQ(code_of([&] { module_->get_time(false); }), time_not_trusted_code);
}

TEST_F(NtpTimeModuleTest, ConnectivityOf500StartsTheFirstSynchronization) {
    test::answer_with("127.0.0.1", server_seconds);
    test::answer_with("127.0.0.2", server_seconds);
    test::answer_with("127.0.0.3", server_seconds);
    test::raise_connectivity_changed(test::levels(499, 0));
    // Both levels are under 500, so even an explicit request is refused with 5035 and nothing is
    // announced.
    EXPECT_EQ(code_of([&] { module_->synchronize(false); }), 5035);
    EXPECT_EQ(updates_.calls().size(), 0u);

    // One of the two levels at 500 is enough. No synchronize call follows: the change of
    // connectivity itself has to set off the synchronisation whose event is awaited here.
    test::raise_connectivity_changed(test::levels(0, 500));
    ASSERT_TRUE(updates_.all_arrived.wait(10000));
    EXPECT_LE(std::llabs(seconds_now() - server_seconds), 5);
}

// In a process of its own: the module object lives until the exit, and would answer the
// connectivity events of the other tests.
TEST(NtpTimeModule, IsReachedThroughTheModuleSystemAndNeedsASettingsModule) {
    // The process id in the name keeps test runs going on at the same time from sharing a report.
    const test_support::temp_test_file report(L"ntp_module_" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    const test_support::child_outcome child = test_support::run_child_test(L"NtpTimeModuleChild.Acquire", report.path());
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    // The codes are written out as numbers because they crossed a process boundary as text: 1398
    // for the reading without synchronisation, 1168 for the attempt without a settings module.
    EXPECT_EQ(report.read(), "same=1 unsynced=1398 first=1168") << child.output;
}

TEST(NtpTimeModuleChild, Acquire) {
    // Only the parent test supplies a report path. In an ordinary run the test is skipped, so the
    // module object is never created in the shared process.
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    const std::shared_ptr<INtpTimeModule> clock = get_ntp_time_module();
    const bool same = clock != nullptr && clock == get_ntp_time_module();
    // The plain reading has to come first, while nothing has tried to synchronise; the second call
    // then makes the attempt that fails.
    const int32_t unsynced = code_of([&] { clock->get_time(false); });
    const int32_t first = code_of([&] { clock->get_time(true); });
    FILE* out = _wfopen(report->c_str(), L"w");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "same=%d unsynced=%d first=%d", same ? 1 : 0, unsynced, first);
    std::fclose(out);
}

} // namespace
} // namespace zel::ntp_time::detail
