// support_log_concurrency_test.cpp: lines written by many threads at once, while a reader holds
// the log open, are all kept.
#include "support/collection/log/support_log.h"

#include "framework/core/handles/handle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

TEST(SupportLogConcurrencyTest, EveryLineOfManyThreadsArrives) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"caseloom_log_threads_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\support.log";
    DeleteFileW(path.c_str());
    zel::support_fwk::set_support_log_folder(folder);
    support_log("first line");
    // A viewer that keeps the file open for reading and writing must not cost lines.
    const zel::win::unique_handle viewer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(viewer);

    constexpr int threads = 8;
    constexpr int lines_per_thread = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < lines_per_thread; ++i) {
                support_log("thread %d line %d", t, i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    zel::support_fwk::set_support_log_folder(L"");

    std::string content(GetFileSize(viewer.get(), nullptr), '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(viewer.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr));
    std::set<std::string> messages;
    size_t lines = 0;
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        ++lines;
        const std::string line = content.substr(start, end - start);
        messages.insert(line.substr(line.find('\t') + 1));
    }
    EXPECT_EQ(lines, 1u + threads * lines_per_thread);
    EXPECT_EQ(messages.size(), 1u + threads * lines_per_thread);
    EXPECT_TRUE(messages.count("thread 7 line 149"));
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
