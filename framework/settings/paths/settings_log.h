// settings_log.h: the log tags of the settings layer and its printf-style record writer.
//
//   zel::settings::log_printf(zel::log::level::warning, zel::settings::settings_tag, "using unknown schema %S", s);
#pragma once
#include "framework/core/log/log_level.h"
#include "framework/core/log/log_tag.h"

#include <exception>

namespace zel::settings {

inline constexpr log::tag settings_tag = log::make_tag("settings");
inline constexpr log::tag settings_lite_tag = log::make_tag("settings_lt");
inline constexpr log::tag ini_access_tag = log::make_tag("ini_access");
inline constexpr log::tag whitelabel_tag = log::make_tag("whitelabel");

// One record on the default logger (msvcrt format: %S is a wide text in this narrow format).
void log_printf(log::level record_level, const log::tag& record_tag, const char* format, ...)
    __attribute__((format(ms_printf, 3, 4)));

// The exception's description and the text, at level error.
void log_exception(const log::tag& record_tag, const std::exception& e, const char* text) noexcept;

} // namespace zel::settings
