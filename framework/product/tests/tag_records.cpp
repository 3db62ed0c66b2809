// tag_records.cpp: the records of one log tag (see tag_records.h).
#include "framework/product/tests/tag_records.h"

#include "framework/core/files/directory_walk.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zel::test_support {

namespace {

// Leftover logs are deleted before the new one is opened, and a failed delete is ignored. The
// process id in the name keeps test processes running side by side out of each other's file.
bool open_log_file(log::ILogger& logger) {
    const std::wstring folder = temp_path();
    for (const std::wstring& left : files::list_directory(folder, L"product_tests_records_*.log", false, true)) {
        DeleteFileW(left.c_str());
    }
    const std::wstring path = folder + L"product_tests_records_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    return logger.open_log_file(path.c_str(), 0x400000, log::level::debug);
}

} // namespace

tag_records::tag_records(std::wstring tag) : logger_(log::get_default_logger()), tag_(std::move(tag)) {
    EXPECT_NE(logger_, nullptr);
    // The static opens the file once per process; later objects reuse the result.
    static const bool opened = open_log_file(*logger_);
    EXPECT_TRUE(opened);
    // The limit is lifted before the size is taken, because start_ is an index into the list and
    // would point wrong if old records were dropped.
    logger_->set_recent_records(log::level::debug, log::unlimited_recent_records);
    start_ = logger_->get_recent_records().size();
}

std::vector<log::recent_record_row> tag_records::rows() const {
    std::vector<log::recent_record_row> found;
    const std::vector<log::recent_record_row> all = logger_->get_recent_records();
    for (std::size_t index = start_; index < all.size(); ++index) {
        // The thread compared is the one calling rows(), so call it from the thread that did the
        // logging.
        if (all[index][2] == tag_ && all[index][4] == std::to_wstring(GetCurrentThreadId())) {
            found.push_back(all[index]);
        }
    }
    return found;
}

std::vector<std::wstring> tag_records::lines() const {
    std::vector<std::wstring> found;
    for (const log::recent_record_row& row : rows()) {
        found.push_back(row[1] + L" " + row[5]);
    }
    return found;
}

} // namespace zel::test_support
