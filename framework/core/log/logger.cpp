// logger.cpp: the framework's logger (see logger.h).
#include "framework/core/log/logger.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/log/log_file_handle.h"
#include "framework/core/log/log_line.h"
#include "framework/core/log/log_line_format.h"
#include "framework/core/log/log_message_format.h"
#include "framework/core/log/log_record.h"
#include "framework/core/text/utf8.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zel::log {

namespace {

// Filters, formats and routes log messages to a debugger, a C stream and a log file. The write
// operations share write_formatted, which drops levels no sink wants and passes the text to
// write_message, where it becomes a record. Without a writer thread the calling thread serves the
// sinks itself and queues the record while no file is open; with one, it only queues the record
// and wakes writer_loop. Thresholds are atomics that may change between calls, while the recent
// records are guarded by recent_lock_.
enum sink : unsigned {
    debugger_sink = 1,
    stream_sink = 2,
    file_sink = 4,
    all_sinks = debugger_sink | stream_sink | file_sink,
};

// Callers pass level::fatal as highest for the file, whose threshold therefore cannot be off; the
// other sinks accept level::off.
void check_threshold(level threshold, level highest) {
    if (threshold < level::debug || threshold > highest) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, "Invalid log threshold");
    }
}

// The UTF-8 message of a write: narrow formats through the log formatter (which converts wide
// arguments), wide formats through the runtime, then to UTF-8.
std::string message_of(const char* format, va_list arguments) {
    return detail::format_message_v(format, arguments);
}

std::string message_of(const wchar_t* format, va_list arguments) {
    return utf16_to_utf8(support::format_wide_v(format, arguments));
}

std::wstring full_path_of(const wchar_t* path) {
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        // On success the returned length excludes the terminating null; when the buffer is too
        // small it is the size needed, null included. A path of 300 characters first returns 301,
        // the buffer grows to 301, and the second call returns 300, which is below 301 and ends
        // the loop.
        const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(result.size()), result.data(), nullptr);
        if (length == 0) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to get the full path of the log file");
        }
        if (length < result.size()) {
            result.resize(length);
            return result;
        }
        result.resize(length);
    }
}

} // namespace

// The mutex guards wake and stop. The flag wake stays set until the writer consumes it, so a
// wake-up sent while the writer is busy is not lost.
struct Logger::writer_state {
    std::mutex mutex;
    std::condition_variable wake_up;
    bool wake = false;
    bool stop = false;
    std::thread thread;
};

Logger::Logger() = default;

// The join waits until the writer has emptied the queue, and must come before the members it uses
// are destroyed.
Logger::~Logger() {
    if (writer_) {
        wake_writer(*writer_, true);
        writer_->thread.join();
    }
}

// Unlike shared_from_this, this yields a null pointer instead of throwing when no shared_ptr owns
// the logger.
log_line Logger::make_line(level record_level, const tag& record_tag) {
    return log_line(weak_from_this().lock(), record_level, record_tag);
}

// The file threshold counts even while no file is open, because such records are queued for a
// later file. The stream threshold counts only when a stream is set.
bool Logger::below_all_thresholds(level record_level) const noexcept {
    if (record_level >= debugger_threshold_.load() || record_level >= file_threshold_.load()) {
        return false;
    }
    return stream_.load() == nullptr || record_level < stream_threshold_.load();
}

template <class Char>
void Logger::write_formatted(level record_level, const tag& record_tag, const std::exception* e, const Char* format,
                             va_list arguments) noexcept {
    // Tested before formatting, so a message nobody wants costs no more than a few atomic loads.
    if (below_all_thresholds(record_level)) {
        return;
    }
    try {
        const std::string message = message_of(format, arguments);
        if (e != nullptr) {
            write_message_with_exception(record_level, record_tag, *e, message);
        } else {
            write_message(record_level, record_tag, message);
        }
    } catch (...) {
        // A message that cannot be formatted is lost as well.
    }
}

void Logger::write(level record_level, const tag& record_tag, const char* format, va_list arguments) {
    write_formatted(record_level, record_tag, nullptr, format, arguments);
}

void Logger::write_w(level record_level, const tag& record_tag, const wchar_t* format, va_list arguments) {
    write_formatted(record_level, record_tag, nullptr, format, arguments);
}

void Logger::write_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                  const char* format, va_list arguments) {
    write_formatted(record_level, record_tag, &e, format, arguments);
}

void Logger::write_with_exception_w(level record_level, const tag& record_tag, const std::exception& e,
                                    const wchar_t* format, va_list arguments) {
    write_formatted(record_level, record_tag, &e, format, arguments);
}

void Logger::write_message(level record_level, const tag& record_tag, const std::string& message) noexcept {
    try {
        // Built on the calling thread even when a writer is running, since the record takes that
        // thread's id and context.
        std::unique_ptr<record> r = detail::build_record(record_level, record_tag, message);
        if (writer_state* writer = active_writer_.load()) {
            push(std::move(r));
            wake_writer(*writer, false);
            return;
        }
        send(*r, debugger_sink | stream_sink);
        if (file_.current()) {
            // Waiting records go first to keep the file in order; this one follows them.
            drain_queue_to_file();
            send(*r, file_sink);
        } else {
            push(std::move(r));
        }
    } catch (...) {
        // A record that cannot be built or written is lost; the caller never is.
    }
}

// The joined text goes through the virtual write_message, so an override of that sees message and
// description together, such as "lost" and "Exception: disk full" on two lines.
void Logger::write_message_with_exception(level record_level, const tag& record_tag, const std::exception& e,
                                          const std::string& message) noexcept {
    try {
        std::string text = message;
        if (!text.empty()) {
            text += '\n';
        }
        text += describe_exception(e);
        write_message(record_level, record_tag, text);
    } catch (...) {
    }
}

std::string Logger::describe_exception(const std::exception& e) {
    std::string text;
    if (const char* what = e.what(); what != nullptr && *what != '\0') {
        text = std::string("Exception: ") + what;
    }
    if (const auto* framework = dynamic_cast<const exceptions::detail::base*>(&e);
        framework != nullptr && framework->code() != exceptions::no_code) {
        text += text.empty() ? "Code: " : "\nCode: ";
        text += zel::format("0x%08x (%d)", static_cast<unsigned>(framework->code()), framework->code());
    }
    // A nested_exception created outside a handler holds a null pointer, which must not be
    // rethrown. Otherwise the inner exception is rethrown to regain its type and described
    // recursively, outermost first.
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        nested != nullptr && nested->nested_ptr() != nullptr) {
        try {
            std::rethrow_exception(nested->nested_ptr());
        } catch (const std::exception& inner) {
            const std::string inner_text = describe_exception(inner);
            if (!text.empty() && !inner_text.empty()) {
                text += '\n';
            }
            text += inner_text;
        } catch (...) {
            // Only standard exceptions can be described.
        }
    }
    return text;
}

// A lower limit does not shorten the list here; remember trims it when the next record is added.
void Logger::set_recent_records(level threshold, uint32_t limit) {
    check_threshold(threshold, level::off);
    recent_threshold_.store(threshold);
    recent_limit_.store(limit);
}

void Logger::set_debugger_threshold(level threshold) {
    check_threshold(threshold, level::off);
    debugger_threshold_.store(threshold);
}

level Logger::get_file_threshold() {
    return file_threshold_.load();
}

void Logger::set_file_threshold(level threshold) {
    check_threshold(threshold, level::fatal);
    file_threshold_.store(threshold);
}

void Logger::set_flush_threshold(level threshold) {
    check_threshold(threshold, level::off);
    flush_threshold_.store(threshold);
}

bool Logger::open_log_file(const wchar_t* path, int64_t size_limit, level threshold) {
    try {
        if (path == nullptr || size_limit < 0) {
            throw exceptions::error(ERROR_INVALID_PARAMETER, "Invalid log file path or size limit");
        }
        check_threshold(threshold, level::fatal);
        std::wstring full_path = full_path_of(path);
        // The new file is opened before the current one is replaced, so an exception up to here
        // leaves the old file and threshold in force.
        win::shared_handle file = detail::open_log_file_handle(full_path);
        file_.replace(std::move(file), std::move(full_path), size_limit);
        file_threshold_.store(threshold);
        return true;
    } catch (const std::exception& e) {
        OutputDebugStringA(e.what());
        return false;
    }
}

void Logger::set_stream(FILE* stream, level threshold) {
    check_threshold(threshold, level::off);
    // The threshold is stored before the stream, so a newly visible stream is not paired with the
    // previous threshold. The logger keeps the bare pointer and never closes it; null switches
    // this sink off.
    stream_threshold_.store(threshold);
    stream_.store(stream);
}

std::vector<recent_record_row> Logger::get_recent_records() {
    sync::critical_section_lock guard(recent_lock_);
    std::vector<recent_record_row> rows;
    rows.reserve(recent_.size());
    for (const record& r : recent_) {
        rows.push_back({utf8_to_utf16(detail::format_record_time(r.time)), utf8_to_utf16(level_name(r.level)),
                        utf8_to_utf16(r.tag.c_str()), std::to_wstring(r.process_id), std::to_wstring(r.thread_id),
                        utf8_to_utf16(r.text)});
    }
    return rows;
}

void Logger::start_writer_thread() {
    bool expected = false;
    if (!writer_started_.compare_exchange_strong(expected, true)) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, "The log writer thread is already running");
    }
    auto state = std::make_unique<writer_state>();
    try {
        // The lambda keeps the raw pointer, which stays valid when the unique_ptr moves to writer_
        // because the state itself does not move.
        state->thread = std::thread([this, writer = state.get()] { writer_loop(*writer); });
    } catch (...) {
        // Lets a later call try again after a failed thread start.
        writer_started_.store(false);
        throw;
    }
    writer_ = std::move(state);
    // Published last: from here on write_message queues its records instead of calling the sinks.
    active_writer_.store(writer_.get());
}

void Logger::send(const record& r, unsigned sinks) {
    if ((sinks & (debugger_sink | stream_sink)) != 0) {
        send_to_debugger_and_stream(r);
    }
    if ((sinks & file_sink) != 0) {
        send_to_file(r);
    }
}

void Logger::send_to_debugger_and_stream(const record& r) {
    const bool to_debugger = r.level >= debugger_threshold_.load();
    // Loaded once, so the null test and the write use the same pointer even if set_stream runs
    // meanwhile.
    FILE* stream = stream_.load();
    const bool to_stream = stream != nullptr && r.level >= stream_threshold_.load();
    if (!to_debugger && !to_stream) {
        return;
    }
    const std::string line = detail::sink_line(detail::format_line(r));
    if (to_debugger) {
        OutputDebugStringA(line.c_str());
    }
    if (to_stream) {
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
    }
}

// Without an open file the record is not remembered either. With one, the recent list has its own
// threshold and may take records the file refuses.
void Logger::send_to_file(const record& r) {
    if (!file_.current()) {
        return;
    }
    if (r.level >= recent_threshold_.load()) {
        remember(r);
    }
    if (r.level >= file_threshold_.load()) {
        file_.write(r, r.level >= flush_threshold_.load());
    }
}

void Logger::remember(const record& r) {
    sync::critical_section_lock guard(recent_lock_);
    recent_.push_back(r);
    const uint32_t limit = recent_limit_.load();
    // A loop, because the limit may have dropped: with 100 records held and a new limit of 10, the
    // push makes 101 and 91 leave from the front.
    while (recent_.size() > limit) {
        recent_.pop_front();
    }
}

// A failed try_push leaves r owning its record, so the loop can retry after dropping the oldest
// one.
void Logger::push(std::unique_ptr<record> r) noexcept {
    while (!queue_.try_push(r)) {
        queue_.pop(); // full: the oldest record goes
    }
}

// Serves the file alone, since write_message sent these records to the debugger and stream before
// queueing them. A failure loses just the record concerned.
void Logger::drain_queue_to_file() noexcept {
    while (std::unique_ptr<record> queued = queue_.pop()) {
        try {
            send_to_file(*queued);
        } catch (...) {
        }
    }
}

void Logger::writer_loop(writer_state& state) noexcept {
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(state.mutex);
                state.wake_up.wait(guard, [&state] { return state.wake; });
                // Stopping waits for an empty queue, so records queued before the stop are still
                // sent.
                if (state.stop && queue_.empty()) {
                    return;
                }
                // Cleared before draining, so a record pushed during the drain sets it again. Once
                // stopping, it stays set and the next wait returns at once to reach the exit test.
                if (!state.stop) {
                    state.wake = false;
                }
            }
            // Runs outside the lock, so logging threads can call wake_writer while a sink is slow.
            while (std::unique_ptr<record> queued = queue_.pop()) {
                try {
                    send(*queued, all_sinks);
                } catch (...) {
                }
            }
        }
    } catch (...) {
        // The thread start is an OS callback edge: nothing may leave it.
    }
}

void Logger::wake_writer(writer_state& state, bool stop) {
    std::lock_guard<std::mutex> guard(state.mutex);
    if (stop) {
        state.stop = true;
    }
    // When wake is already set the writer has yet to consume it and will see the new record or
    // stop flag, so no second notification is needed.
    if (!state.wake) {
        state.wake = true;
        state.wake_up.notify_one();
    }
}

} // namespace zel::log
