// last_resort_exit.cpp: the run's end by std::terminate or an unhandled system exception (see
// last_resort_exit.h).
#include "app/main/last_resort_exit.h"

#include "app/main/failure_text.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/directories.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/string_conversion.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <windows.h>

namespace zel::app {

namespace {

constexpr std::size_t text_capacity = 512;
constexpr std::size_t line_capacity = 320;
// A claimed result is one WriteFile away from being out; the unfinished zip's removal and a line
// of the log take their turn on the disk. Both are bounds for a machine under load, not speeds.
constexpr DWORD output_wait_ms = 2000;
constexpr DWORD side_work_wait_ms = 5000;

// What became of the package, as the run's end words it.
enum ending : int { not_created, created, uploaded, upload_failed, ending_count };

constexpr const char* english_texts[ending_count] = {
    "Support file could not be created",
    "Support file was created",
    "Support file was uploaded",
    "Upload of support file failed",
};

// Empty until prepared, or when the prepared text is: the English one goes out then.
struct prepared_text {
    char text[text_capacity] = {};
    std::atomic<std::size_t> length{0};
};
prepared_text prepared_texts[ending_count];
std::atomic<bool> prepared_print{true};

std::atomic<last_resort_package_reader> package_reader{nullptr};

enum output_state : int { output_free = 0, output_writing = 1, output_written = 2 };

std::atomic<int> output{output_free};
std::atomic<DWORD> output_writer{0};
std::atomic<int> run_exit_code{last_resort_exit_code};

std::atomic<DWORD> ending_thread{0};
char log_line[line_capacity] = {};
const wchar_t* unfinished_zip = nullptr;

ending ending_of(bool made, bool sending, bool sent) noexcept {
    if (!made) {
        return not_created;
    }
    if (sent) {
        return uploaded;
    }
    return sending ? upload_failed : created;
}

int code_of(ending end) noexcept {
    switch (end) {
    case not_created:
        return last_resort_exit_code;
    case upload_failed:
        return ERROR_INTERNAL_ERROR;
    default:
        return 0;
    }
}

last_resort_package package_as_found() noexcept {
    const last_resort_package_reader reader = package_reader.load();
    return reader != nullptr ? reader() : last_resort_package{};
}

void write_prepared_text(ending end) noexcept {
    const HANDLE standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!prepared_print.load() || standard_output == nullptr || standard_output == INVALID_HANDLE_VALUE) {
        return;
    }
    const prepared_text& prepared = prepared_texts[end];
    const std::size_t length = prepared.length.load();
    const char* const text = length != 0 ? prepared.text : english_texts[end];
    DWORD written = 0;
    WriteFile(standard_output, text, static_cast<DWORD>(length != 0 ? length : std::strlen(text)), &written, nullptr);
}

// A zip that is not whole must not stay under a package's name: the failed thread may still hold
// it open, so it goes as that handle closes with the process.
DWORD WINAPI finish_on_the_side(void*) {
    try {
        if (unfinished_zip == nullptr) {
            support_log("%s", log_line);
        } else if (files::delete_file_itself(unfinished_zip)) {
            support_log("%s; its unfinished package was removed", log_line);
        } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            support_log("%s", log_line);  // its run had deleted it already
        } else {
            support_log("%s; its unfinished package could not be removed (error %lu)", log_line, GetLastError());
        }
    } catch (...) {
        // The line is lost; the run ends all the same.
    }
    return 0;
}

// On a thread of its own: the failed thread may hold the heap's lock or the log's.
void finish_bounded(const char* what, const wchar_t* unfinished) noexcept {
    _snprintf(log_line, line_capacity - 1, "The run ends at once (code %d): %s", run_exit_code.load(), what);
    unfinished_zip = unfinished;
    const win::unique_handle worker(CreateThread(nullptr, 0, &finish_on_the_side, nullptr, 0, nullptr));
    if (worker) {
        WaitForSingleObject(worker.get(), side_work_wait_ms);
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
            Sleep(output_wait_ms + side_work_wait_ms);
        }
        end_process(last_resort_exit_code);
    }
    const last_resort_package package = package_as_found();
    int state = output_free;
    const bool claimed = output.compare_exchange_strong(state, output_writing);
    if (!claimed && state == output_writing && output_writer.load() != self) {
        for (DWORD waited = 0; output.load() != output_written && waited < output_wait_ms; waited += 10) {
            Sleep(10);
        }
    }
    if (output.load() != output_written) {
        // The run's own result is not out: this thread failed before it (or while it was being
        // made), or the thread writing it did not finish. The package's state gives the result.
        const ending end = ending_of(package.made, package.sending, package.sent);
        run_exit_code.store(code_of(end));
        if (claimed || output_writer.load() == self) {
            write_prepared_text(end);
        }
    }
    finish_bounded(what, package.made ? nullptr : package.unfinished_zip);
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

void prepare(prepared_text& prepared, const std::wstring& text) {
    const std::string utf8 = to_narrow(std::wstring_view(text), CP_UTF8);
    // Cut before a character that would not fit whole.
    std::size_t length = utf8.size() < text_capacity ? utf8.size() : text_capacity;
    while (length < utf8.size() && length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) {
        --length;
    }
    prepared.length.store(0);
    std::memcpy(prepared.text, utf8.data(), length);
    prepared.length.store(length);
}

} // namespace

void install_last_resort_exit() noexcept {
    std::set_terminate(&on_terminate);
    SetUnhandledExceptionFilter(&on_unhandled_exception);
}

void prepare_last_resort_texts(const last_resort_texts& texts, bool print) {
    prepare(prepared_texts[not_created], texts.not_created);
    prepare(prepared_texts[created], texts.created);
    prepare(prepared_texts[uploaded], texts.uploaded);
    prepare(prepared_texts[upload_failed], texts.upload_failed);
    prepared_print.store(print);
}

void set_last_resort_package_reader(last_resort_package_reader reader) noexcept {
    package_reader.store(reader);
}

uint32_t broken_off_result(bool made, bool sending, bool sent) noexcept {
    return static_cast<uint32_t>(code_of(ending_of(made, sending, sent)));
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
