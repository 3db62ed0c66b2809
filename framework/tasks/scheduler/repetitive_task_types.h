// repetitive_task_types.h: what a repetitive entry of the scheduler shares with its repetitive task.
//
// The repetitive function is called once per run and answers whether to go on; the result
// holder collects the outcome of the whole repetition: false once a run answered false, and
// the failure that ended it (a run's exception, or canceled_exception after a cancel).
//
//   auto function = zel::tasklib::create_repetitive_task_function([] { return poll_once(); });
//   auto result = std::make_shared<zel::tasklib::repetitive_task_result>();
//   scheduler->schedule_repetitive(task, result, function, processor, params, false);
#pragma once
#include "framework/core/modules/module_bases.h"

#include <exception>
#include <memory>
#include <utility>

namespace zel::tasklib {

class repetitive_task_result : public virtual mi::IExportable {
public:
    bool value() const noexcept;
    void set_value(bool value) noexcept;
    std::exception_ptr failure() const;
    void set_failure(std::exception_ptr failure);

private:
    bool value_ = true;
    std::exception_ptr failure_;
};

class repetitive_task_function_ifc : public virtual mi::IExportable {
public:
    // True: repeat; false: stop.
    virtual bool call() = 0;
};

namespace detail {

template <class Lambda>
class RepetitiveTaskFunctionImpl final : public repetitive_task_function_ifc {
public:
    explicit RepetitiveTaskFunctionImpl(Lambda lambda) : lambda_(std::move(lambda)) {}
    bool call() override { return lambda_(); }

private:
    Lambda lambda_;
};

} // namespace detail

template <class Lambda>
std::shared_ptr<repetitive_task_function_ifc> create_repetitive_task_function(Lambda lambda) {
    return std::make_shared<detail::RepetitiveTaskFunctionImpl<Lambda>>(std::move(lambda));
}

} // namespace zel::tasklib
