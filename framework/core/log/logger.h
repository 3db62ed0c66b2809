// logger.h: zel::log::Logger, the framework's logger object.
//
// Sinks and their default thresholds: the debugger (OutputDebugStringA) from error, an
// optional C stream from info, the log file from info (flushing each write from 9, i.e. never)
// and the recent-records list from 9 (off). Until a file is opened, records wait in a bounded
// lock-free queue; the first record written after the open drains it into the file, oldest
// first (only the newest 1,024 are kept). An optional writer thread takes all sink output off
// the logging threads. Always owned by a std::shared_ptr; the log module hands them out.
//
//   auto logger = std::make_shared<zel::log::Logger>();
//   logger->open_log_file(L"C:\\logs\\x.log", 0x400000, zel::log::level::info);
//   zel::log::log_printf(logger.get(), zel::log::level::info, tag, "started");
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/log/log_file.h"
#include "framework/core/log/log_record_queue.h"
#include "framework/core/log/logger_interface.h"

#include <atomic>
#include <deque>
#include <memory>

namespace zel::log {

class Logger : public mi::Exportable<ILogger>, public std::enable_shared_from_this<Logger> {
public:
    Logger();
    ~Logger() override;

    // ILogger
    log_line make_line(level record_level, const tag& record_tag) override;
    void write_with_exception_w(level record_level, const tag& record_tag, const std::exception& e,
                                const wchar_t* format, va_list arguments) override;
    void write_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                              const char* format, va_list arguments) override;
    void write_w(level record_level, const tag& record_tag, const wchar_t* format, va_list arguments) override;
    void write(level record_level, const tag& record_tag, const char* format, va_list arguments) override;
    std::string describe_exception(const std::exception& e) override;
    void set_recent_records(level threshold, uint32_t limit) override;
    void set_debugger_threshold(level threshold) override;
    level get_file_threshold() override;
    void set_file_threshold(level threshold) override;
    void set_flush_threshold(level threshold) override;
    bool open_log_file(const wchar_t* path, int64_t size_limit, level threshold) override;
    void set_stream(FILE* stream, level threshold) override;
    std::vector<recent_record_row> get_recent_records() override;
    void start_writer_thread() override;

protected:
    // Sends one finished message (UTF-8, before the context prefix) to the sinks as a record;
    // a message that cannot be written is lost. Every write operation ends here or in
    // write_message_with_exception, so a subclass that changes messages overrides these two.
    virtual void write_message(level record_level, const tag& record_tag, const std::string& message) noexcept;

    // The message followed by the exception's description (describe_exception), as one record.
    virtual void write_message_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                              const std::string& message) noexcept;

private:
    struct writer_state;

    // True when no sink would take a record of this level (the recent-records list aside).
    bool below_all_thresholds(level record_level) const noexcept;
    // The common path of the four write operations: unless no sink takes the level, formats
    // the message and writes it (with e's description when e is not null); never throws.
    template <class Char>
    void write_formatted(level record_level, const tag& record_tag, const std::exception* e, const Char* format,
                         va_list arguments) noexcept;
    void send(const record& r, unsigned sinks);
    void send_to_debugger_and_stream(const record& r);
    void send_to_file(const record& r);
    void remember(const record& r);
    void push(std::unique_ptr<record> r) noexcept;
    void drain_queue_to_file() noexcept;
    void writer_loop(writer_state& state) noexcept;
    static void wake_writer(writer_state& state, bool stop);

    detail::record_queue queue_;
    threading::critical_section recent_lock_;
    std::deque<record> recent_;
    std::atomic<level> recent_threshold_{level::off};
    std::atomic<uint32_t> recent_limit_{unlimited_recent_records};
    std::atomic<level> debugger_threshold_{level::error};
    std::atomic<FILE*> stream_{nullptr};
    std::atomic<level> stream_threshold_{level::info};
    detail::log_file file_;
    std::atomic<level> file_threshold_{level::info};
    std::atomic<level> flush_threshold_{level::off};
    std::atomic<bool> writer_started_{false};
    std::unique_ptr<writer_state> writer_;
    std::atomic<writer_state*> active_writer_{nullptr};
};

} // namespace zel::log
