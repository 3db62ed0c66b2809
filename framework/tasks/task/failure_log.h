// failure_log.h: log lines for failures caught by the task library.
//
// A failure is written with the exception attached (its description comes from the log
// module); a zel::tasklib::canceled_exception is a normal end, never a failure, and writes
// nothing; an exception of a type the library does not know is described as "unknown
// exception". Nothing here throws.
//
//   catch (...) { zel::tasklib::detail::log_failure(std::current_exception(), zel::log::level::error, "x failed."); }
#pragma once
#include "framework/core/log/log_level.h"
#include "framework/core/log/log_tag.h"

#include <exception>
#include <string>

namespace zel::tasklib::detail {

inline constexpr log::tag tasks_tag = log::make_tag("tasks");

// True when the failure is a canceled_exception; false for any other failure and for none.
bool is_canceled(const std::exception_ptr& failure) noexcept;

void log_failure(const std::exception_ptr& failure, log::level level, const std::string& text) noexcept;

} // namespace zel::tasklib::detail
