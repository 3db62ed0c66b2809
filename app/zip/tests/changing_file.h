// changing_file.h: a file that another program changes while the package reads it, as a
// product's log is written, truncated and appended to. Each change is made through a handle of
// its own, shared as log writers share their files, and returns false when it failed.
//
//   ASSERT_TRUE(zel::zip::test_support::rewrite_in_place(path, std::string(4096, 'B'), 1));
#pragma once
#include <string>

namespace zel::zip::test_support {

// Sets the file's last-write time to a moment of its own for each `time` (a day apart): a file
// system's clock ticks in steps of milliseconds, and a test's writes often fall into one step,
// where a real program's rarely do.
bool stamp_last_write(const std::wstring& path, int time);

// Truncates the file in place and writes `content` into it, last written at `time`.
bool rewrite_in_place(const std::wstring& path, const std::string& content, int time);

// Appends `content` to the file.
bool append_to(const std::wstring& path, const std::string& content);

} // namespace zel::zip::test_support
