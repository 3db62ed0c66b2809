// Log levels, tags, message formatting, context prefixes and the text lines of records.
#include "framework/core/log/log_context.h"
#include "framework/core/log/log_level.h"
#include "framework/core/log/log_line_format.h"
#include "framework/core/log/log_message_format.h"
#include "framework/core/log/log_record.h"
#include "framework/core/log/log_tag.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/storage/process_storage.h"
#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace {

using zel::log::level;
using zel::log::detail::format_message;

// The position in the array is the numeric value of the level, so reordering the enumerators
// breaks this test. None of the names is longer than seven characters, the width of the level
// column in format_line. Values without a name give an empty string, not null.
TEST(log_level, names_and_out_of_range_values) {
    const char* expected[] = {"debug", "block", "info", "fnction", "notice", "warning", "thread", "error", "fatal"};
    for (int32_t value = 0; value <= 8; ++value) {
        EXPECT_STREQ(zel::log::level_name(static_cast<level>(value)), expected[value]);
    }
    EXPECT_STREQ(zel::log::level_name(level::off), "");
    EXPECT_STREQ(zel::log::level_name(static_cast<level>(12)), "");
    EXPECT_STREQ(zel::log::level_name(static_cast<level>(-1)), "");
}

TEST(log_tag, keeps_eleven_characters_and_zero_fills) {
    struct row {
        const char* name;
        size_t length;
        std::string expected; // the tag's 12 bytes
    };
    // The expected strings pass a length of 12 because they contain zero bytes, where a plain
    // literal would stop. The rows cover a name cut from 19 to 11 characters, one of 12 that loses
    // its last, a length shorter than the text (4 of "tasklib"), and a null name, which gives an
    // all-zero tag whatever the length.
    const row rows[] = {
        {"network_diagnostics", 19, std::string("network_dia\0", 12)},
        {"tasks", 5, std::string("tasks\0\0\0\0\0\0\0", 12)},
        {"nimbrel_frwk", 12, std::string("nimbrel_frw\0", 12)},
        {"tasklib", 4, std::string("task\0\0\0\0\0\0\0\0", 12)},
        {nullptr, 3, std::string(12, '\0')},
    };
    for (const row& r : rows) {
        const zel::log::tag made = zel::log::make_tag(r.name, r.length);
        // A null name is replaced for the failure message, since a null char pointer must not be
        // streamed.
        EXPECT_EQ(std::string(made.bytes.data(), made.bytes.size()), r.expected) << (r.name ? r.name : "null");
    }
    // Checked at compile time: make_tag has to stay constexpr, and the form without a length must
    // not count the literal's terminating zero.
    static_assert(zel::log::make_tag("log_module") == zel::log::make_tag("log_module", 10));
}

TEST(log_tag, from_wide_converts_to_utf8_and_cuts_bytes) {
    EXPECT_EQ(zel::log::make_tag_from_wide(L"net_diag", 8), zel::log::make_tag("net_diag"));
    // Ten 'a' and a 2-byte letter: the eleventh byte is the first byte of the letter.
    const zel::log::tag cut = zel::log::make_tag_from_wide(L"aaaaaaaaaa\u00e9", 11);
    // The cut is made on bytes after conversion, so a tag can end in half of a UTF-8 letter. Code
    // that reads tags cannot assume valid UTF-8.
    EXPECT_EQ(std::string(cut.bytes.data(), 12), std::string("aaaaaaaaaa\xC3\0", 12));
    // The length counts wide characters of the input; the text after the fifth is ignored.
    EXPECT_EQ(zel::log::make_tag_from_wide(L"tasks_and_more", 5), zel::log::make_tag("tasks"));
}

TEST(log_message_format, converts_wide_arguments_to_utf8) {
    // A typed variable, so that a real wchar_t pointer goes through the variable arguments.
    const wchar_t* null_text = nullptr;
    struct row {
        const char* what;
        std::function<std::string()> format;
        std::string expected;
    };
    const row rows[] = {
        {"%ls", [] { return format_message("%ls", L"\u00e9"); }, "\xC3\xA9"},
        {"%ws", [] { return format_message("%ws", L"\u00e9"); }, "\xC3\xA9"},
        {"%S", [] { return format_message("%S", L"\u00e9"); }, "\xC3\xA9"},
        {"%lc", [] { return format_message("<%lc>", L'\u00e9'); }, "<\xC3\xA9>"},
        {"%wc", [] { return format_message("<%wc>", L'\u20ac'); }, "<\xE2\x82\xAC>"},
        {"%C", [] { return format_message("<%C>", L'\u00fc'); }, "<\xC3\xBC>"},
        {"narrow kept", [] { return format_message("%hs|%s|%hS|%c", "a", "b", "c", 'd'); }, "a|b|c|d"},
        {"64-bit and floating arguments before and after",
         [] { return format_message("%d %I64d %.2f %ls %lld %ls %llx", 1, int64_t{1} << 40, 1.5, L"\u00e9", -3LL,
                                    L"z", 0x1234567890ULL); },
         "1 1099511627776 1.50 \xC3\xA9 -3 z 1234567890"},
        {"width counts bytes", [] { return format_message("[%-4ls][%5ls]", L"\u00e9", L"ab"); },
         "[\xC3\xA9  ][   ab]"},
        {"precision counts wide characters", [] { return format_message("[%.2ls]", L"\u00e9ab"); }, "[\xC3\xA9" "a]"},
        {"star width and precision",
         [] { return format_message("[%*.*ls]%d", 4, 1, L"\u00e9z", 7); }, "[  \xC3\xA9]7"},
        {"negative star precision means none", [] { return format_message("[%.*ls]", -1, L"abc"); }, "[abc]"},
        {"percent literal", [] { return format_message("%%ls %ls %d%%", L"x", 5); }, "%ls x 5%"},
        {"null wide text", [null_text] { return format_message("%ls|%d", null_text, 4); },
         zel::format("%ls|%d", null_text, 4)},
        {"long double refused", [] { return format_message("%Lf %ls", 1.0L, L"x"); }, "%Lf %ls"},
        {"no wide conversion", [] { return format_message("%d-%s-%04x", 7, "ab", 0x1f); }, "7-ab-001f"},
        {"empty", [] { return format_message("%s", ""); }, ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.format(), r.expected) << r.what;
    }
}

// When the context ends with the tag, the tag and the two characters before it are dropped, so the
// name is not shown twice. Those two are not checked to be colons: "ab:tasks" has 8 characters,
// minus 5 and 2 leaves "a". A context that does not end with the tag is shown whole, and an empty
// one gives no prefix at all.
TEST(log_record, context_prefix_rule) {
    struct row {
        const char* context;
        const char* tag;
        const char* expected;
    };
    const row rows[] = {
        {"", "tasks", ""},
        {"updater", "tasks", "{updater} "},
        {"updater::tasks", "tasks", "{updater} "},
        {"updater::tasks", "tasklib", "{updater::tasks} "},
        {"updater:", "tasks", "{updater:} "},
        {"ab:tasks", "tasks", "{a} "},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zel::log::detail::context_prefix(r.context, zel::log::make_tag(r.tag)), r.expected)
            << r.context << " / " << r.tag;
    }
}

TEST(log_record, reduce_line_ends_only_touches_cr_lf) {
    struct row {
        std::string text;
        std::string expected;
    };
    // "a\r\r\nb" becomes "a\r\nb": the text is passed over once, and a CR LF that arises from the
    // reduction is not reduced again. A lone CR or LF stays.
    const row rows[] = {
        {"a\r\nb\r\n", "a\nb\n"}, {"a\r\r\nb", "a\r\nb"}, {"a\rb\n", "a\rb\n"}, {"\r", "\r"}, {"", ""},
    };
    // Taken by value because reduce_line_ends changes the text in place.
    for (row r : rows) {
        zel::log::detail::reduce_line_ends(r.text);
        EXPECT_EQ(r.text, r.expected);
    }
}

// Wraps the two steps of making a record: format_message_v needs a va_list, and build_record takes
// the finished text. The text is complete before va_end. The ids and the context prefix are those
// of the calling thread.
std::unique_ptr<zel::log::record> build(level record_level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    auto r = zel::log::detail::build_record(record_level, zel::log::make_tag("tasks"),
                                            zel::log::detail::format_message_v(format, arguments));
    va_end(arguments);
    return r;
}

TEST(log_record, build_takes_ids_time_and_normalised_text) {
    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    const auto r = build(level::notice, "x\r\ny=%ls", L"\u00e9");
    EXPECT_EQ(r->level, level::notice);
    EXPECT_EQ(r->tag, zel::log::make_tag("tasks"));
    EXPECT_EQ(r->text, "x\ny=\xC3\xA9");
    EXPECT_EQ(r->process_id, GetCurrentProcessId());
    EXPECT_EQ(r->thread_id, GetCurrentThreadId());
    // Equal times are allowed, because the system clock advances in steps and both readings can
    // fall into the same one.
    EXPECT_GE(CompareFileTime(&r->time, &before), 0);
}

TEST(log_record, thread_context_prefixes_records_once_published) {
    // Other tests in the same process may have published the slot already, so the unpublished case
    // can be checked only when this test comes first.
    if (zel::storage::get_value<DWORD>(zel::log::detail::context_slot_entry) == 0) {
        // Not published yet: no prefix, and the lookup is repeated for later records.
        EXPECT_EQ(build(level::info, "plain")->text, "plain");
    }
    {
        const zel::test_support::scoped_log_context context("updater::tasks");
        EXPECT_EQ(build(level::info, "x")->text, "{updater} x");
        std::string other_thread_text;
        // The temporary thread is joined within the statement, so its text is complete, and the
        // captured reference still valid, before the comparison.
        std::thread([&other_thread_text] { other_thread_text = build(level::info, "y")->text; }).join();
        EXPECT_EQ(other_thread_text, "y") << "the context belongs to its thread";
    }
    // Leaving the scope removes the context, while the slot may stay published; an empty context
    // must give no prefix.
    EXPECT_EQ(build(level::info, "z")->text, "z");
}

// Fixed time and thread id make whole lines comparable. The time is passed on as UTC, and the
// expected headers show the same hour, so format_line must not convert to local time. The thread
// id has five digits.
zel::log::record fixed_record(level record_level, const char* tag, uint32_t process_id, std::string text) {
    SYSTEMTIME time{};
    time.wYear = 2024;
    time.wMonth = 1;
    time.wDay = 2;
    time.wHour = 3;
    time.wMinute = 4;
    time.wSecond = 5;
    time.wMilliseconds = 678;
    zel::log::record r;
    r.level = record_level;
    r.tag = zel::log::make_tag(tag);
    r.text = std::move(text);
    SystemTimeToFileTime(&time, &r.time);
    r.process_id = process_id;
    r.thread_id = 56789;
    return r;
}

// The level is padded to 7 characters, the tag to 11, and the process id is right-aligned in 5. A
// level without a name still fills its column with spaces, so the fields after it stay aligned.
TEST(log_line_format, header_fields_and_widths) {
    struct row {
        level record_level;
        const char* tag;
        uint32_t process_id;
        std::string expected;
    };
    const row rows[] = {
        {level::warning, "healthreprt", 1234, "[2024-01-02 03:04:05.678] [warning] [healthreprt] [ 1234:56789] x"},
        {level::info, "tasks", 7, "[2024-01-02 03:04:05.678] [info   ] [tasks      ] [    7:56789] x"},
        {static_cast<level>(12), "tasks", 7, "[2024-01-02 03:04:05.678] [       ] [tasks      ] [    7:56789] x"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zel::log::detail::format_line(fixed_record(r.record_level, r.tag, r.process_id, "x")), r.expected);
    }
}

// The indent is the length of this record's own header: 26 for the time, 10 for the level, 14 for
// the tag and 14 for the ids make 64. Ids are padded but not cut, so a longer one moves the
// message and its continuation lines together.
TEST(log_line_format, continuation_lines_are_indented_by_the_header_width) {
    const std::string normal = zel::log::detail::format_line(fixed_record(level::info, "tasks", 1234, "a\nb"));
    const std::string header = "[2024-01-02 03:04:05.678] [info   ] [tasks      ] [ 1234:56789] ";
    ASSERT_EQ(header.size(), 64u);
    EXPECT_EQ(normal, header + "a\n" + std::string(64, ' ') + "b");

    // A process id of six digits widens the header, and the indent with it.
    const std::string wide = zel::log::detail::format_line(fixed_record(level::info, "tasks", 123456, "a\nb"));
    EXPECT_EQ(wide.substr(wide.find('\n') + 1), std::string(65, ' ') + "b");
}

// Both functions add the final line end themselves. file_line also turns inner LF into CR LF and
// keeps the indent after it; an empty line still gives one line end.
TEST(log_line_format, sink_line_ends) {
    EXPECT_EQ(zel::log::detail::sink_line("h a\nb"), "h a\nb\n");
    EXPECT_EQ(zel::log::detail::file_line("h a\n  b"), "h a\r\n  b\r\n");
    EXPECT_EQ(zel::log::detail::file_line(""), "\r\n");
}

} // namespace
