// log_capture.cpp: capturing the default logger's lines (see log_capture.h).
#include "log_capture.h"

#include "framework/core/log/log_client.h"

#include <cwchar>

#include <windows.h>

namespace zel::test_support {

namespace {

std::wstring fresh_path() {
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder) + L"tasks_log_capture_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

} // namespace

// Members initialise in declaration order, so path_ is ready before the open reads it. Binary mode
// stops newline translation, which keeps the ftell offset in text() equal to the byte count.
log_capture::log_capture() : path_(fresh_path()), stream_(_wfopen(path_.c_str(), L"w+b")) {
    if (const auto logger = log::get_default_logger(); logger && stream_ != nullptr) {
        logger->set_stream(stream_, log::level::debug);
    }
}

log_capture::~log_capture() {
    // The logger must drop the stream before fclose, or a later log line would write through a
    // dead FILE pointer.
    if (const auto logger = log::get_default_logger()) {
        logger->set_stream(nullptr, log::level::debug);
    }
    if (stream_ != nullptr) {
        std::fclose(stream_);
    }
    DeleteFileW(path_.c_str());
}

std::string log_capture::text() const {
    if (stream_ == nullptr) {
        return {};
    }
    std::fflush(stream_);
    const long end = std::ftell(stream_);
    std::string bytes(static_cast<size_t>(end > 0 ? end : 0), '\0');
    std::rewind(stream_);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), stream_);
    bytes.resize(read);
    // Going back to the end makes the next log line append, and C requires a reposition between
    // reading and writing an update stream.
    std::fseek(stream_, 0, SEEK_END);
    return bytes;
}

} // namespace zel::test_support
