// impersonation_check.h: making sure a task does not leave its thread impersonating.
//
// check_not_impersonated reverts a thread that still carries an impersonation token and, the
// first time in the process, reports the anomaly "Still Impersonated-<name>" (the name without
// "class" and "struct", "::" as "."). impersonation_check_guard runs the check when it goes,
// unless the thread was already impersonating when the guard was made (that token is the
// caller's, not the task's). Neither throws.
//
//   zel::tasklib::detail::impersonation_check_guard guard("class app::copy_job");
//   job();   // the guard checks afterwards, also when job throws
#pragma once
#include <string>

namespace zel::tasklib {

void check_not_impersonated(const std::string& name) noexcept;

namespace detail {

// "Still Impersonated", then "-" and the cleaned name when that is not empty.
std::string impersonation_report_text(std::string name);

class impersonation_check_guard {
public:
    explicit impersonation_check_guard(std::string name);
    ~impersonation_check_guard();
    impersonation_check_guard(const impersonation_check_guard&) = delete;
    impersonation_check_guard& operator=(const impersonation_check_guard&) = delete;

private:
    std::string name_;
    bool armed_;
};

} // namespace detail

} // namespace zel::tasklib
