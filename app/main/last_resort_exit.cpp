// last_resort_exit.cpp: the run's end by std::terminate or an unhandled system exception (see
// last_resort_exit.h).
#include "app/main/last_resort_exit.h"

#include "app/main/failure_text.h"

#include "support/collection/log/support_log.h"

#include "framework/core/handles/handle.h"
#include "framework/core/text/string_conversion.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <windows.h>

namespace zel::app {

namespace {

constexpr char english_text[] = "Support file could not be created";
constexpr std::size_t text_capacity = 512;
constexpr std::size_t line_capacity = 320;
// A claimed result is one WriteFile away from being out; a line of the log takes its turn on the
// file. Both are bounds for a machine under load, not speeds.
constexpr DWORD output_wait_ms = 2000;
constexpr DWORD log_wait_ms = 5000;

enum output_state : int { output_free = 0, output_writing = 1, output_written = 2 };

// Empty until prepared, or when the prepared text is: the English one goes out then.
char prepared_text[text_capacity] = {};
std::atomic<std::size_t> prepared_length{0};
std::atomic<bool> prepared_print{true};

std::atomic<int> output{output_free};
std::atomic<DWORD> output_writer{0};
std::atomic<int> run_exit_code{last_resort_exit_code};

std::atomic<DWORD> ending_thread{0};
char log_line[line_capacity] = {};

void write_prepared_text() noexcept {
    const HANDLE standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!prepared_print.load() || standard_output == nullptr || standard_output == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::size_t length = prepared_length.load();
    DWORD written = 0;
    WriteFile(standard_output, length != 0 ? prepared_text : english_text,
              static_cast<DWORD>(length != 0 ? length : sizeof(english_text) - 1), &written, nullptr);
}

DWORD WINAPI write_log_line(void*) {
    try {
        support_log("%s", log_line);
    } catch (...) {
        // The line is lost; the run ends all the same.
    }
    return 0;
}

// On a thread of its own: the failed thread may hold the heap's lock or the log's.
void log_bounded(const char* what) noexcept {
    _snprintf(log_line, line_capacity - 1, "The run ends at once (code %d): %s", run_exit_code.load(), what);
    const win::unique_handle writer(CreateThread(nullptr, 0, &write_log_line, nullptr, 0, nullptr));
    if (writer) {
        WaitForSingleObject(writer.get(), log_wait_ms);
    }
}

[[noreturn]] void end_process(int code) noexcept {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

// The run's result: printed here unless the run's own is out or going out, then the process ends.
[[noreturn]] void end_run(const char* what) noexcept {
    const DWORD self = GetCurrentThreadId();
    DWORD nobody = 0;
    if (!ending_thread.compare_exchange_strong(nobody, self)) {
        // A second failure: on the way out of the first, or on another thread while the first
        // thread ends the process.
        if (nobody != self) {
            Sleep(output_wait_ms + log_wait_ms);
        }
        end_process(last_resort_exit_code);
    }
    int state = output_free;
    const bool claimed = output.compare_exchange_strong(state, output_writing);
    if (!claimed && state == output_writing && output_writer.load() != self) {
        for (DWORD waited = 0; output.load() != output_written && waited < output_wait_ms; waited += 10) {
            Sleep(10);
        }
    }
    if (output.load() != output_written) {
        // The run's own result is not out: this thread failed before it (or while it was being
        // made), or the thread writing it did not finish.
        run_exit_code.store(last_resort_exit_code);
        if (claimed || output_writer.load() == self) {
            write_prepared_text();
        }
    }
    log_bounded(what);
    end_process(run_exit_code.load());
}

[[noreturn]] void on_terminate() noexcept {
    char what[line_capacity] = "std::terminate";
    if (std::current_exception()) {
        _snprintf(what, sizeof(what) - 1, "std::terminate after %s", current_failure_text());
    }
    end_run(what);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    char what[line_capacity] = "an unhandled exception";
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr) {
        _snprintf(what, sizeof(what) - 1, "unhandled exception 0x%08lX at %p on thread %lu",
                  pointers->ExceptionRecord->ExceptionCode, pointers->ExceptionRecord->ExceptionAddress,
                  GetCurrentThreadId());
    }
    end_run(what);
}

} // namespace

void install_last_resort_exit() noexcept {
    std::set_terminate(&on_terminate);
    SetUnhandledExceptionFilter(&on_unhandled_exception);
}

void prepare_last_resort_text(const std::wstring& text, bool print) {
    const std::string utf8 = to_narrow(std::wstring_view(text), CP_UTF8);
    // Cut before a character that would not fit whole.
    std::size_t length = utf8.size() < text_capacity ? utf8.size() : text_capacity;
    while (length < utf8.size() && length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) {
        --length;
    }
    prepared_length.store(0);
    std::memcpy(prepared_text, utf8.data(), length);
    prepared_length.store(length);
    prepared_print.store(print);
}

bool claim_result_output() noexcept {
    int state = output_free;
    if (!output.compare_exchange_strong(state, output_writing)) {
        return false;
    }
    output_writer.store(GetCurrentThreadId());
    return true;
}

void result_output_done(int exit_code) noexcept {
    run_exit_code.store(exit_code);
    output.store(output_written);
}

void reset_result_output() noexcept {
    run_exit_code.store(last_resort_exit_code);
    output_writer.store(0);
    output.store(output_free);
}

} // namespace zel::app
