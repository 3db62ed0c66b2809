// logger_interface.h: zel::log::ILogger, the interface every component logs through.
//
// A logger has four sinks with their own level thresholds: the debugger, an optional C stream,
// a log file and an in-memory list of recent records. The write operations take printf-style
// formats (Microsoft dialect; wide arguments end up as UTF-8) and never throw: a record that
// cannot be written is lost, never the caller. Loggers are exported objects, always held by
// std::shared_ptr. Most callers use the client functions of log_client.h instead.
//
//   zel::log::log_printf(logger, zel::log::level::info, tag, "%d files in %ls", count, folder);
//   logger->make_line(zel::log::level::error, tag) << "lost " << name;
#pragma once
#include "framework/core/log/log_level.h"
#include "framework/core/log/log_tag.h"
#include "framework/core/modules/module_bases.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace zel::log {

class log_line;

// One recent record as text: UTC time "YYYY-MM-DD hh:mm:ss.mmm", level name, tag, process id,
// thread id, text.
using recent_record_row = std::array<std::wstring, 6>;

inline constexpr uint32_t unlimited_recent_records = 0xFFFFFFFF;

class ILogger : public virtual mi::IExportable {
public:
    // A streaming record bound to this logger (log_line.h).
    virtual log_line make_line(level record_level, const tag& record_tag) = 0;

    virtual void write_with_exception_w(level record_level, const tag& record_tag, const std::exception& e,
                                        const wchar_t* format, va_list arguments) = 0;
    virtual void write_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                      const char* format, va_list arguments) = 0;
    virtual void write_w(level record_level, const tag& record_tag, const wchar_t* format, va_list arguments) = 0;
    virtual void write(level record_level, const tag& record_tag, const char* format, va_list arguments) = 0;

    // "Exception: <what>", its code and the descriptions of nested exceptions, one per line.
    virtual std::string describe_exception(const std::exception& e) = 0;

    // Thresholds are 0..9 (9: the sink takes nothing); other values throw
    // zel::exceptions::error 87 and keep the old value.
    virtual void set_recent_records(level threshold, uint32_t limit) = 0;
    virtual void set_debugger_threshold(level threshold) = 0;
    virtual level get_file_threshold() = 0;
    // 0..8 only.
    virtual void set_file_threshold(level threshold) = 0;
    virtual void set_flush_threshold(level threshold) = 0;

    // Opens or creates the log file; false (with a report to the debugger) when that fails,
    // in which case the previous file stays in use. Threshold 0..8, size limit >= 0.
    virtual bool open_log_file(const wchar_t* path, int64_t size_limit, level threshold) = 0;

    // The caller keeps the stream open while the logger may use it; null removes it.
    virtual void set_stream(FILE* stream, level threshold) = 0;

    virtual std::vector<recent_record_row> get_recent_records() = 0;

    // Moves all sink output to a thread of its own; a second call throws
    // zel::exceptions::error 87.
    virtual void start_writer_thread() = 0;
};

} // namespace zel::log
