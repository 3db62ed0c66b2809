// runnable.cpp: the run procedure and the failure records of runnables (see runnable.h).
#include "framework/tasks/task/runnable.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/task/failure_hook.h"
#include "framework/tasks/task/failure_log.h"
#include "framework/tasks/sync/global_lock.h"
#include "framework/tasks/task/impersonation_check.h"
#include "framework/tasks/accounting/run_accounting.h"

#include <cstdlib>
#include <cxxabi.h>

namespace zel::tasklib {

namespace {

// Carries a runnable through its single run and keeps the first failure met on the way. run takes
// a reference to itself, calls run_body_block and then after_run, and marks the end last. What the
// body throws becomes a recorded failure, while an exception from the steps around it is held and
// rethrown once the waiters are released. The accessors share name, ended state, failure,
// statistics and start marker under lock_; the keep-alive reference is exchanged under the global
// lock instead.
const char* kind_word(runnable_kind kind) noexcept {
    switch (kind) {
    case runnable_kind::unspecified:
        return "Unspecified runnable";
    case runnable_kind::thread:
        return "thread";
    case runnable_kind::task:
        return "task";
    }
    return "Unknown runnable";
}

} // namespace

runnable::runnable(runnable_kind kind, std::shared_ptr<ended_state_ifc> ended, std::string name)
    : kind_(kind), name_(std::move(name)), ended_state_(std::move(ended)) {
    the_failure_hook();
}

runnable::~runnable() {
    // A run that recorded no failure, or whose failure a caller has looked at, goes silently.
    if (failure_ && !caller_check_done_.load()) {
        log_failure_line(failure_, true);
    }
}

void runnable::run(bool mark_end) {
    // The exchange lets exactly one caller through, even when two threads call run together; the
    // flag is never reset.
    if (run_entered_.exchange(1) != 0) {
        return;
    }
    ensure_name();
    // This local reference keeps the object alive through the run, even if the body makes every
    // other holder let go.
    std::shared_ptr<runnable> self = weak_from_this().lock();
    if (!self) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "A runnable runs only while a std::shared_ptr holds it.");
    }
    // Must follow the lock above: the keep-alive reference may be the last one, and dropping it
    // first would destroy the runnable inside its own run.
    drop_keep_alive();
    std::exception_ptr escaped;
    try {
        before_run();
        running_.store(1);
        const run_start start = begin_run_accounting();
        run_body_block();
        try {
            end_run_accounting(start, static_cast<int32_t>(kind_), name());
        } catch (...) {
            // An accounting error is recorded like a body failure and does not reach run's caller;
            // if the body failed before it, the body's exception stays the kept one.
            record_failure(std::current_exception());
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    running_.store(0);
    // Fetched after the body, so a state replaced during the run is the one marked, and before
    // after_run, which may release the run's reference.
    const std::shared_ptr<ended_state_ifc> ended = ended_state();
    try {
        after_run(self);
    } catch (...) {
        // The earlier exception wins; one from after_run is passed on only when nothing escaped
        // before.
        if (!escaped) {
            escaped = std::current_exception();
        }
    }
    if (mark_end) {
        // From here on the runnable may be gone: only locals are touched.
        self.reset();
        if (ended) {
            // Marking comes after the reset so that a woken waiter does not find the run still
            // holding the runnable. The local pointer keeps the state itself alive for the call.
            ended->mark_ended();
        }
    }
    if (escaped) {
        std::rethrow_exception(escaped);
    }
}

void runnable::run_body_block() {
    try {
        // Lives until the try block is left, so the link also covers the statistics and post-run
        // checks, and is gone before a failure is recorded.
        const registration link = link_to_thread_sleep();
        const uint32_t flags = post_run_check_flags();
        const statistics_sample start = take_statistics_sample();
        std::exception_ptr body_failure;
        try {
            before_body();
            body();
            after_body();
        } catch (...) {
            // Held back rather than handled here, so that statistics and post-run checks also
            // happen for a failed body. after_body is skipped in that case.
            body_failure = std::current_exception();
        }
        add_run_statistics(start, take_statistics_sample());
        post_run_checks(flags);
        if (body_failure) {
            std::rethrow_exception(body_failure);
        }
    } catch (...) {
        // record_failure can be overridden and may throw; swallowing that here lets run go on to
        // after_run and the end mark.
        try {
            record_failure(std::current_exception());
        } catch (...) {
        }
    }
}

std::string runnable::name() const {
    const sync::critical_section_lock guard(lock_);
    return name_;
}

void runnable::set_name(std::string name) {
    const sync::critical_section_lock guard(lock_);
    name_ = std::move(name);
}

std::shared_ptr<ended_state_ifc> runnable::ended_state() const {
    const sync::critical_section_lock guard(lock_);
    return ended_state_;
}

void runnable::replace_ended_state(std::shared_ptr<ended_state_ifc> state) {
    sync::critical_section_lock guard(lock_);
    // The old state moves into the parameter and is released only after the unlock, so its
    // destructor does not run under lock_.
    std::swap(ended_state_, state);
    guard.unlock();
}

bool runnable::is_ended() {
    std::shared_ptr<ended_state_ifc> state = ended_state();
    for (;;) {
        if (!state || !state->is_ended()) {
            return false;
        }
        // Reads the state again because it may have been replaced during the check. If A has ended
        // but B took its place meanwhile, the loop asks B instead of answering for A.
        std::shared_ptr<ended_state_ifc> now = ended_state();
        if (now == state) {
            return true;
        }
        state = std::move(now);
    }
}

bool runnable::wait_for_end(duration span) {
    const std::shared_ptr<ended_state_ifc> state = ended_state();
    // Waits on the state current at the call, and answers false at once when there is none.
    return state && state->wait(span);
}

std::exception_ptr runnable::failure() const {
    const sync::critical_section_lock guard(lock_);
    return failure_;
}

run_statistics runnable::statistics() const {
    const sync::critical_section_lock guard(lock_);
    return statistics_;
}

void runnable::set_statistics(const run_statistics& statistics) {
    const sync::critical_section_lock guard(lock_);
    statistics_ = statistics;
}

void runnable::add_run_statistics(const statistics_sample& start, const statistics_sample& end) {
    const sync::critical_section_lock guard(lock_);
    add_run(statistics_, start, end);
}

bool runnable::mark_start_once() {
    const sync::critical_section_lock guard(lock_);
    // Test and set happen under one lock, so of an owner and a cancel racing here only one gets
    // true. run does not consult this marker; it has its own entry flag.
    if (start_marked_) {
        return false;
    }
    start_marked_ = true;
    return true;
}

void runnable::before_run() {
    set_started();
}

void runnable::after_run(std::shared_ptr<runnable>&) {}

registration runnable::link_to_thread_sleep() {
    return {};
}

void runnable::before_body() {}

void runnable::after_body() {}

uint32_t runnable::post_run_check_flags() {
    return 0;
}

void runnable::post_run_checks(uint32_t flags) {
    if ((flags & 1) != 0) {
        check_not_impersonated(name());
    }
}

void runnable::ensure_name() {
    const sync::critical_section_lock guard(lock_);
    if (name_.empty()) {
        // typeid gives the most derived type because this happens at run time; in the base
        // constructor it would name runnable itself.
        name_ = detail::type_name_of(typeid(*this));
    }
}

void runnable::record_failure(const std::exception_ptr& failure) {
    {
        // The lock ends before the hook is called, since the hook receives this runnable and may
        // ask for its name or failure, which take lock_.
        const sync::critical_section_lock guard(lock_);
        if (!failure_) {
            failure_ = failure;
        }
    }
    bool taken = false;
    try {
        taken = the_failure_hook().report(*this, failure);
    } catch (...) {
        // The hook is gone at exit: the log path stays.
    }
    // Every failure goes to the hook, including later ones that are not kept; the log line is
    // written only when the hook did not take it.
    if (!taken) {
        log_failure_line(failure, false);
    }
}

void runnable::log_failure_line(const std::exception_ptr& failure, bool at_destruction) const noexcept {
    try {
        const std::string own_name = name();
        // A runnable called copy gives "'copy' task failed.", and at destruction "'copy' task
        // failed without a caller check."
        std::string text = own_name.empty() ? std::string("Unnamed ") + kind_word(kind_)
                                            : "'" + own_name + "' " + kind_word(kind_);
        text += at_destruction ? " failed without a caller check." : " failed.";
        detail::log_failure(failure, at_destruction ? log::level::error : log::level::info, text);
    } catch (...) {
    }
}

void runnable::keep_alive(std::shared_ptr<runnable> self) {
    // Storing its own reference makes a cycle that lasts until run or another exchange breaks it.
    // The replaced reference is released after the exchange has returned.
    const std::shared_ptr<runnable> previous = exchange_under_global_lock(keep_alive_, std::move(self));
}

void runnable::drop_keep_alive() noexcept {
    try {
        const std::shared_ptr<runnable> previous = exchange_under_global_lock(keep_alive_, {});
    } catch (...) {
        // The global lock is gone only at the very end of the exit.
    }
}

namespace detail {

std::string type_name_of(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = "class ";
    // Falls back to the raw type name when demangling fails. The buffer comes from malloc, so it
    // is freed once copied; free accepts null.
    text += demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    return text;
}

} // namespace detail

} // namespace zel::tasklib
