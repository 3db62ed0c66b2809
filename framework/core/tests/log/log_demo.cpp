// log_demo.cpp: writes a set of framework log files for the outside check in
// check_log_files.py.
//
// Usage: log_demo.exe FOLDER
// The folder may hold "UPPER.LOG" and "plain.txt" without byte-order marks beforehand. Files:
//   early.log    1,500 records logged before the file was opened, then "opened"
//   rotate.log   (+ rotate.log.old) 120 numbered records under a 2,000-byte limit
//   lines.log    multi-line records, CR LF inside messages, wide arguments
//   private.log  scrambled records, one with an exception
//   writer.log   300 records written by the writer thread
//   UPPER.LOG    reopened after its BOM-less content moved to UPPER.LOG.old
// One line per step goes to the standard output; "plain.txt opened: no" tells that a BOM-less
// file whose name does not end in ".log" was refused rather than looped on.
#include "framework/core/exceptions/format.h"
#include "framework/core/log/log_printf.h"
#include "framework/core/log/logger.h"
#include "framework/core/log/private_logger.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using zel::log::level;
using zel::log::log_printf;

constexpr zel::log::tag demo_tag = zel::log::make_tag("log_demo");

std::shared_ptr<zel::log::Logger> quiet_logger(bool scrambling = false) {
    std::shared_ptr<zel::log::Logger> logger = scrambling ? std::make_shared<zel::log::PrivateLogger>()
                                                          : std::make_shared<zel::log::Logger>();
    logger->set_debugger_threshold(level::off);
    return logger;
}

bool open(zel::log::Logger& logger, const std::wstring& path, int64_t size_limit = 0x400000) {
    const bool opened = logger.open_log_file(path.c_str(), size_limit, level::debug);
    std::fputs(zel::format("%ls opened: %s\n", path.c_str(), opened ? "yes" : "no").c_str(), stdout);
    return opened;
}

void early_records(const std::wstring& folder) {
    const auto logger = quiet_logger();
    for (int i = 0; i < 1500; ++i) {
        log_printf(logger.get(), level::info, demo_tag, "early %04d", i);
    }
    open(*logger, folder + L"\\early.log");
    log_printf(logger.get(), level::info, demo_tag, "opened");
}

void rotation(const std::wstring& folder) {
    const auto logger = quiet_logger();
    open(*logger, folder + L"\\rotate.log", 2000);
    for (int i = 0; i < 120; ++i) {
        log_printf(logger.get(), level::notice, zel::log::make_tag("rotation"), "rotation %03d", i);
    }
}

void continuation_lines(const std::wstring& folder) {
    const auto logger = quiet_logger();
    open(*logger, folder + L"\\lines.log");
    log_printf(logger.get(), level::warning, demo_tag, "first\nsecond\nthird");
    log_printf(logger.get(), level::info, demo_tag, "crlf one\r\ncrlf two");
    zel::log::log_printf_at(logger.get(), level::info, demo_tag, L"wide %s and %S", L"\u00e9t\u00e9", "narrow");
    log_printf(logger.get(), level::error, demo_tag, "narrow with %ls", L"\u20ac");
    zel::log::log_printf_with_exception(logger.get(), level::error, demo_tag, std::runtime_error("disk full"), "%s", "saving");
}

void private_records(const std::wstring& folder) {
    const auto logger = quiet_logger(true);
    open(*logger, folder + L"\\private.log");
    for (int i = 0; i < 5; ++i) {
        log_printf(logger.get(), level::info, demo_tag, "private %d: secret \xC3\xA9", i);
    }
    log_printf(logger.get(), level::info, demo_tag, "multi\nline secret");
    zel::log::log_printf_with_exception(logger.get(), level::error, demo_tag, std::runtime_error("hidden failure"), "%s",
                              "private failure");
}

void writer_thread(const std::wstring& folder) {
    const auto logger = quiet_logger();
    open(*logger, folder + L"\\writer.log");
    logger->start_writer_thread();
    for (int i = 0; i < 300; ++i) {
        log_printf(logger.get(), level::info, demo_tag, "threaded %03d", i);
    }
}

void files_without_mark(const std::wstring& folder) {
    const auto logger = quiet_logger();
    if (open(*logger, folder + L"\\UPPER.LOG")) {
        log_printf(logger.get(), level::info, demo_tag, "after the legacy content");
    }
    open(*logger, folder + L"\\plain.txt");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_demo FOLDER\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    early_records(folder);
    rotation(folder);
    continuation_lines(folder);
    private_records(folder);
    writer_thread(folder);
    files_without_mark(folder);
    std::fputs("done\n", stdout);
    return 0;
}
