// The log module and the client functions: loggers handed out, exception levels, the empty
// logger, component loggers, and the teardown at exit (in a child process).
#include "framework/core/lifetime/at_exit.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"
#include "framework/core/log/log_module.h"
#include "framework/core/log/log_printf.h"
#include "framework/core/log/logging_base.h"
#include "framework/core/log/private_logger.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zel::log::level;
using zel::test_support::log_lines;
using zel::test_support::message_of;

// Drives the process-wide log module and the free client functions, and judges them by the text
// that reaches a captured debugger, a log file or a logger's recent records. The default logger is
// one object shared by the whole process, so a test that needs other settings builds its own.
// Tearing the module down would change that shared state for later tests, so it happens in a child
// process. The child writes through the client functions, runs the exit actions and reports what
// is left; the parent then compares the report and the log file.
const zel::log::tag test_tag = zel::log::make_tag("module_test");

TEST(log_module, hands_out_new_loggers_and_one_default_logger) {
    const std::shared_ptr<zel::log::detail::ILogModule> module = zel::log::detail::log_module_interface::get();
    const std::shared_ptr<zel::log::ILogger> first = module->create_logger();
    const std::shared_ptr<zel::log::ILogger> second = module->create_logger();
    EXPECT_NE(first, second);
    EXPECT_NE(first, module->default_logger());
    EXPECT_EQ(module->default_logger(), module->default_logger());
    // Both client accessors must lead to the very object the module holds, not to a second default
    // logger.
    EXPECT_EQ(zel::log::get_default_logger(), module->default_logger());
    EXPECT_EQ(zel::log::logger_from_module(), module->default_logger());
    // The casts tell the two kinds apart: the private factory call must yield a PrivateLogger, the
    // ordinary one must not.
    EXPECT_NE(std::dynamic_pointer_cast<zel::log::PrivateLogger>(module->create_private_logger()), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<zel::log::PrivateLogger>(first), nullptr);
}

TEST(log_module, default_logger_starts_with_the_logger_defaults) {
    const zel::test_support::debugger_capture debugger;
    const std::shared_ptr<zel::log::ILogger> logger = zel::log::get_default_logger();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->get_file_threshold(), level::info);
    // Four writes give three texts. WriteException takes the level from the exception,
    // write_exception_line logs even a fatal exception as error, and the info line falls below the
    // debugger threshold.
    zel::log::WriteException(test_tag, zel::exceptions::fatal(87, "bad argument"));
    zel::log::WriteException(test_tag, zel::exceptions::error(5, "denied"));
    zel::log::write_exception_line(test_tag, zel::exceptions::fatal(87, "always error"));
    zel::log::write_text_line(test_tag, L"info stays below the debugger threshold");
    const std::vector<std::string> texts = debugger.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("] [fatal  ] [module_test] "), std::string::npos) << texts[0];
    // Continuation lines are padded with 64 blanks, the width of the header in front of the
    // message, so the code stands under the text.
    EXPECT_EQ(message_of(texts[0]), "Exception: bad argument\n" + std::string(64, ' ') + "Code: 0x00000057 (87)\n");
    EXPECT_NE(texts[1].find("] [error  ] [module_test] "), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("] [error  ] [module_test] "), std::string::npos) << texts[2];
}

// Of the three types tried, fatal alone is logged as fatal; the zel error type and a plain
// standard exception both come out as error.
TEST(log_module, write_exception_levels_follow_the_exception_type) {
    struct row {
        std::function<void(zel::log::ILogger*)> write;
        const wchar_t* expected_level;
    };
    const row rows[] = {
        {[](zel::log::ILogger* l) { zel::log::WriteExceptionf(l, test_tag, zel::exceptions::fatal(), "%d", 1); },
         L"fatal"},
        {[](zel::log::ILogger* l) { zel::log::WriteExceptionf(l, test_tag, zel::exceptions::error(5), "%d", 2); },
         L"error"},
        {[](zel::log::ILogger* l) { zel::log::WriteExceptionf(l, test_tag, std::runtime_error("x"), "%d", 3); },
         L"error"},
    };
    for (const row& r : rows) {
        auto logger = std::make_shared<zel::log::Logger>();
        // Recent records are collected only while a log file is open, so each row needs this
        // setting and the file opened below. A new logger per row keeps the expected count at one.
        logger->set_recent_records(level::debug, zel::log::unlimited_recent_records);
        zel::test_support::temp_folder folder;
        ASSERT_TRUE(logger->open_log_file(folder.file(L"x.log").c_str(), 0x400000, level::debug));
        logger->set_debugger_threshold(level::off);
        r.write(logger.get());
        const std::vector<zel::log::recent_record_row> rows = logger->get_recent_records();
        ASSERT_EQ(rows.size(), 1u);
        // Column 1 of a recent record is the level name.
        EXPECT_EQ(rows[0][1], r.expected_level);
    }
    // A null logger is accepted and the call does nothing; reaching the end of the test is the
    // check.
    zel::log::WriteExceptionf(nullptr, test_tag, std::runtime_error("x"), "%s", "no logger, no record");
}

TEST(log_module, empty_logger_discards_everything) {
    const std::shared_ptr<zel::log::ILogger> empty = zel::log::logging_base::empty_logger::instance();
    EXPECT_EQ(empty, zel::log::logging_base::empty_logger::instance()) << "one per process";
    EXPECT_EQ(empty->get_file_threshold(), level::off);
    EXPECT_EQ(empty->describe_exception(std::runtime_error("x")), "");
    EXPECT_TRUE(empty->get_recent_records().empty());
    zel::test_support::temp_folder folder;
    // The refused open must also leave no file behind, hence the look at the folder's names.
    EXPECT_FALSE(empty->open_log_file(folder.file(L"x.log").c_str(), 100, level::info));
    EXPECT_TRUE(folder.names().empty());
    empty->start_writer_thread();
    // On a Logger a second start throws ERROR_INVALID_PARAMETER; the empty logger has to accept
    // repeated starts quietly.
    empty->start_writer_thread();
    const zel::test_support::debugger_capture debugger;
    zel::log::log_printf(empty.get(), level::fatal, test_tag, "dropped");
    empty->make_line(level::fatal, test_tag) << "dropped";
    EXPECT_TRUE(debugger.texts().empty());
}

// Inherits privately, so outside code cannot reach log() and logger() through a component; the two
// public methods pass on what the test needs.
class component : zel::log::logging_base {
public:
    component() : logging_base(zel::log::make_tag("net_diag")) {}
    // The temporary line lives until the end of the statement, so both pieces arrive as one
    // record, "component says".
    void report() const { log(level::error) << "component " << "says"; }
    const std::shared_ptr<zel::log::ILogger>& my_logger() const { return logger(); }
};

TEST(log_module, logging_base_logs_under_its_tag_through_the_default_logger) {
    const zel::test_support::debugger_capture debugger;
    const component c;
    EXPECT_EQ(c.my_logger(), zel::log::get_default_logger());
    c.report();
    zel::log::make_log_line(level::error, test_tag) << "made";
    const std::vector<std::string> texts = debugger.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("] [error  ] [net_diag   ] "), std::string::npos) << texts[0];
    EXPECT_EQ(message_of(texts[0]), "component says\n");
    EXPECT_EQ(message_of(texts[1]), "made\n");
}

// Child side of the teardown test: client calls with a file open on the default logger, then
// the at-exit actions of the module instances, then client calls again.
TEST(log_module_child, client_calls_and_teardown) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    // In an ordinary run there is no report path, and the test skips itself before it can tear
    // down the module other tests use.
    if (!report) {
        GTEST_SKIP() << "runs only as a child of log_module.teardown_says_goodbye_and_leaves_the_empty_logger";
    }
    {
        // The block releases this reference before the teardown, so the test itself does not keep
        // the default logger alive.
        const std::shared_ptr<zel::log::ILogger> logger = zel::log::get_default_logger();
        ASSERT_NE(logger, nullptr);
        ASSERT_TRUE(logger->open_log_file((*report + L".log").c_str(), 0x400000, level::debug));
    }
    zel::log::write_text_line(test_tag, L"text \u00e9");
    zel::log::write_error_line(test_tag, L"problem");
    zel::log::WriteException(test_tag, zel::exceptions::fatal(87, "bad"));
    zel::log::make_log_line(level::notice, test_tag) << "streamed";

    // Runs the exit actions in the middle of the test, so that the lines after it can observe the
    // state they leave. The two closing lines of the module reach the log during this call.
    zel::lifetime::run_at_exit_actions(zel::mi::module_import_priority + 1);

    std::string seen = zel::log::get_default_logger() ? "logger" : "no logger";
    // After the teardown get_default_logger() returns null, while logger_from_module() still
    // returns an object that can be called. Its file threshold is level::off, reported as 9.
    seen += "|" + std::to_string(static_cast<int>(zel::log::logger_from_module()->get_file_threshold()));
    zel::log::write_text_line(test_tag, L"after teardown");
    zel::log::WriteException(test_tag, zel::exceptions::fatal(87, "after teardown"));
    zel::log::make_log_line(level::error, test_tag) << "after teardown";
    // Written last, so a child that stops earlier leaves no matching report for the parent.
    ASSERT_TRUE(zel::test_support::write_file(*report, seen));
}

TEST(log_module, teardown_says_goodbye_and_leaves_the_empty_logger) {
    zel::test_support::temp_test_file report(L"log_module_teardown_report.txt");
    // This name must stay equal to the report's name plus ".log", because the child derives its
    // log path that way.
    zel::test_support::temp_test_file log(L"log_module_teardown_report.txt.log");
    const auto child = zel::test_support::run_child_test(L"log_module_child.client_calls_and_teardown", report.path());
    EXPECT_EQ(child.exit_code, 0u) << child.output;
    EXPECT_EQ(report.read(), "no logger|9");

    const std::vector<std::string> lines = log_lines(zel::test_support::read_shared(log.path()));
    const std::string indent(64, ' ');
    // An empty first part marks a continuation line, which has no header and is compared whole.
    // The exception takes two lines, so four client writes and two closing lines make seven.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"[info   ] [module_test]", "text \xC3\xA9"},
        {"[error  ] [module_test]", "problem"},
        {"[fatal  ] [module_test]", "Exception: bad"},
        {"", indent + "Code: 0x00000057 (87)"},
        {"[notice ] [module_test]", "streamed"},
        {"[info   ] [log_module ]", "LogModule is going to be destroyed."},
        {"[info   ] [log_module ]", std::string(117, '=')},
    };
    // The exact count also proves that none of the "after teardown" writes reached the file.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (expected[i].first.empty()) {
            EXPECT_EQ(lines[i], expected[i].second);
            continue;
        }
        EXPECT_NE(lines[i].find(expected[i].first), std::string::npos) << lines[i];
        EXPECT_EQ(message_of(lines[i]), expected[i].second);
    }
}

} // namespace
