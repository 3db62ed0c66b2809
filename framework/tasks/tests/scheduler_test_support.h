// scheduler_test_support.h: a processor stand-in that runs submitted tasks at once, on the
// submitting thread, and records where and when that happened.
//
// For the scheduler that thread is "task_scheduler_impl": the firing thread and time become
// visible without a real pool in between.
//
//   auto processor = std::make_shared<inline_processor>();
//   scheduler->schedule(task, processor, params, false);
//   ASSERT_TRUE(task->wait_for_end(duration::from_seconds(5)));
//   EXPECT_EQ(processor->last_thread_description(), L"task_scheduler_impl");
#pragma once
#include "framework/tasks/pools/task_processor_ifc.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zel::test_support {

class inline_processor final : public tasklib::task_processor_ifc,
                               public std::enable_shared_from_this<inline_processor> {
public:
    void submit(const std::shared_ptr<tasklib::task_ifc>& task, bool at_front) override;
    bool remove(const std::shared_ptr<tasklib::task_ifc>&) override { return false; }
    void run_here(const std::shared_ptr<tasklib::task_ifc>& task, bool mark_end) override;
    void set_stopping() override {}
    bool is_stopping() override { return false; }
    void stop() override {}
    bool stop_and_wait(tasklib::duration) override { return true; }
    bool join(tasklib::duration) override { return true; }
    void restart_check_grace() override {}

    int submissions() const { return submissions_.load(); }
    std::wstring last_thread_description() const;
    // Unbiased-clock time of the last submission.
    int64_t last_submission_time() const { return last_time_.load(); }

private:
    std::atomic<int> submissions_{0};
    std::atomic<int64_t> last_time_{0};
    mutable std::mutex lock_;
    std::wstring description_;
};

} // namespace zel::test_support
