// log_record.h: what one log call becomes before any sink sees it.
//
// A record holds the level, the tag, the UTF-8 text (the thread's context prefix, then the
// formatted message, line ends reduced to LF), the UTC time of creation and the ids of the
// process and of the logging thread.
//
//   auto r = zel::log::detail::build_record(zel::log::level::info, tag, "copied 3 files");
#pragma once
#include "framework/core/log/log_level.h"
#include "framework/core/log/log_tag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

namespace zel::log {

struct record {
    zel::log::level level = zel::log::level::debug;
    zel::log::tag tag;
    std::string text;
    FILETIME time{};
    uint32_t process_id = 0;
    uint32_t thread_id = 0;
};

namespace detail {

// Takes the time and ids now and puts the calling thread's context prefix before the message
// (already formatted: log_message_format.h).
std::unique_ptr<record> build_record(level record_level, const tag& record_tag, std::string_view message);

// "{context} " for a non-empty context, "" otherwise. A context "component::tag" logged under
// that same tag shrinks to "component": when the text after the last ':' (not the last
// character) equals the tag, the context is cut before the character preceding that ':'.
std::string context_prefix(std::string_view context, const tag& record_tag);

// Replaces every CR LF by LF.
void reduce_line_ends(std::string& text);

} // namespace detail

} // namespace zel::log
