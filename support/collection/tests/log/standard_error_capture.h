// standard_error_capture.h: what the process writes to standard error while it lives, for tests
// of the lines that say the tool's log or package folder is lost. Every notice may be told again
// while it lives.
//
//   const collection_test::standard_error_capture error;
//   support_log("lost");
//   EXPECT_NE(error.text().find("support.log"), std::string::npos);
#pragma once
#include "support/collection/log/standard_error_notice.h"

#include "framework/core/handles/handle.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace collection_test {

class standard_error_capture {
public:
    standard_error_capture() : saved_(GetStdHandle(STD_ERROR_HANDLE)) {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16));
        read_.reset(read);
        write_.reset(write);
        SetStdHandle(STD_ERROR_HANDLE, write);
        zel::support_fwk::detail::forget_told_notices();
    }
    ~standard_error_capture() {
        SetStdHandle(STD_ERROR_HANDLE, saved_);
        zel::support_fwk::detail::forget_told_notices();
    }
    standard_error_capture(const standard_error_capture&) = delete;
    standard_error_capture& operator=(const standard_error_capture&) = delete;

    // Everything written so far.
    std::string text() const {
        DWORD available = 0;
        std::string bytes;
        if (PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &available, nullptr) && available != 0) {
            bytes.resize(available);
            DWORD read = 0;
            ReadFile(read_.get(), bytes.data(), available, &read, nullptr);
            bytes.resize(read);
        }
        return bytes;
    }

private:
    HANDLE saved_;
    zel::win::unique_handle read_;
    zel::win::unique_handle write_;
};

} // namespace collection_test
