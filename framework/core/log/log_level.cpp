// log_level.cpp: level names (see log_level.h).
#include "framework/core/log/log_level.h"

namespace zel::log {

// Looks the name up by number, so the table must keep the enum's order. Both bounds are checked
// first: off (9) lies past index 8 and gives "".
const char* level_name(level value) noexcept {
    static constexpr const char* names[] = {"debug", "block", "info", "fnction", "notice",
                                            "warning", "thread", "error", "fatal"};
    const auto index = static_cast<int32_t>(value);
    return index >= 0 && index < static_cast<int32_t>(sizeof(names) / sizeof(names[0])) ? names[index] : "";
}

} // namespace zel::log
