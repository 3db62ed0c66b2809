// task_with_proc.h: tasks made from callables, with their results.
//
// task_with_proc<T, F> stores a callable returning T and runs it as the task's body; the
// result is kept (has_value/value) once the body has finished. The body makes sure the task
// does not leave the thread impersonating (impersonation_check.h). make_task builds one with a
// single allocation for the task and its control block; task_cast_to_value_task finds the
// result side again behind a plain task reference.
//
//   auto task = zel::tasklib::make_task("count files", [folder] { return count_files(folder); });
//   processor->submit(task, false);
//   if (task->wait_for_end(zel::tasklib::duration::from_seconds(5)) && task->has_value()) use(task->value());
#pragma once
#include "framework/core/exceptions/exceptions.h"
#include "framework/tasks/task/basic_task.h"
#include "framework/tasks/task/impersonation_check.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zel::tasklib {

namespace detail {

template <class T>
class task_with_value : public basic_task {
public:
    bool has_value() const noexcept { return has_value_.load(std::memory_order_acquire); }

    // The body's result; zel::exceptions::fatal (87) while there is none.
    const T& value() const {
        if (!has_value()) {
            throw exceptions::fatal(ERROR_INVALID_PARAMETER, "The task has no value.");
        }
        return *value_;
    }

protected:
    using basic_task::basic_task;

    void set_value(T value) {
        value_.emplace(std::move(value));
        has_value_.store(true, std::memory_order_release);
    }

private:
    std::atomic<bool> has_value_{false};
    std::optional<T> value_;
};

template <>
class task_with_value<void> : public basic_task {
public:
    bool has_value() const noexcept { return has_value_.load(std::memory_order_acquire); }

protected:
    using basic_task::basic_task;

    void set_value() noexcept { has_value_.store(true, std::memory_order_release); }

private:
    std::atomic<bool> has_value_{false};
};

} // namespace detail

template <class T, class F>
class task_with_proc final : public detail::task_with_value<T> {
public:
    task_with_proc(std::string name, F callable) : detail::task_with_value<T>(std::move(name)), callable_(std::move(callable)) {}

private:
    void body() override {
        const detail::impersonation_check_guard guard(this->name());
        if constexpr (std::is_void_v<T>) {
            callable_();
            this->set_value();
        } else {
            this->set_value(callable_());
        }
    }

    F callable_;
};

template <class F>
auto make_task(std::string name, F callable) {
    using result = std::invoke_result_t<F&>;
    return std::make_shared<task_with_proc<result, F>>(std::move(name), std::move(callable));
}

// The task behind a task reference (as owners hold it) as a task with a result of type T, so
// that its result can be read; empty when it is another kind of task or has another result type.
//
//   if (const auto counted = zel::tasklib::task_cast_to_value_task<int>(taken)) use(counted->value());
template <class T = void>
std::shared_ptr<detail::task_with_value<T>> task_cast_to_value_task(const std::shared_ptr<task_ifc>& task) {
    return std::dynamic_pointer_cast<detail::task_with_value<T>>(task);
}

} // namespace zel::tasklib
