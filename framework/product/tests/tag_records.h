// tag_records.h: the records of one log tag that the default logger keeps from now on, written by
// the calling thread, for tests of what the product code logs.
//
// Records reach the recent list as they are written to the log file, so the default logger gets
// one in the temporary folder (one per test process; those earlier processes left are removed).
//
//   const zel::test_support::tag_records records(L"rigwell");
//   do_something();
//   EXPECT_EQ(records.lines(), std::vector<std::wstring>{L"warning text"});
#pragma once
#include "framework/core/log/log_client.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zel::test_support {

class tag_records {
public:
    // The tag as the records show it (cut to its first 11 characters).
    explicit tag_records(std::wstring tag);

    // Each record with its time, level, tag, thread and text.
    std::vector<log::recent_record_row> rows() const;
    // Each record as "<level> <text>".
    std::vector<std::wstring> lines() const;

private:
    std::shared_ptr<log::ILogger> logger_;
    std::wstring tag_;
    std::size_t start_;
};

} // namespace zel::test_support
