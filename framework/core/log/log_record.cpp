// log_record.cpp: building log records (see log_record.h).
#include "framework/core/log/log_record.h"

#include "framework/core/log/log_context.h"

namespace zel::log::detail {

// Turns one log call into a heap-allocated record: build_record stamps it, joins the calling
// thread's context prefix with the message and then reduces line ends over both. With context
// "net::io" and tag "io" the last colon is at 4, the text after it matches, and substr(0, 3)
// leaves "{net} ".
std::string context_prefix(std::string_view context, const tag& record_tag) {
    if (context.empty()) {
        return {};
    }
    const size_t colon = context.rfind(':');
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < context.size() &&
        context.substr(colon + 1) == std::string_view(record_tag.c_str())) {
        context = context.substr(0, colon - 1);
    }
    return "{" + std::string(context) + "} ";
}

// Compacts in place: out never passes in, and a CR without an LF after it stays.
void reduce_line_ends(std::string& text) {
    size_t out = 0;
    for (size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') {
            continue;
        }
        text[out++] = text[in];
    }
    text.resize(out);
}

std::unique_ptr<record> build_record(level record_level, const tag& record_tag, std::string_view message) {
    auto result = std::make_unique<record>();
    result->level = record_level;
    result->tag = record_tag;
    GetSystemTimeAsFileTime(&result->time);
    result->process_id = GetCurrentProcessId();
    result->thread_id = GetCurrentThreadId();
    result->text = context_prefix(thread_context(), record_tag);
    result->text += message;
    reduce_line_ends(result->text);
    return result;
}

} // namespace zel::log::detail
