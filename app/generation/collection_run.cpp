// collection_run.cpp: the package's collection, cancelled as a whole (see collection_run.h).
#include "app/generation/collection_run.h"

#include "app/zip/package_progress.h"

#include "support/collection/log/support_log.h"
#include "support/collection/script/task_submission.h"

#include <exception>
#include <mutex>

namespace zel::app {

namespace {

// The processors have waited for their tasks before the run ends; this only bounds a task that
// ignored its cancellation.
constexpr int64_t closing_wait_seconds = 10;

std::mutex current_lock;
std::shared_ptr<tasklib::task_container> current;

void close(const std::shared_ptr<tasklib::task_container>& container) noexcept {
    try {
        container->low_level_container()->close();
    } catch (const std::exception& failure) {
        support_log("Cancelling the collection failed: %s", failure.what());
    } catch (...) {
        support_log("Cancelling the collection failed");
    }
}

} // namespace

collection_run::collection_run() : container_(tasklib::task_container::create()) {
    {
        const std::lock_guard guard(current_lock);
        current = container_;
    }
    if (package_cancelled()) {
        close(container_);
    }
}

collection_run::~collection_run() {
    {
        const std::lock_guard guard(current_lock);
        current.reset();
    }
    try {
        if (!tasklib::task_container::close_and_wait(*container_, tasklib::duration::from_seconds(closing_wait_seconds))) {
            support_log("Tasks of the collection did not end in time");
        }
    } catch (...) {
        // Nothing is left to do for them; the package goes on to its end.
    }
}

support_fwk::processor_hooks collection_run::hooks() const {
    support_fwk::processor_hooks hooks;
    hooks.submit = support_fwk::submit_to_container(container_->low_level_container());
    return hooks;
}

void cancel_package() noexcept {
    zip::package_progress().cancelled.store(1);
    stop_collection();
}

void stop_collection() noexcept {
    std::shared_ptr<tasklib::task_container> running;
    {
        const std::lock_guard guard(current_lock);
        running = current;
    }
    if (running) {
        close(running);
    }
}

bool package_cancelled() noexcept {
    return zip::package_progress().cancelled.load() != 0;
}

} // namespace zel::app
