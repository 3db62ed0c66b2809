// logging_base.h: a logger member for components, and the empty logger.
//
// A component class derives from logging_base to log under its own tag through the default
// logger (or through the empty logger, which discards everything, when no log module can be
// had). The empty logger exists once per process, is created on first use, owns nothing and is
// never destroyed: pointers to it are non-owning and stay valid until the process is gone.
//
//   class ping_runner : zel::log::logging_base {
//   public:
//       ping_runner() : logging_base(zel::log::make_tag("net_diag")) {}
//       void run() { log(zel::log::level::info) << "ping started"; }
//   };
#pragma once
#include "framework/core/log/log_line.h"
#include "framework/core/log/logger_interface.h"

#include <memory>

namespace zel::log {

class logging_base {
public:
    class empty_logger;

protected:
    explicit logging_base(const tag& component_tag);

    const std::shared_ptr<ILogger>& logger() const noexcept { return logger_; }
    const tag& component_tag() const noexcept { return tag_; }
    // A streaming record of this component.
    log_line log(level record_level) const;

private:
    std::shared_ptr<ILogger> logger_;
    tag tag_;
};

// Discards every record: the logger used when no log module is available.
class logging_base::empty_logger final : public ILogger {
public:
    // The process's instance, as a non-owning shared pointer.
    static std::shared_ptr<ILogger> instance();

    // ILogger: make_line gives a line bound to no logger; writes, setters and
    // start_writer_thread do nothing; open_log_file opens nothing (false);
    // describe_exception is empty; the file threshold is 9; there are no recent records.
    log_line make_line(level record_level, const tag& record_tag) override;
    void write_with_exception_w(level, const tag&, const std::exception&, const wchar_t*, va_list) override {}
    void write_with_exception(level, const tag&, const std::exception&, const char*, va_list) override {}
    void write_w(level, const tag&, const wchar_t*, va_list) override {}
    void write(level, const tag&, const char*, va_list) override {}
    std::string describe_exception(const std::exception&) override { return {}; }
    void set_recent_records(level, uint32_t) override {}
    void set_debugger_threshold(level) override {}
    level get_file_threshold() override { return level::off; }
    void set_file_threshold(level) override {}
    void set_flush_threshold(level) override {}
    bool open_log_file(const wchar_t*, int64_t, level) override { return false; }
    void set_stream(FILE*, level) override {}
    std::vector<recent_record_row> get_recent_records() override { return {}; }
    void start_writer_thread() override {}
};

} // namespace zel::log
