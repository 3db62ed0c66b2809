// Thread policies: the values of the three pools, the shared idle, retire and growth rules,
// the reports, and the interface versions of policies and processors.
#include "pool_test_support.h"

#include "framework/core/modules/interface_versions.h"
#include "framework/tasks/pools/thread_policies.h"

#include <gtest/gtest.h>

#include <memory>

namespace zel::tasklib {
namespace {

constexpr duration unlimited = duration::unlimited();

duration seconds(int64_t count) {
    return duration::from_seconds(count);
}

// The columns of a row hold what differs between the pools. Idle time, start priority, stall limit
// and interface version are compared with one constant for all three, so changing any of these for
// a single pool fails here.
TEST(thread_policies, the_three_pools_have_the_values_of_their_table) {
    struct row {
        const char* pool;
        std::shared_ptr<valued_thread_policy> policy;
        uint32_t max_threads;
        uint32_t keep_idle;
        int32_t before_task;
        int32_t after_task;
        duration queue_wait_limit;
    };
    const row rows[] = {
        {"global", std::make_shared<detail::std_priority_thread_policy>(), 30, 10, THREAD_PRIORITY_NORMAL, 0,
         seconds(120)},
        {"low", std::make_shared<detail::low_priority_thread_policy>(), 20, 0, THREAD_PRIORITY_BELOW_NORMAL, 0,
         unlimited},
        {"background", std::make_shared<detail::background_priority_thread_policy>(), 20, 0,
         THREAD_MODE_BACKGROUND_BEGIN, THREAD_MODE_BACKGROUND_END, unlimited},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pool);
        EXPECT_EQ(r.policy->get_max_threads(), r.max_threads);
        EXPECT_EQ(r.policy->get_keep_idle_threads(), r.keep_idle);
        EXPECT_EQ(r.policy->get_idle_time(), seconds(10));
        EXPECT_EQ(r.policy->get_start_priority(), 0);
        // For the background pool the two values are the Windows begin and end modes, not ordinary
        // priorities. They form a pair: a thread that has entered background mode stays in it
        // until it sets the end mode itself.
        EXPECT_EQ(r.policy->get_priority_before_task(), r.before_task);
        EXPECT_EQ(r.policy->get_priority_after_task(), r.after_task);
        EXPECT_EQ(r.policy->get_queue_wait_limit(), r.queue_wait_limit);
        EXPECT_EQ(r.policy->get_stall_limit(), seconds(60));
        EXPECT_EQ(r.policy->interface_version(), 8);
        EXPECT_NO_THROW(mi::check_exported_versions<task_processor_thread_policy_ifc>(*r.policy));
    }
}

// The switch to an unlimited wait comes strictly after the idle time: with 10 s configured, 10 s
// so far still gives 10 s, and one microsecond more gives unlimited.
TEST(thread_policies, idle_wait_is_the_full_idle_time_until_it_has_passed) {
    struct row {
        // Holds the source line of the row, so a failed expectation in the shared loop names the
        // row it came from.
        int line;
        duration idle_time;
        duration idle_so_far;
        duration expected;
    };
    const row rows[] = {
        {__LINE__, seconds(10), duration::from_microseconds(0), seconds(10)},
        {__LINE__, seconds(10), seconds(3), seconds(10)},  // the full time, not the rest of it
        {__LINE__, seconds(10), seconds(10), seconds(10)},
        {__LINE__, seconds(10), duration::from_microseconds(10000001), unlimited},
        {__LINE__, seconds(10), unlimited, unlimited},
        {__LINE__, unlimited, seconds(1), unlimited},
    };
    for (const row& r : rows) {
        thread_policy_values values;
        values.idle_time = r.idle_time;
        const valued_thread_policy policy(values);
        EXPECT_EQ(policy.get_idle_wait(r.idle_so_far), r.expected) << "row at line " << r.line;
    }
}

// A worker retires when two conditions hold together: it has been idle for at least the idle time,
// and the idle workers, itself included, have reached the keep-idle number. With 10 to keep, the
// tenth idle worker goes and nine stay. Here exactly 10 s is already enough, while the idle wait
// above changes only past 10 s.
TEST(thread_policies, retire_and_growth_follow_keep_idle_time_and_maximum) {
    // Never started: the retire rule takes a worker by reference, and the expected answers depend
    // on the policy, the idle time and the idle count alone.
    const auto any_worker = thread::create("unused", [] {});
    const auto processor = test_support::make_quick_processor("policy_rules");
    struct row {
        int line;
        std::shared_ptr<valued_thread_policy> policy;
        duration idle_so_far;
        uint32_t idle_workers;  // the asking worker included
        bool retires;
    };
    const auto global = std::make_shared<detail::std_priority_thread_policy>();
    const auto low = std::make_shared<detail::low_priority_thread_policy>();
    const auto background = std::make_shared<detail::background_priority_thread_policy>();
    // Only the idle time is set. The other values keep their defaults, which is how the last
    // growth check below gets a policy without a maximum.
    thread_policy_values endless_values;
    endless_values.idle_time = unlimited;
    const auto endless = std::make_shared<valued_thread_policy>(endless_values);
    const row rows[] = {
        // The global pool keeps up to nine idle workers beyond the idle time, not ten.
        {__LINE__, global, seconds(10), 10, true},
        {__LINE__, global, seconds(10), 9, false},
        {__LINE__, global, seconds(9), 10, false},
        {__LINE__, global, unlimited, 10, true},
        {__LINE__, global, unlimited, 9, false},
        // The other two keep none.
        {__LINE__, low, seconds(10), 1, true},
        {__LINE__, low, seconds(9), 1, false},
        {__LINE__, background, seconds(10), 1, true},
        // Without an idle time a worker retires only when told it was idle without limit.
        {__LINE__, endless, seconds(1000000), 1, false},
        {__LINE__, endless, unlimited, 1, true},
    };
    for (const row& r : rows) {
        // The fourth argument stays 30 in every row, so differing answers come from the policy and
        // the two idle figures.
        EXPECT_EQ(r.policy->should_retire(*processor, *any_worker, r.idle_so_far, 30, r.idle_workers), r.retires)
            << "row at line " << r.line;
    }

    // The argument is the number of workers before the addition: at 29 the thirtieth may still
    // come, at 30 none may.
    EXPECT_TRUE(global->may_add_worker(29));
    EXPECT_FALSE(global->may_add_worker(30));
    EXPECT_TRUE(low->may_add_worker(19));
    EXPECT_FALSE(low->may_add_worker(20));
    EXPECT_TRUE(endless->may_add_worker(100000)) << "0 means no maximum";
}

TEST(thread_policies, processors_answer_version_4) {
    const auto processor = test_support::make_quick_processor("versions");
    EXPECT_EQ(processor->interface_version(), 4);
    EXPECT_NO_THROW(mi::check_exported_versions<task_processor_ifc>(*processor));
    EXPECT_EQ(processor->name(), "versions");
    EXPECT_EQ(test_support::make_quick_processor("")->name(), "task_processor");
    // A processor cannot exist without a policy: the null pointer is refused when the processor is
    // made, not at its first use.
    EXPECT_THROW(make_task_processor(nullptr, "no policy"), exceptions::fatal);
}

} // namespace
} // namespace zel::tasklib
