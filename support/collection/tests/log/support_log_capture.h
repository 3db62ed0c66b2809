// support_log_capture.h: sends "support.log" to a fresh folder while it lives, for tests that
// check which failures leave a line.
//
//   const collection_test::support_log_capture log;
//   run_the_job();
//   EXPECT_NE(log.text().find("failed [error: 13]"), std::string::npos) << log.text();
#pragma once
#include "support/collection/log/support_log.h"

#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <string>

namespace collection_test {

class support_log_capture {
public:
    support_log_capture() { zel::support_fwk::set_support_log_folder(folder_.path()); }
    ~support_log_capture() { zel::support_fwk::set_support_log_folder(L""); }
    support_log_capture(const support_log_capture&) = delete;
    support_log_capture& operator=(const support_log_capture&) = delete;

    // Everything logged so far (empty before the first line).
    std::string text() const { return zel::test_support::read_shared(folder_.file(L"support.log")); }

private:
    zel::test_support::temp_folder folder_;
};

} // namespace collection_test
