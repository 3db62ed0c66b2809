// log_level.h: the levels of log records and the names printed for them.
//
// A level is also a sink threshold: a sink takes records whose level reaches its threshold, and
// level::off (9) as a threshold means the sink takes nothing. Values outside 0..8 may still be
// passed as a record's level; they print an empty name.
//
//   logger->set_debugger_threshold(zel::log::level::off);
//   std::printf("%s", zel::log::level_name(zel::log::level::warning));   // "warning"
#pragma once
#include <cstdint>

namespace zel::log {

enum class level : int32_t {
    debug = 0,
    block = 1,
    info = 2,
    fnction = 3,
    notice = 4,
    warning = 5,
    thread = 6,
    error = 7,
    fatal = 8,
    off = 9,
};

// "debug" ... "fatal" for 0..8, "" for anything else.
const char* level_name(level value) noexcept;

} // namespace zel::log
