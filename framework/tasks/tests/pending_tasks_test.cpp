// Pending tasks: they follow the task that carries them to the owner that ran it, after its
// run and at the back of its queue, or are cancelled (and so end) when there is no owner to
// take them.
#include "task_test_support.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/task/basic_task.h"
#include "framework/tasks/task/task_with_proc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace zel::tasklib {
namespace {

using test_support::body_record;
using test_support::run_as_worker;
using test_support::test_owner;

// Records its runs, whether they saw the cancellation, and its preparation for resubmission
// (with whether it had an owner at that moment).
class follower final : public basic_task {
public:
    explicit follower(std::string name) : basic_task(std::move(name)) {}

    body_record runs;
    std::atomic<bool> ran_cancelled{false};
    std::atomic<int> prepared{0};
    std::atomic<bool> owned_when_prepared{false};

private:
    void body() override {
        ran_cancelled = this_task::is_cancelled();
        runs.note();
    }
    // Notes the owner at the moment of the call, because by the time a test looks the hand-over
    // has already set one. A false value therefore shows that preparation came before the new
    // owner was set.
    void before_resubmission() override {
        ++prepared;
        owned_when_prepared = owner() != nullptr;
    }
};

// An owner that takes nothing.
class refusing_owner final : public task_owner_ifc {
public:
    // Throwing here makes the hand-over itself fail, so the refusal is met only once a carrying
    // task's run is over and its pending tasks are being passed on.
    void submit(const std::shared_ptr<task_ifc>&, bool) override { throw exceptions::error("The queue is closed."); }
    bool remove(const std::shared_ptr<task_ifc>&) override { return false; }
};

TEST(pending_tasks, follow_their_task_to_its_owner_after_the_run_in_order) {
    const auto owner = std::make_shared<test_owner>();
    std::atomic<size_t> queued_during_run{0};
    // Reads the queue from inside the body. By then "first" has been taken out and only "queued
    // earlier" is left, so the count is 1; a follower handed over too soon would make it 2 or 3.
    const auto first = make_task("first", [&] { queued_during_run = owner->queued(); });
    const auto earlier = make_task("queued earlier", [] {});
    const auto a = std::make_shared<follower>("a");
    const auto b = std::make_shared<follower>("b");
    // Both are added while "first" has no owner yet, so the owner they end up with is the one
    // "first" has when it runs, not one fixed at this call.
    first->submit_after_run(a);
    first->submit_after_run(b);
    owner->submit(first, false);
    owner->submit(earlier, false);

    ASSERT_TRUE(run_as_worker(owner->take_front()));
    EXPECT_EQ(queued_during_run.load(), 1u) << "nothing follows before the run is over";
    // One task queued earlier plus the two followers gives 3.
    ASSERT_EQ(owner->queued(), 3u);
    EXPECT_EQ(owner->take_front(), earlier->as_task()) << "followers go to the back";
    EXPECT_EQ(owner->take_front(), a->as_task());
    EXPECT_EQ(owner->take_front(), b->as_task());
    for (const auto& pending : {a, b}) {
        EXPECT_EQ(pending->prepared.load(), 1);
        EXPECT_FALSE(pending->owned_when_prepared.load()) << "prepared before it was handed over";
        EXPECT_EQ(pending->owner(), owner);
        EXPECT_FALSE(pending->is_cancelled());
        // Handing over only queues a follower: its body has not run, and it is left for whoever
        // takes it from the owner.
        EXPECT_EQ(pending->runs.count.load(), 0);
    }
}

TEST(pending_tasks, added_after_the_run_follow_at_once) {
    const auto owner = std::make_shared<test_owner>();
    const auto first = make_task("first", [] {});
    owner->submit(first, false);
    // The run must be complete before the next submit_after_run, since this test covers a follower
    // that arrives when no later end of run is left to release it.
    ASSERT_TRUE(run_as_worker(owner->take_front()));
    const auto late = std::make_shared<follower>("late");
    first->submit_after_run(late);
    EXPECT_EQ(owner->take_front(), late->as_task());
    EXPECT_EQ(late->prepared.load(), 1);
}

TEST(pending_tasks, without_an_owner_to_take_them_they_are_cancelled_and_end) {
    const auto no_owner = [](const std::shared_ptr<basic_task>&) {};
    const auto refusing = [](const std::shared_ptr<basic_task>& task) {
        // The only shared_ptr made here is a temporary that dies with this statement, so the row
        // relies on the task not keeping its owner alive.
        task->set_owner(std::make_shared<refusing_owner>());
    };
    // Held by the test for the whole loop, so in this row the owner still exists at the hand-over
    // and its submit is reached and throws.
    const std::shared_ptr<refusing_owner> kept_alive = std::make_shared<refusing_owner>();
    const auto kept_refusing = [&](const std::shared_ptr<basic_task>& task) { task->set_owner(kept_alive); };
    struct row {
        const char* name;
        std::function<void(const std::shared_ptr<basic_task>&)> own;
    };
    const row rows[] = {{"no owner", no_owner}, {"an owner that is gone", refusing}, {"a refusing owner", kept_refusing}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto first = make_task("first", [] {});
        r.own(first);
        const auto pending = std::make_shared<follower>("pending");
        first->submit_after_run(pending);
        first->run(true);
        EXPECT_TRUE(pending->is_cancelled());
        EXPECT_TRUE(pending->ended_state()->is_ended());
        // Cancelling does not skip the body: it runs once, here inside first->run(true) on the
        // test's own thread, and sees itself as cancelled. That run is what brings the task to its
        // ended state.
        EXPECT_EQ(pending->runs.count.load(), 1) << "run once on the cancelling thread";
        EXPECT_EQ(pending->runs.thread.load(), GetCurrentThreadId());
        EXPECT_TRUE(pending->ran_cancelled.load());
    }
}

} // namespace
} // namespace zel::tasklib
