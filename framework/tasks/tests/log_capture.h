// log_capture.h: the default logger's lines, captured while a test runs.
//
// The default logger gets a stream sink (a temporary file) for all levels while the capture
// lives; text() returns what was written since.
//
//   log_capture log;
//   task->run(true);
//   EXPECT_NE(log.text().find("'copy' task failed."), std::string::npos);
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace zel::test_support {

class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::string text() const;

private:
    std::wstring path_;
    FILE* stream_;
};

} // namespace zel::test_support
