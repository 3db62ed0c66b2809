// The logger: sinks and thresholds, the early-record queue, exception descriptions, recent
// records, opening files, the stream sink and the writer thread.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_line.h"
#include "framework/core/log/log_printf.h"
#include "framework/core/log/logger.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace {

using zel::log::level;
using zel::log::log_printf;
using zel::test_support::error_code_of;
using zel::test_support::log_lines;
using zel::test_support::message_of;
using zel::test_support::read_shared;

// Exercises one logger per test through its outputs: the debugger, the log file, a C stream and
// the list of recent records. A write is compared with the threshold of each output; until a file
// is open, records meant for it wait in a bounded queue that drains at the first write after the
// open. The fixture supplies a temporary folder, a debugger capture and the logger, and
// file_messages() turns the file back into message texts. With a writer thread running, output may
// lag behind the call, so those tests destroy the logger before they look.
const zel::log::tag test_tag = zel::log::make_tag("logger_test");

class logger_test : public testing::Test {
protected:
    std::wstring log_path() const { return folder.file(L"x.log"); }

    bool open(level threshold = level::info) {
        return logger->open_log_file(log_path().c_str(), zel::log::detail::default_size_limit, threshold);
    }

    // The texts of the log file's records (continuation lines stay in their record's text).
    std::vector<std::string> file_messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : log_lines(read_shared(log_path()))) {
            // A line that starts with 64 blanks has no header and belongs to the record before it.
            // The padding is cut off and the break put back, so "a" followed by padded "b" becomes
            // "a\nb".
            if (line.rfind(std::string(64, ' '), 0) == 0 && !messages.empty()) {
                messages.back() += "\n" + line.substr(64);
            } else {
                messages.push_back(message_of(line));
            }
        }
        return messages;
    }

    static bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
        for (const std::string& text : texts) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Members are destroyed in reverse order: the logger goes first, while the capture and the
    // folder holding its file still exist.
    zel::test_support::temp_folder folder;
    zel::test_support::debugger_capture debugger;
    std::shared_ptr<zel::log::Logger> logger = std::make_shared<zel::log::Logger>();
};

// With the initial thresholds the error goes to both the debugger and the file, the info record
// only to the file, and the debug record to neither.
TEST_F(logger_test, new_logger_sends_errors_to_the_debugger_and_keeps_records_for_the_file) {
    log_printf(logger.get(), level::error, test_tag, "broken %d", 7);
    log_printf(logger.get(), level::info, test_tag, "early %ls", L"\u00e9");
    log_printf(logger.get(), level::debug, test_tag, "below every threshold");

    const std::vector<std::string> debugger_texts = debugger.texts();
    ASSERT_EQ(debugger_texts.size(), 1u);
    // The pattern fixes the header's layout: a timestamp with milliseconds, the level padded to 7
    // characters, the tag, and process and thread numbers 5 wide. With its blanks that comes to 64
    // characters.
    EXPECT_TRUE(std::regex_match(debugger_texts[0],
                                 std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[error  \] )"
                                            R"(\[logger_test\] \[[ \d]{5}:[ \d]{5}\] broken 7\n)")))
        << debugger_texts[0];

    ASSERT_TRUE(open());
    EXPECT_TRUE(log_lines(read_shared(log_path())).empty()) << "the queue drains at the next record";
    log_printf(logger.get(), level::info, test_tag, "after open");
    // The waiting records come out ahead of the one that triggered the drain, so the file keeps
    // the order of the calls.
    EXPECT_EQ(file_messages(), (std::vector<std::string>{"broken 7", "early \xC3\xA9", "after open"}));
}

// When the queue is full the oldest record gives way. Of 1500 records, 0 to 475 are dropped and
// the file starts with "early 476"; the record written after the open is number 1025.
TEST_F(logger_test, only_the_newest_1024_early_records_reach_the_file) {
    logger->set_debugger_threshold(level::off);
    for (int i = 0; i < 1500; ++i) {
        log_printf(logger.get(), level::info, test_tag, "early %d", i);
    }
    ASSERT_TRUE(open());
    log_printf(logger.get(), level::info, test_tag, "first after open");
    const std::vector<std::string> messages = file_messages();
    ASSERT_EQ(messages.size(), 1025u);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(messages[i], "early " + std::to_string(476 + i));
    }
    EXPECT_EQ(messages.back(), "first after open");
}

TEST_F(logger_test, thresholds_outside_their_range_throw_87_and_keep_the_old_value) {
    // The limits differ by output: a file threshold may not be level::off, which is 9, while the
    // debugger accepts it and refuses 10. A stream threshold is checked even when the stream is
    // null.
    const std::vector<std::function<void()>> refused = {
        [&] { logger->set_file_threshold(level::off); },
        [&] { logger->set_file_threshold(static_cast<level>(-1)); },
        [&] { logger->set_debugger_threshold(static_cast<level>(10)); },
        [&] { logger->set_flush_threshold(static_cast<level>(-1)); },
        [&] { logger->set_recent_records(static_cast<level>(10), 3); },
        [&] { logger->set_stream(nullptr, static_cast<level>(10)); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(error_code_of(refused[i]), ERROR_INVALID_PARAMETER) << "row " << i;
    }
    // Still the initial value, so neither refused file threshold was stored.
    EXPECT_EQ(logger->get_file_threshold(), level::info);
    logger->set_file_threshold(level::fatal);
    EXPECT_EQ(logger->get_file_threshold(), level::fatal);
}

TEST_F(logger_test, debugger_threshold_9_silences_the_debugger) {
    logger->set_debugger_threshold(level::off);
    log_printf(logger.get(), level::fatal, test_tag, "unseen");
    EXPECT_TRUE(debugger.texts().empty());
    // Lowering the threshold brings the debugger back, so level::off is a setting and not a
    // permanent shutdown.
    logger->set_debugger_threshold(level::debug);
    log_printf(logger.get(), level::debug, test_tag, "seen");
    ASSERT_EQ(debugger.texts().size(), 1u);
    EXPECT_EQ(message_of(debugger.texts()[0]), "seen\n");
}

TEST_F(logger_test, describe_exception_texts) {
    std::string nested_text;
    try {
        try {
            throw zel::exceptions::error(87, "inner");
        } catch (...) {
            // Called inside the handler, where the inner exception is still current and gets
            // attached to the outer one.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception& e) {
        nested_text = logger->describe_exception(e);
    }
    // The description runs from the outer exception to the inner, one line each. The code line
    // belongs to the inner one, as std::runtime_error carries no code.
    EXPECT_EQ(nested_text, "Exception: outer\nException: inner\nCode: 0x00000057 (87)");

    struct row {
        std::function<std::string()> describe;
        std::string expected;
    };
    // Each part appears only if there is something to show: an empty message drops the
    // "Exception:" line, an exception without a code drops the "Code:" line, and lacking both
    // gives an empty string. The code is printed in hexadecimal and as a signed number, so
    // 0xc0000005 reads -1073741819.
    const row rows[] = {
        {[&] { return logger->describe_exception(zel::exceptions::error(5, "x")); },
         "Exception: x\nCode: 0x00000005 (5)"},
        {[&] { return logger->describe_exception(std::runtime_error("y")); }, "Exception: y"},
        {[&] { return logger->describe_exception(zel::exceptions::error(5, "")); }, "Code: 0x00000005 (5)"},
        {[&] { return logger->describe_exception(zel::exceptions::fatal()); },
         "Exception: Singleton already destroyed\nCode: 0xc0000005 (-1073741819)"},
        {[&] { return logger->describe_exception(zel::exceptions::error("no code")); }, "Exception: no code"},
        {[&] { return logger->describe_exception(std::runtime_error("")); }, ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.describe(), r.expected);
    }
}

TEST_F(logger_test, write_with_exception_puts_the_description_after_the_message) {
    ASSERT_TRUE(open());
    // With an empty message the description stands alone, without a blank line in front.
    log_printf_with_exception(logger.get(), level::error, test_tag, zel::exceptions::error(5, "x"), "%s", "");
    log_printf_with_exception(logger.get(), level::error, test_tag, std::runtime_error("y"), "while %ls", L"loading");
    EXPECT_EQ(file_messages(), (std::vector<std::string>{"Exception: x\nCode: 0x00000005 (5)",
                                                         "while loading\nException: y"}));
}

TEST_F(logger_test, recent_records_keep_the_newest_and_need_a_file) {
    // Keeps at most three records, from level debug upwards.
    logger->set_recent_records(level::debug, 3);
    for (int i = 0; i < 5; ++i) {
        log_printf(logger.get(), level::info, test_tag, "before %d", i);
    }
    EXPECT_TRUE(logger->get_recent_records().empty()) << "no file, no recent records";

    ASSERT_TRUE(open());
    for (int i = 0; i < 5; ++i) {
        log_printf(logger.get(), level::warning, test_tag, "record %d", i);
    }
    // Five records into room for three leaves numbers 2, 3 and 4, oldest first, hence the i + 2
    // below. The columns are time, level, tag, process, thread and message.
    const std::vector<zel::log::recent_record_row> rows = logger->get_recent_records();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(std::regex_match(rows[i][0], std::wregex(LR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
        EXPECT_EQ(rows[i][1], L"warning");
        EXPECT_EQ(rows[i][2], L"logger_test");
        EXPECT_EQ(rows[i][3], std::to_wstring(GetCurrentProcessId()));
        EXPECT_EQ(rows[i][4], std::to_wstring(GetCurrentThreadId()));
        EXPECT_EQ(rows[i][5], L"record " + std::to_wstring(i + 2));
    }
}

TEST_F(logger_test, failed_open_is_reported_and_keeps_the_previous_file) {
    ASSERT_TRUE(open());
    struct row {
        const wchar_t* path;
        int64_t size_limit;
        level threshold;
    };
    // The rows hold raw pointers into these strings, so both must outlive the loop.
    const std::wstring other = folder.file(L"other.log");
    const std::wstring no_folder = folder.file(L"missing\\y.log");
    // One row per cause of failure: negative size limit, null path, level::off as threshold, and a
    // folder that does not exist.
    const row rows[] = {
        {other.c_str(), -1, level::info},
        {nullptr, 100, level::info},
        {other.c_str(), 100, level::off},
        {no_folder.c_str(), 100, level::info},
    };
    for (const row& r : rows) {
        const size_t reports = debugger.texts().size();
        EXPECT_FALSE(logger->open_log_file(r.path, r.size_limit, r.threshold));
        // Exactly one more text than before, so a failed open is neither silent nor reported
        // twice.
        EXPECT_EQ(debugger.texts().size(), reports + 1) << "reported to the debugger";
    }
    // An info record stays below the debugger threshold and must land in the file opened first,
    // which shows that the failed opens did not close or replace it.
    log_printf(logger.get(), level::info, test_tag, "still here");
    EXPECT_EQ(file_messages(), std::vector<std::string>{"still here"});
    // The two refused calls naming this path must not have created the file either.
    EXPECT_FALSE(zel::test_support::file_exists(other));
}

TEST_F(logger_test, stream_sink_takes_lines_from_its_threshold) {
    const std::wstring stream_path = folder.file(L"stream.txt");
    // Binary mode keeps the C runtime from turning LF into CR LF, so the bytes read back are those
    // the logger wrote.
    FILE* stream = _wfopen(stream_path.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    logger->set_stream(stream, level::notice);
    log_printf(logger.get(), level::info, test_tag, "not in the stream");
    log_printf(logger.get(), level::notice, test_tag, "a\nb");
    // Detach the stream before fclose, or the next record would go to a closed FILE. The test
    // closes the stream itself.
    logger->set_stream(nullptr, level::info);
    log_printf(logger.get(), level::fatal, test_tag, "stream removed");
    std::fclose(stream);

    const std::string written = read_shared(stream_path);
    EXPECT_EQ(written.find("not in the stream"), std::string::npos);
    const size_t start = written.find("] a\n");
    ASSERT_NE(start, std::string::npos) << written;
    // Compares up to the end of the file, so a late "stream removed" would fail here as well.
    // Adding 2 skips the "] " that ends the header.
    EXPECT_EQ(written.substr(start + 2), "a\n" + std::string(64, ' ') + "b\n") << "LF line ends, indented";
}

TEST_F(logger_test, writer_thread_writes_every_record_in_order_before_destruction_ends) {
    ASSERT_TRUE(open());
    logger->set_debugger_threshold(level::off);
    logger->start_writer_thread();
    // A logger can have only one writer thread; the second start throws and leaves the first one
    // working.
    EXPECT_EQ(error_code_of([&] { logger->start_writer_thread(); }), ERROR_INVALID_PARAMETER);
    for (int i = 0; i < 200; ++i) {
        log_printf(logger.get(), level::info, test_tag, "threaded %d", i);
    }
    logger.reset(); // wakes the writer with the stop flag and joins it once the queue is empty
    const std::vector<std::string> messages = file_messages();
    ASSERT_EQ(messages.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(messages[i], "threaded " + std::to_string(i));
    }
}

TEST_F(logger_test, writer_thread_takes_debugger_output_too) {
    logger->start_writer_thread();
    log_printf(logger.get(), level::error, test_tag, "from the writer");
    // The debugger text may be produced after the call has returned. Destroying the logger waits
    // for the writer, so the count below is final.
    logger.reset();
    ASSERT_EQ(debugger.texts().size(), 1u);
    EXPECT_EQ(message_of(debugger.texts()[0]), "from the writer\n");
}

TEST_F(logger_test, wide_writes_and_lines_end_up_as_utf8_records) {
    ASSERT_TRUE(open());
    // In a wide format %s takes a wide string; the record stores the text as UTF-8.
    zel::log::log_printf_at(logger.get(), level::info, test_tag, L"%s=%d", L"\u00fc", 5);
    logger->make_line(level::info, test_tag) << "streamed " << std::string("text");
    {
        // The inner blocks matter: a line writes its record when it is destroyed, so each block
        // yields one record, in this order.
        zel::log::log_line line = logger->make_line(level::info, test_tag);
        line << "a";
        line.set_detail("b");
    }
    {
        zel::log::log_line line = logger->make_line(level::info, test_tag);
        // Detail without any text becomes the whole message, with no line break before it.
        line.set_detail("b");
    }
    {
        // Declared before the line, so it is destroyed after it. The line is given only a pointer
        // and writes its record on destruction.
        const std::runtime_error failure("boom");
        zel::log::log_line line = logger->make_line(level::error, test_tag);
        // Set before the text, yet the description still comes after "context": position in the
        // record does not depend on call order.
        line.set_exception(&failure);
        line << "context";
    }
    // A line without a logger accepts text and a flush and produces nothing, so the list below has
    // five entries.
    zel::log::log_line unbound;
    unbound << "nothing";
    unbound.flush();
    EXPECT_EQ(file_messages(), (std::vector<std::string>{"\xC3\xBC=5", "streamed text", "a\nb", "b",
                                                         "context\nException: boom"}));
}

TEST_F(logger_test, file_lines_end_in_cr_lf_with_indented_continuations) {
    ASSERT_TRUE(open());
    log_printf(logger.get(), level::info, test_tag, "a\nb");
    const std::string bytes = read_shared(log_path());
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const size_t header_end = bytes.find("] a\r\n");
    // The file begins with a 3-byte UTF-8 mark. The header's last two characters are "] ", so the
    // bracket is at offset 3 + 64 - 2 = 65.
    ASSERT_EQ(header_end, 3u + 64 - 2) << "a 64-character header right after the mark";
    EXPECT_EQ(bytes.substr(header_end + 2), "a\r\n" + std::string(64, ' ') + "b\r\n");
}

TEST_F(logger_test, cr_lf_in_messages_never_doubles_in_the_file) {
    ASSERT_TRUE(open());
    // CR LF inside the message counts as one line break. The LF at the end opens another line,
    // which holds only the padding.
    log_printf(logger.get(), level::info, test_tag, "one\r\ntwo\n");
    const std::string bytes = read_shared(log_path());
    EXPECT_EQ(bytes.find("\r\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("one\r\n" + std::string(64, ' ') + "two\r\n" + std::string(64, ' ') + "\r\n"),
              std::string::npos);
}

} // namespace
