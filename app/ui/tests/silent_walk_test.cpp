// The window's silent walk in this process: START, the pre-check, Next, Generate, the package
// thread and Finish, with the exit code the walk ends with; a walk stopped by Cancel or closed
// from outside, also again and again; and the shown window: a package thread that outlives its
// result or is slow to stop after a cancel, the form's texts of any length, and what the result
// page offers after a cancel, with sending off and whatever "LatestPackage" says.
#include "app/generation/package_generation.h"
#include "app/generation/package_state.h"
#include "app/main/command_line.h"
#include "app/main/option_choices.h"
#include "app/main/support_ini.h"
#include "app/main/support_ini_unicode.h"
#include "app/ui/main_window.h"
#include "app/ui/precheck.h"
#include "app/ui/program_run.h"
#include "app/ui/session_end.h"
#include "app/ui/window_paint.h"
#include "app/ui/tests/options_dialog_driver.h"
#include "app/zip/tests/refusing_disk.h"
#include "app/zip/tests/zip_test_files.h"
#include "app/zip/tests/zip_test_reader.h"

#include "support/collection/log/support_log.h"
#include "support/collection/tests/hanging_command.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/handles/handle.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/crash_probe.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "framework/tasks/tests/task_hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using zel::app::page;

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void post_click(HWND button) {
    PostMessageW(zel::app::app().window, WM_COMMAND, 0, reinterpret_cast<LPARAM>(button));
}

bool is_click(const MSG& message, HWND button) {
    return message.message == WM_COMMAND && message.lParam == reinterpret_cast<LPARAM>(button);
}

// In a turn on the file, as the tool's own writers take one: a thread of an earlier walk (its
// pre-check's analytics events) may still be rewriting Support.ini, and a write between its read
// and its rewrite would be lost.
void write_common(const wchar_t* key, const wchar_t* value) {
    const zel::app::support_ini_turn turn;
    WritePrivateProfileStringW(L"Common", key, value, zel::app::support_ini_path().c_str());
}

// The style, not IsWindowVisible: the tests' windows are never shown on screen.
bool shown(HWND control) {
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::wstring text_of(HWND control) {
    std::wstring text(GetWindowTextLengthW(control) + 1, L'\0');
    text.resize(GetWindowTextW(control, text.data(), static_cast<int>(text.size())));
    return text;
}

std::string file_text_from(const std::wstring& path, std::streamoff from) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    file.seekg(from);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::streamoff file_size(const std::wstring& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), error);
    return error ? 0 : static_cast<std::streamoff>(size);
}

// A package thread that makes nothing and at once posts this result.
std::shared_ptr<zel::tasklib::thread> start_posting_thread(HWND window, uint32_t result) {
    auto worker = zel::tasklib::thread::create(
        "posting package", [window, result] { PostMessageW(window, zel::app::package_done_message, result, 0); });
    worker->start(THREAD_PRIORITY_NORMAL);
    return worker;
}

// The process's standard output goes to a file of its own while this lives; a read-only file
// makes every write to it fail.
class captured_output {
public:
    explicit captured_output(bool writable)
        : path_(std::filesystem::temp_directory_path() / ("caseloom-stdout-" + std::to_string(GetCurrentProcessId()))),
          previous_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        std::ofstream(path_).close();
        file_ = zel::win::unique_handle(CreateFileW(path_.wstring().c_str(),
                                                    writable ? GENERIC_WRITE : GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        SetStdHandle(STD_OUTPUT_HANDLE, file_.get());
    }

    ~captured_output() {
        SetStdHandle(STD_OUTPUT_HANDLE, previous_);
        file_.reset();
        std::filesystem::remove(path_);
    }

    std::string text() const {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
    HANDLE previous_;
    zel::win::unique_handle file_;
};

// What support.log, beside the packages, gains from now on.
class support_log_from_now {
public:
    support_log_from_now() : path_(zel::app::prepare_package_folder() + L"\\support.log"), start_(file_size(path_)) {}
    std::string text() const { return file_text_from(path_, start_); }

private:
    std::wstring path_;
    std::streamoff start_;
};

struct hook_traits {
    using handle_type = HHOOK;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type hook) noexcept { UnhookWindowsHookEx(hook); }
};

// Refuses the creation of every window of this thread, as a system out of resources would.
LRESULT CALLBACK refuse_windows(int code, WPARAM wparam, LPARAM lparam) {
    return code == HCBT_CREATEWND ? TRUE : CallNextHookEx(nullptr, code, wparam, lparam);
}

class SilentWalk : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"caseloom-ui-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++count_);
        ASSERT_TRUE(zel::files::create_directories(folder_));
        SetEnvironmentVariableW(L"CASELOOM_UI_TEST_FILES", folder_.c_str());
        write_file(L"small.txt", 1000);
        CmdLineArgs::instance()->silent = true;
        CmdLineArgs::instance()->email = L"user@example.com";
        // The walk is about the window, not the service: nothing is sent, and the analytics
        // events and the pre-check's version list go to a closed loopback port instead of
        // looking up the services' names.
        write_common(L"AutoSend", L"0");
        SetEnvironmentVariableW(L"CASELOOM_ANALYTICS_URL", L"http://127.0.0.1:9/collect");
        SetEnvironmentVariableW(L"CASELOOM_VERSION_URL", L"http://127.0.0.1:9/version.xml");
        SetEnvironmentVariableW(L"CASELOOM_SUPPORT_SERVICE", L"127.0.0.1:9");
    }

    void TearDown() override {
        zel::app::app().start_worker = zel::app::start_package_thread;
        zel::app::app().before_message = nullptr;
        zel::app::app().result_wording = zel::app::ui_text;
        // What a walk took as off, or the user chose, is no other walk's.
        zel::app::forget_option_choices();
        write_common(L"AutoSend", nullptr);
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder_))) {
            DeleteFileW(entry.path().wstring().c_str());
        }
        zel::files::remove_directory(folder_);
        const std::wstring& package = zel::app::package_state().package_path;
        if (!package.empty()) {
            DeleteFileW(package.c_str());
        }
    }

    // Random bytes, so that packing them takes a while.
    void write_file(const wchar_t* name, std::size_t size) {
        std::ofstream file(std::filesystem::path(folder_ + L"\\" + name), std::ios::binary);
        std::mt19937 random(12345);
        std::string block(1 << 16, '\0');
        for (std::size_t written = 0; written < size; written += block.size()) {
            for (char& c : block) {
                c = static_cast<char>(random());
            }
            file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
        }
    }

    // Runs the window until it ends the program; after_message sees every message once it was
    // handled.
    template <class AfterMessage>
    int walk(AfterMessage after_message) {
        zel::app::package_state().package_path.clear();
        if (zel::app::create_main_window(GetModuleHandleW(nullptr), SW_HIDE) == nullptr) {
            return -1;
        }
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            after_message(message);
        }
        return zel::app::finish_main_window();
    }

    int walk() {
        return walk([](const MSG&) {});
    }

    std::wstring folder_;
    static inline int count_ = 0;
};

TEST_F(SilentWalk, MakesThePackageAndEndsWithItsResult) {
    EXPECT_EQ(walk(), 0);
    EXPECT_EQ(zel::app::app().current, page::finished);
    EXPECT_EQ(zel::app::app().result_text, L"Support file was created");
    EXPECT_TRUE(exists(zel::app::package_state().package_path));
    EXPECT_EQ(zel::app::app().worker, nullptr);

    // A second walk in the same process makes a package of its own.
    const std::wstring first = zel::app::package_state().package_path;
    Sleep(0);
    EXPECT_EQ(walk(), 0);
    EXPECT_TRUE(exists(zel::app::package_state().package_path));
    if (first != zel::app::package_state().package_path) {
        DeleteFileW(first.c_str());
    }
}

// A long description does not go through the hidden form's box, whose line wrapping under Wine
// takes time quadratic in the text's length; the run keeps the description as given.
TEST_F(SilentWalk, TheDescriptionStaysOutOfTheHiddenBox) {
    const std::wstring description(32000, L'd');
    CmdLineArgs::instance()->description = description;
    int box_length = -1;
    const int code = walk([&](const MSG&) {
        const zel::app::App& app = zel::app::app();
        if (box_length < 0 && app.current == page::generating) {
            box_length = GetWindowTextLengthW(app.description);
        }
    });
    CmdLineArgs::instance()->description.clear();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(box_length, 0);
    EXPECT_TRUE(zel::app::app().saved_description == description)
        << zel::app::app().saved_description.size() << " characters kept";
}

TEST_F(SilentWalk, UnusableAddressEndsAtOnceWithoutPackage) {
    // The second would switch sending on for every later run if it reached the settings file.
    for (const wchar_t* address : {L"user@example", L"user@example.cz\r\nAutoSend=1"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(address)));
        CmdLineArgs::instance()->email = address;
        EXPECT_EQ(walk(), 87);
        EXPECT_EQ(zel::app::app().current, page::form);
        EXPECT_EQ(zel::app::app().worker, nullptr);
        EXPECT_TRUE(zel::app::package_state().package_path.empty());
        EXPECT_NE(zel::app::read_support_string(L"Email"), address);
        EXPECT_EQ(zel::app::read_support_int(L"AutoSend", 1), 0);
    }
}

TEST_F(SilentWalk, CancelOrCloseStopsThePackageThreadItself) {
    const struct {
        const char* label;
        UINT message;
        bool cancel_click;  // else the window is closed from outside
    } rows[] = {
        {"Cancel", WM_COMMAND, true},
        {"WM_CLOSE, as \"taskkill /pid N\" sends it", WM_CLOSE, false},
    };
    for (const auto& row : rows) {
        collection_test::hanging_command hang(folder_);
        SetEnvironmentVariableW(L"CASELOOM_UI_TEST_COMMAND", hang.command().c_str());
        std::atomic<HWND> window{nullptr};
        std::atomic<HWND> cancel{nullptr};
        std::shared_ptr<zel::tasklib::thread> worker;
        // Once the script's command runs, the report tree is packed: the result is exactly 995.
        std::thread stopper([&] {
            const bool started = hang.wait_started(120000);
            EXPECT_TRUE(started) << row.label;
            PostMessageW(window.load(), row.message, 0, row.cancel_click ? reinterpret_cast<LPARAM>(cancel.load()) : 0);
        });
        const int code = walk([&](const MSG&) {
            zel::app::App& app = zel::app::app();
            if (app.worker != nullptr && worker == nullptr) {
                worker = app.worker;
                cancel.store(app.cancel);
                window.store(app.window);
            }
        });
        stopper.join();
        SetEnvironmentVariableW(L"CASELOOM_UI_TEST_COMMAND", nullptr);

        EXPECT_EQ(code, static_cast<int>(zel::app::package_result::cancelled)) << row.label;
        EXPECT_EQ(zel::app::app().result_text, L"Operation aborted by user.") << row.label;
        EXPECT_EQ(zel::app::app().current, page::failed) << row.label;
        // The thread ended by itself, with the programs it started, and left no package.
        ASSERT_NE(worker, nullptr) << row.label;
        EXPECT_TRUE(worker->join(zel::tasklib::duration::from_milliseconds(0))) << row.label;
        EXPECT_TRUE(hang.ended(5000)) << row.label;
        EXPECT_FALSE(exists(zel::app::package_state().package_path)) << row.label;
        EXPECT_NE(zel::app::read_support_string(L"LatestPackage"), zel::app::package_state().package_path);
        EXPECT_FALSE(zel::app::package_state().initialised.load()) << row.label;
    }
}

TEST_F(SilentWalk, ClosedBeforeAnyPackageEndsAsCancelled) {
    bool closed = false;
    const int code = walk([&](const MSG&) {
        if (!closed) {
            closed = true;
            PostMessageW(zel::app::app().window, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(code, static_cast<int>(zel::app::package_result::cancelled));
    EXPECT_EQ(zel::app::app().result_text, L"Operation aborted by user.");
    EXPECT_EQ(zel::app::app().worker, nullptr);
    EXPECT_TRUE(zel::app::package_state().package_path.empty());
}

// The window's own thread starts the progress timer when a package is begun and stops it with
// the result (KillTimer answers whether the timer was running).
TEST_F(SilentWalk, ProgressTimerRunsOnlyWhileAPackageIsMade) {
    constexpr UINT_PTR progress_timer = 1;
    bool running_while_made = false;
    bool running_after_result = true;
    EXPECT_EQ(walk([&](const MSG& message) {
                  zel::app::App& app = zel::app::app();
                  if (message.message == WM_COMMAND && message.lParam == reinterpret_cast<LPARAM>(app.generate) &&
                      app.current == page::generating) {
                      running_while_made = KillTimer(app.window, progress_timer) != FALSE;
                      SetTimer(app.window, progress_timer, 30, nullptr);
                  } else if (message.message == zel::app::package_done_message) {
                      running_after_result = KillTimer(app.window, progress_timer) != FALSE;
                  }
              }),
              0);
    EXPECT_TRUE(running_while_made);
    EXPECT_FALSE(running_after_result);
}

// Whatever fails, a silent run ends by itself, with a text on standard output and a code that is
// not 0.
TEST_F(SilentWalk, WindowThatCannotBeCreatedEndsWithATextAndAFailure) {
    const captured_output output(true);
    {
        const zel::win::basic_unique_handle<hook_traits> hook(
            SetWindowsHookExW(WH_CBT, refuse_windows, nullptr, GetCurrentThreadId()));
        ASSERT_TRUE(hook);
        EXPECT_EQ(zel::app::create_main_window(GetModuleHandleW(nullptr), SW_HIDE), nullptr);
    }
    EXPECT_NE(zel::app::finish_main_window(), 0);
    EXPECT_EQ(output.text(), "Support file could not be created");
}

// No thread, no package: the walk ends as one that could not be created, not with the failure's
// own code, which would read as a failed submission's.
TEST_F(SilentWalk, PackageThreadThatCannotStartEndsTheWalkAsNotCreated) {
    const captured_output output(true);
    zel::app::app().start_worker = [](HWND, zel::app::package_form) -> std::shared_ptr<zel::tasklib::thread> {
        throw zel::exceptions::error(ERROR_NOT_ENOUGH_MEMORY, "no thread today");
    };
    EXPECT_EQ(walk(), static_cast<int>(zel::app::package_result::zip_not_created));
    EXPECT_EQ(zel::app::app().current, page::failed);
    EXPECT_EQ(output.text(), "Support file could not be created");
    EXPECT_TRUE(zel::app::package_state().package_path.empty());
}

// Whatever step of the silent walk fails (here through the window's seam, as the conversion of a
// damaged settings file failed for want of memory), the walk ends by itself: its result page shows
// the failure, standard output its text, the exit code whether a package was made (575: none was),
// and support.log the failure, whose folder the window sets before anything can fail. The package
// thread only posts its result: the walk, not the package, is under test.
TEST_F(SilentWalk, StepThatFailsEndsTheWalk) {
    using zel::app::App;
    // Far longer than a walk without a package takes, however slow the machine, and short enough
    // that every row fits in the test's own time limit.
    const UINT limit_ms = zel::test_support::hang_bound_ms(8000);
    const struct {
        const char* label;
        UINT message;
        HWND App::*button;  // the button a WM_COMMAND clicks
        int code;
        const char* text;
        page shown;
    } rows[] = {
        {"START, the checks", WM_COMMAND, &App::start, 575, "Support file could not be created", page::failed},
        {"the checks' end", zel::app::precheck_done_message, nullptr, 575, "Support file could not be created",
         page::failed},
        {"Next, the form", WM_COMMAND, &App::next, 575, "Support file could not be created", page::failed},
        {"Generate", WM_COMMAND, &App::generate, 575, "Support file could not be created", page::failed},
        {"the package's result", zel::app::package_done_message, nullptr, 0, "Support file was created",
         page::finished},
        {"Finish", WM_COMMAND, &App::finish, 0, "Support file was created", page::finished},
        {"the close Finish asks for", WM_CLOSE, nullptr, 0, "Support file was created", page::finished},
        {"the window's end", WM_DESTROY, nullptr, 0, "Support file was created", page::finished},
    };
    const std::wstring log_path = zel::app::prepare_package_folder() + L"\\support.log";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const captured_output output(true);
        const std::streamoff log_start = file_size(log_path);
        zel::support_fwk::set_support_log_folder(L"");
        bool started = false;
        zel::app::app().start_worker = [&](HWND window, zel::app::package_form) {
            started = true;
            return start_posting_thread(window, 0);
        };
        bool failed = false;
        zel::app::app().before_message = [&](UINT message, WPARAM, LPARAM lparam) {
            const App& app = zel::app::app();
            if (!failed && message == row.message &&
                (row.button == nullptr || reinterpret_cast<HWND>(lparam) == app.*row.button)) {
                failed = true;
                throw std::bad_alloc();
            }
        };
        bool overdue = false;
        const UINT_PTR limit = SetTimer(nullptr, 0, limit_ms, nullptr);
        const int code = walk([&](const MSG& message) {
            if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == limit) {
                overdue = true;
                DestroyWindow(zel::app::app().window);
            }
        });
        KillTimer(nullptr, limit);
        zel::app::app().before_message = nullptr;

        EXPECT_TRUE(failed);
        EXPECT_FALSE(overdue) << "the walk still waited after " << limit_ms << " ms";
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(output.text(), row.text);
        EXPECT_EQ(zel::app::app().current, row.shown);
        EXPECT_EQ(zel::app::app().worker, nullptr);
        EXPECT_EQ(started, row.code == 0);
        const std::string log = file_text_from(log_path, log_start);
        EXPECT_NE(log.find("failed: std::bad_alloc"), std::string::npos) << log;
    }
}

// Showing the package's result fails after its code is set (the text cannot be had): the run
// still prints its result as it ends, or, when the text cannot be had at all, a package made ends
// with the code that says no text was written instead of 0; support.log says so.
TEST_F(SilentWalk, ResultThatCannotBeShownIsPrintedAsTheRunEnds) {
    const struct {
        const char* label;
        uint32_t result;
        int failures;  // of the wording, from its first call
        int code;
        const char* text;
        const char* logged;
    } rows[] = {
        {"a package made, the text had at the end", 0, 1, 0, "Support file was created",
         "it is printed now"},
        {"a package made, no text at all", 0, 1000, ERROR_WRITE_FAULT, "", "The result text could not be made"},
        {"a package not made, no text at all", zel::app::package_result::zip_not_created, 1000, 575, "",
         "The result text could not be made"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const captured_output output(true);
        const support_log_from_now log;
        zel::app::app().start_worker = [&](HWND window, zel::app::package_form) {
            return start_posting_thread(window, row.result);
        };
        int failures = row.failures;
        zel::app::app().result_wording = [&](unsigned text) {
            if (failures > 0) {
                --failures;
                throw std::bad_alloc();
            }
            return zel::app::ui_text(text);
        };
        EXPECT_EQ(walk(), row.code);
        EXPECT_EQ(output.text(), row.text);
        const std::string logged = log.text();
        EXPECT_NE(logged.find("failed: std::bad_alloc"), std::string::npos) << logged;
        EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
    }
}

// Whatever fails outside the window's messages (the command line, the start-up before the
// window, anything after it) ends the run without std::terminate: support.log says what failed,
// a silent run prints its result once (a run whose command line was not read counts as silent),
// and the code is that result's, else 575.
TEST_F(SilentWalk, FailureOutsideTheWindowEndsTheRunTold) {
    const auto read = [](bool silent) {
        return [silent] {
            CmdLineArgs args;
            args.silent = silent;
            args.email = L"user@example.com";
            return args;
        };
    };
    const std::function<CmdLineArgs()> unreadable = []() -> CmdLineArgs {
        throw zel::exceptions::error(ERROR_NOT_ENOUGH_MEMORY, "the command line was not split");
    };
    const auto failing_start = []() -> int { throw std::runtime_error("the start-up failed"); };
    const struct {
        const char* label;
        std::function<CmdLineArgs()> read_command_line;
        bool walk_first;  // the whole walk, then the failure
        int code;
        const char* text;
        const char* logged;
    } rows[] = {
        {"the command line", unreadable, false, 575, "Support file could not be created",
         "The run failed: the command line was not split"},
        {"the start-up of a silent run", read(true), false, 575, "Support file could not be created",
         "The run failed: the start-up failed"},
        {"the start-up of a window run", read(false), false, 575, "", "The run failed: the start-up failed"},
        {"after a silent run printed its result", read(true), true, 0, "Support file was created",
         "The run failed: the start-up failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const captured_output output(true);
        const support_log_from_now log;
        zel::support_fwk::set_support_log_folder(L"");
        zel::app::app().start_worker = [](HWND window, zel::app::package_form) {
            return start_posting_thread(window, 0);
        };
        // A run of its own: nothing of an earlier walk's result counts.
        zel::app::app().exit_code = 0;
        zel::app::app().result_given = false;
        zel::app::app().current = page::precheck;
        const int code = zel::app::run_program(row.read_command_line, [&] {
            if (row.walk_first) {
                EXPECT_EQ(walk(), 0);
            }
            return failing_start();
        });
        CmdLineArgs::instance()->silent = true;
        CmdLineArgs::instance()->email = L"user@example.com";
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(output.text(), row.text);
        const std::string logged = log.text();
        EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
    }
}

// A cancel under way is not begun again by a repeated one (a caller repeating "taskkill /pid N",
// which closes a silent run, or more clicks on Cancel): while the package thread is slow to stop,
// the cancel's result still comes after the window's own short wait, however often the repeats
// come (every 300 ms here, well inside that wait).
TEST_F(SilentWalk, RepeatedCancelsDoNotPutTheCancelsResultOff) {
    constexpr UINT_PTR repeat_timer = 0x5E7;
    const struct {
        const char* label;
        bool silent;
        UINT message;  // WM_CLOSE, or WM_COMMAND: a click on Cancel
    } rows[] = {
        {"a silent run closed again and again", true, WM_CLOSE},
        {"Cancel clicked again and again", false, WM_COMMAND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        CmdLineArgs::instance()->silent = row.silent;
        const zel::win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(release);
        std::atomic<bool> posted{false};
        std::shared_ptr<zel::tasklib::thread> worker;
        // The thread stops only when released, or after a time far beyond the window's wait.
        zel::app::app().start_worker = [&](HWND window, zel::app::package_form) {
            worker = zel::tasklib::thread::create("slow to stop", [&, window] {
                WaitForSingleObject(release.get(), zel::test_support::hang_bound_ms(15000));
                posted.store(true);
                PostMessageW(window, zel::app::package_done_message, zel::app::package_result::cancelled, 0);
            });
            worker->start(THREAD_PRIORITY_NORMAL);
            return worker;
        };
        bool cancelling = false;
        bool result_shown = false;
        bool shown_before_thread_ended = false;
        int repeats = 0;
        const int code = walk([&](const MSG& message) {
            zel::app::App& app = zel::app::app();
            const auto cancel = [&] {
                PostMessageW(app.window, row.message, 0,
                             row.message == WM_COMMAND ? reinterpret_cast<LPARAM>(app.cancel) : 0);
            };
            if (!row.silent && message.message == zel::app::precheck_done_message) {
                post_click(app.next);
            } else if (!row.silent && is_click(message, app.next) && app.current == page::form) {
                post_click(app.generate);
            } else if (!cancelling && app.current == page::generating) {
                cancelling = true;
                cancel();
                SetTimer(app.window, repeat_timer, 300, nullptr);
            } else if (message.message == WM_TIMER && message.wParam == repeat_timer && !result_shown) {
                ++repeats;
                cancel();
            }
            if (cancelling && !result_shown && app.current == page::failed) {
                result_shown = true;
                shown_before_thread_ended = !posted.load();
                KillTimer(app.window, repeat_timer);
                SetEvent(release.get());
                if (!row.silent) {
                    DestroyWindow(app.window);
                }
            }
        });
        SetEvent(release.get());
        CmdLineArgs::instance()->silent = true;
        EXPECT_TRUE(result_shown);
        EXPECT_TRUE(shown_before_thread_ended) << "the result waited for the thread, after " << repeats << " repeats";
        EXPECT_GE(repeats, 2);
        EXPECT_EQ(zel::app::app().result_text, L"Operation aborted by user.");
        if (row.silent) {
            EXPECT_EQ(code, static_cast<int>(zel::app::package_result::cancelled));
        }
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(worker->join(zel::test_support::hang_bound(zel::tasklib::duration::from_seconds(5))));
    }
}

TEST_F(SilentWalk, ResultThatCannotBePrintedEndsTheWalkWithAFailure) {
    const captured_output output(false);
    EXPECT_EQ(walk(), ERROR_WRITE_FAULT);
    EXPECT_EQ(zel::app::app().current, page::finished);
    EXPECT_TRUE(exists(zel::app::package_state().package_path));
}

// The window with its user: a package thread that has posted its result but still runs (its
// last steps are slow) keeps Generate disabled, and a Generate that comes anyway starts nothing;
// once the thread has ended, Generate makes the next package.
class WindowWalk : public SilentWalk {
protected:
    void SetUp() override {
        SilentWalk::SetUp();
        CmdLineArgs::instance()->silent = false;
    }
    void TearDown() override {
        CmdLineArgs::instance()->silent = true;
        write_common(L"LatestPackage", nullptr);
        SilentWalk::TearDown();
    }

    // START's checks, Next, then `on_form` on the form; `then` sees every later message and
    // answers true once the walk is over (the window is then closed).
    template <class OnForm, class Then>
    bool walk_from_form(OnForm on_form, Then then) {
        enum class step { checks, form, later, done };
        step at = step::checks;
        walk([&](const MSG& message) {
            zel::app::App& app = zel::app::app();
            if (at == step::checks && message.message == zel::app::precheck_done_message) {
                post_click(app.next);
                at = step::form;
            } else if (at == step::form && is_click(message, app.next) && app.current == page::form) {
                on_form(app);
                at = step::later;
            } else if (at == step::later && then(message, app)) {
                DestroyWindow(app.window);
                at = step::done;
            }
        });
        return at == step::done;
    }
};

TEST_F(WindowWalk, PackageThreadThatOutlivesItsResultKeepsGenerateDisabled) {
    const zel::win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release);
    std::vector<std::shared_ptr<zel::tasklib::thread>> started;
    zel::app::app().start_worker = [&](HWND window, zel::app::package_form) {
        auto worker = zel::tasklib::thread::create("lingering package", [window, event = release.get()] {
            PostMessageW(window, zel::app::package_done_message, 0, 0);
            WaitForSingleObject(event, zel::test_support::hang_bound_ms(20000));
        });
        worker->start(THREAD_PRIORITY_NORMAL);
        started.push_back(worker);
        return worker;
    };
    enum class step { checks, form, first_result, back, second_generate, released, last_result, done };
    step at = step::checks;
    bool handle_kept = false;
    bool enabled_while_running = true;
    std::size_t started_while_running = 0;
    page page_while_running = page::precheck;
    bool first_ended_when_enabled = false;
    walk([&](const MSG& message) {
        zel::app::App& app = zel::app::app();
        switch (at) {
        case step::checks:
            if (message.message == zel::app::precheck_done_message) {
                post_click(app.next);
                at = step::form;
            }
            break;
        case step::form:
            if (is_click(message, app.next) && app.current == page::form) {
                post_click(app.generate);
                at = step::first_result;
            }
            break;
        case step::first_result:
            if (message.message == zel::app::package_done_message) {
                handle_kept = app.worker != nullptr;
                post_click(app.back);
                at = step::back;
            }
            break;
        case step::back:
            if (is_click(message, app.back)) {
                enabled_while_running = IsWindowEnabled(app.generate) != FALSE;
                post_click(app.generate);
                at = step::second_generate;
            }
            break;
        case step::second_generate:
            if (is_click(message, app.generate)) {
                started_while_running = started.size();
                page_while_running = app.current;
                SetEvent(release.get());
                at = step::released;
            }
            break;
        case step::released:
            // The window's own timer notices the end; nothing else enables Generate.
            if (app.worker == nullptr && IsWindowEnabled(app.generate)) {
                first_ended_when_enabled = started.front()->join(zel::tasklib::duration::from_milliseconds(0));
                if (app.current == page::form) {
                    post_click(app.generate);
                    at = step::last_result;
                } else {
                    DestroyWindow(app.window);
                    at = step::done;
                }
            }
            break;
        case step::last_result:
            if (message.message == zel::app::package_done_message) {
                DestroyWindow(app.window);
                at = step::done;
            }
            break;
        case step::done:
            break;
        }
    });
    EXPECT_EQ(at, step::done);
    EXPECT_TRUE(handle_kept);
    EXPECT_FALSE(enabled_while_running);
    EXPECT_EQ(started_while_running, 1u);
    EXPECT_EQ(page_while_running, page::form);
    EXPECT_TRUE(first_ended_when_enabled);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(zel::app::app().current, page::finished);
    for (const auto& worker : started) {
        EXPECT_TRUE(worker->join(zel::test_support::hang_bound(zel::tasklib::duration::from_seconds(5))));
    }
}

// The form's boxes are read whole however long their texts: the ticket number reaches the
// package thread as typed, and Back from the result page shows the description as typed.
TEST_F(WindowWalk, LongDescriptionAndTicketNumberAreTakenWhole) {
    std::wstring description;
    for (int word = 0; description.size() < 980; ++word) {
        description += L"word" + std::to_wstring(word) + L" ";
    }
    description.resize(980);
    const std::wstring ticket = L"CASE-" + std::wstring(295, L'7');
    std::wstring sent_ticket;
    zel::app::app().start_worker = [&](HWND window, zel::app::package_form form) {
        sent_ticket = form.case_id;
        auto worker = zel::tasklib::thread::create(
            "form reader", [window] { PostMessageW(window, zel::app::package_done_message, 0, 0); });
        worker->start(THREAD_PRIORITY_NORMAL);
        return worker;
    };
    bool back_clicked = false;
    std::wstring shown_again;
    const bool over = walk_from_form(
        [&](zel::app::App& app) {
            SetWindowTextW(app.ticket, ticket.c_str());
            SetWindowTextW(app.description, description.c_str());
            post_click(app.generate);
        },
        [&](const MSG& message, zel::app::App& app) {
            if (message.message == zel::app::package_done_message) {
                post_click(app.back);
                back_clicked = true;
                return false;
            }
            if (back_clicked && is_click(message, app.back)) {
                shown_again = text_of(app.description);
                return true;
            }
            return false;
        });
    EXPECT_TRUE(over);
    EXPECT_TRUE(sent_ticket == ticket) << sent_ticket.size() << " of " << ticket.size() << " characters sent";
    EXPECT_TRUE(zel::app::app().saved_description == description)
        << zel::app::app().saved_description.size() << " of 980 characters kept";
    EXPECT_TRUE(shown_again == description) << shown_again.size() << " of 980 characters shown again";
}

// A package thread slow to stop after Cancel (a step that ignores the cancel for a while) does
// not hold the window: the cancel's result comes while the thread still runs, Generate stays
// disabled until it has ended, and its late result replaces the page only when the package ended
// otherwise than cancelled and that page is still shown.
TEST_F(WindowWalk, CancelShowsItsResultWhileThePackageThreadIsSlowToStop) {
    const struct {
        const char* label;
        uint32_t late_result;
        bool back_first;  // Back to the form before the thread ends
        page page_after;
        const wchar_t* text_after;
    } rows[] = {
        {"cancelled, the user back on the form", zel::app::package_result::cancelled, true, page::form,
         L"Operation aborted by user."},
        {"cancelled, the page still shown", zel::app::package_result::cancelled, false, page::failed,
         L"Operation aborted by user."},
        {"finished before the cancel reached it", 0, false, page::finished, L"Support file was created"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const zel::win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(release);
        std::atomic<bool> posted{false};
        std::shared_ptr<zel::tasklib::thread> worker;
        // The thread stops only when released, or after a time far beyond the window's wait.
        zel::app::app().start_worker = [&](HWND window, zel::app::package_form) {
            worker = zel::tasklib::thread::create("slow to stop", [&, window, result = row.late_result] {
                WaitForSingleObject(release.get(), zel::test_support::hang_bound_ms(15000));
                posted.store(true);
                PostMessageW(window, zel::app::package_done_message, result, 0);
            });
            worker->start(THREAD_PRIORITY_NORMAL);
            return worker;
        };
        enum class step { generating, stopping, back, late_result };
        step at = step::generating;
        bool shown_before_thread_ended = false;
        std::wstring cancel_text;
        bool generate_enabled_while_running = true;
        const bool over = walk_from_form(
            [&](zel::app::App& app) { post_click(app.generate); },
            [&](const MSG& message, zel::app::App& app) {
                switch (at) {
                case step::generating:
                    if (is_click(message, app.generate) && app.current == page::generating) {
                        post_click(app.cancel);
                        at = step::stopping;
                    }
                    return false;
                case step::stopping:
                    if (message.message == zel::app::package_done_message) {
                        return true;  // the page waited for the thread's result
                    }
                    if (app.current != page::failed) {
                        return false;
                    }
                    shown_before_thread_ended = !posted.load();
                    cancel_text = app.result_text;
                    if (!shown_before_thread_ended) {
                        return true;
                    }
                    if (row.back_first) {
                        post_click(app.back);
                        at = step::back;
                    } else {
                        SetEvent(release.get());
                        at = step::late_result;
                    }
                    return false;
                case step::back:
                    if (is_click(message, app.back)) {
                        generate_enabled_while_running = IsWindowEnabled(app.generate) != FALSE;
                        SetEvent(release.get());
                        at = step::late_result;
                    }
                    return false;
                case step::late_result:
                    // The window's own timer notices a thread that ends late; nothing else enables
                    // Generate.
                    return app.worker == nullptr && IsWindowEnabled(app.generate) && posted.load();
                }
                return false;
            });
        SetEvent(release.get());
        EXPECT_TRUE(over);
        EXPECT_TRUE(shown_before_thread_ended) << "the page waited for the thread";
        EXPECT_EQ(cancel_text, L"Operation aborted by user.");
        if (row.back_first) {
            EXPECT_FALSE(generate_enabled_while_running);
        }
        EXPECT_EQ(zel::app::app().current, row.page_after);
        EXPECT_EQ(zel::app::app().result_text, row.text_after);
        ASSERT_NE(worker, nullptr);
        EXPECT_TRUE(worker->join(zel::test_support::hang_bound(zel::tasklib::duration::from_seconds(5))));
    }
}

// What the result page showed once the package's result had arrived.
struct result_page_seen {
    page current = page::precheck;
    bool copy = false;
    bool link = false;
    std::wstring link_text;
    zel::app::result_page_texts texts;
};

result_page_seen see_result_page(const zel::app::App& app) {
    return {app.current, shown(app.copy), shown(app.last_package_link), text_of(app.last_package_link),
            zel::app::result_texts(app)};
}

constexpr wchar_t plain_thanks[] = L"Thank you for using the Velmora Caseloom.";

// A cancelled package is deleted and never sent: the page names no package, neither the earlier
// one "LatestPackage" still holds nor the File ID of the deleted one, and asks nobody to quote it.
TEST_F(WindowWalk, CancelledPackageOffersNoPackage) {
    const std::wstring earlier = folder_ + L"\\20260101_0000_EARLY_1.zip";
    std::ofstream(std::filesystem::path(earlier)) << "an earlier package";
    zel::app::write_support_string(L"LatestPackage", earlier);
    collection_test::hanging_command hang(folder_);
    SetEnvironmentVariableW(L"CASELOOM_UI_TEST_COMMAND", hang.command().c_str());
    std::atomic<HWND> window{nullptr};
    std::atomic<HWND> cancel{nullptr};
    std::thread stopper([&] {
        const bool started = hang.wait_started(120000);
        EXPECT_TRUE(started);
        PostMessageW(window.load(), WM_COMMAND, 0, reinterpret_cast<LPARAM>(cancel.load()));
    });
    result_page_seen seen;
    const bool over = walk_from_form(
        [&](zel::app::App& app) {
            window.store(app.window);
            cancel.store(app.cancel);
            post_click(app.generate);
        },
        [&](const MSG& message, zel::app::App& app) {
            if (message.message != zel::app::package_done_message) {
                return false;
            }
            seen = see_result_page(app);
            return true;
        });
    stopper.join();
    SetEnvironmentVariableW(L"CASELOOM_UI_TEST_COMMAND", nullptr);
    EXPECT_TRUE(over);
    EXPECT_EQ(seen.current, page::failed);
    EXPECT_EQ(seen.texts.result, L"Operation aborted by user.");
    EXPECT_FALSE(seen.copy);
    EXPECT_FALSE(seen.link) << testing::PrintToString(seen.link_text);
    EXPECT_EQ(seen.texts.folder, L"");
    EXPECT_EQ(seen.texts.file_id, L"");
    EXPECT_EQ(seen.texts.thanks, plain_thanks);
    EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), earlier);
}

// With sending off the package stays on this computer: the page offers it (its folder, Copy,
// its File ID) but does not ask the user to quote a File ID the support service never received.
TEST_F(WindowWalk, PackageNotSentIsOfferedWithoutAskingForItsFileId) {
    result_page_seen seen;
    const bool over = walk_from_form([&](zel::app::App& app) { post_click(app.generate); },
                                     [&](const MSG& message, zel::app::App& app) {
                                         if (message.message != zel::app::package_done_message) {
                                             return false;
                                         }
                                         seen = see_result_page(app);
                                         return true;
                                     });
    EXPECT_TRUE(over);
    const zel::app::PackageState& package = zel::app::package_state();
    EXPECT_EQ(seen.current, page::finished);
    EXPECT_EQ(seen.texts.result, L"Support file was created");
    EXPECT_TRUE(seen.copy);
    EXPECT_TRUE(seen.link);
    EXPECT_EQ(seen.link_text, package.package_path);
    EXPECT_EQ(seen.texts.folder, L"A copy of the support file is stored in this folder:");
    EXPECT_EQ(seen.texts.file_id, L"File ID: " + package.file_id);
    EXPECT_EQ(seen.texts.thanks, plain_thanks);
}

// "Support.ini" held open by another program for a walk, with the sharing it allows others: reading
// only (writes fail, reads still find the earlier "LatestPackage"), or nothing (reads fail too).
// A read-only file would refuse the writes alike, but not to the root user these tests may run as.
class held_support_ini {
public:
    explicit held_support_ini(std::optional<DWORD> sharing) {
        if (sharing) {
            holder_ = zel::win::unique_handle(CreateFileW(zel::app::support_ini_path().c_str(), GENERIC_READ,
                                                          *sharing, nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_TRUE(holder_);
        }
    }

private:
    zel::win::unique_handle holder_;
};

std::optional<std::wstring> clipboard_text() {
    std::optional<std::wstring> text;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                text = chars;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    return text;
}

// The result page links, and Copy copies, the package this window made, whatever "LatestPackage"
// names by then: the file may not take the key (held by another program), and another run may
// record its own package between the result and the click on Copy. A key the file refused (the
// address as the walk starts, the latest package) is logged with its code.
TEST_F(WindowWalk, ResultPageOffersThePackageItMadeWhateverLatestPackageSays) {
    const std::wstring earlier = folder_ + L"\\20260101_0000_EARLY_1.zip";
    std::ofstream(std::filesystem::path(earlier)) << "an earlier package";
    const std::wstring later_run = folder_ + L"\\20260101_0001_LATER_1.zip";
    const char* const refused = "LatestPackage could not be written to Support.ini (code 32)";
    const struct {
        const char* label;
        std::optional<DWORD> sharing;  // of the program holding the file; none: not held
        bool later_run;                // another run records its package before Copy
    } rows[] = {
        {"held by a program that lets others read it", FILE_SHARE_READ, false},
        {"held by a program that shares nothing", 0, false},
        {"another run records its package before Copy", std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        write_common(L"LatestPackage", earlier.c_str());
        const std::streamoff log_start = file_size(zel::support_fwk::support_log_path());
        result_page_seen seen;
        std::optional<std::wstring> copied;
        bool over = false;
        {
            const held_support_ini held(row.sharing);
            over = walk_from_form([&](zel::app::App& app) { post_click(app.generate); },
                                  [&](const MSG& message, zel::app::App& app) {
                                      if (message.message == zel::app::package_done_message) {
                                          seen = see_result_page(app);
                                          if (row.later_run) {
                                              write_common(L"LatestPackage", later_run.c_str());
                                          }
                                          post_click(app.copy);
                                          return false;
                                      }
                                      if (is_click(message, app.copy)) {
                                          copied = clipboard_text();
                                          return true;
                                      }
                                      return false;
                                  });
        }
        const std::wstring& made = zel::app::package_state().package_path;
        EXPECT_TRUE(over);
        EXPECT_TRUE(exists(made));
        // Page 6 when the upload failed: "AutoSend" taken away by another run leaves sending on,
        // and the service is out of reach. The package made is offered all the same.
        EXPECT_TRUE(seen.current == page::finished || seen.current == page::failed)
            << static_cast<int>(seen.current);
        EXPECT_TRUE(seen.copy);
        EXPECT_TRUE(seen.link);
        EXPECT_EQ(seen.link_text, made);
        EXPECT_EQ(copied, made.substr(made.find_last_of(L'\\') + 1));
        const std::string log = file_text_from(zel::support_fwk::support_log_path(), log_start);
        if (row.sharing) {
            EXPECT_NE(log.find(refused), std::string::npos) << log;
            // The address as the walk starts, whatever the file holds already: one that shares
            // nothing cannot even be read (one that lets others read it may hold the address).
            if (*row.sharing == 0) {
                EXPECT_NE(log.find("Email could not be written to Support.ini (code 32)"), std::string::npos) << log;
            }
            EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), earlier);
        } else {
            EXPECT_EQ(log.find("LatestPackage could not be written"), std::string::npos) << log;
        }
        DeleteFileW(made.c_str());
    }
}

// A walk whose "Support.ini" leaves it unknown whether sending is on, without and with "-ftp": the
// package is made and kept, sent only when "-ftp" asks for it (to a service out of reach here);
// the result says that sending was taken as off (not the words of a user's own "do not send"),
// and support.log says why.
void expect_sent_only_when_asked(const char* not_sent, const std::function<int()>& walk_with_settings) {
    const struct {
        const char* label;
        bool upload;  // "-ftp"
        bool made;    // else the upload failed
    } rows[] = {
        {"without -ftp", false, true},
        {"with -ftp", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        CmdLineArgs::instance()->upload = row.upload;
        const captured_output output(true);
        const support_log_from_now log;
        const int code = walk_with_settings();
        CmdLineArgs::instance()->upload = false;
        const std::string logged = log.text();
        EXPECT_TRUE(exists(zel::app::package_state().package_path));
        if (row.made) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(output.text(), "Support file was created; sending was taken as off");
            EXPECT_NE(logged.find(not_sent), std::string::npos) << logged;
        } else {
            EXPECT_NE(code, 0);
            EXPECT_EQ(output.text(), "Upload of support file failed");
            EXPECT_EQ(logged.find(not_sent), std::string::npos) << logged;
        }
    }
}

// A "Support.ini" that exists but cannot be read (another program holds it and shares nothing)
// may say "do not send", as the user's "AutoSend=0" here does.
TEST_F(SilentWalk, SettingsThatCannotBeReadSendNothingUnlessAsked) {
    expect_sent_only_when_asked("The package is not sent: Support.ini cannot be read (code 32)", [this] {
        const held_support_ini held(0);
        return walk();
    });
}

// The user's choice in this process's Options dialog decides whether the package is sent, before
// what "Support.ini" says (the file may not have taken the choice); nothing else changes it.
TEST_F(SilentWalk, TheChoiceHeldInTheProcessDecidesSending) {
    const struct {
        const char* label;
        const wchar_t* file;  // AutoSend in the file
        bool ticked;          // the choice held
        const char* printed;
    } rows[] = {
        {"cleared, the file says send", L"1", false, "Support file was created"},
        // To a service out of reach here.
        {"ticked, the file says no", L"0", true, "Upload of support file failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        write_common(L"AutoSend", row.file);
        zel::app::hold_option_choice(L"AutoSend", row.ticked);
        const captured_output output(true);
        walk();
        zel::app::forget_option_choices();
        EXPECT_EQ(output.text(), row.printed);
    }
}

// The process's "Support.ini" replaced by other bytes while this lives (made read-only, if
// asked), and restored after.
class replaced_support_ini {
public:
    replaced_support_ini(const std::string& head, LONGLONG size, bool read_only = false)
        : existed_(exists(zel::app::support_ini_path())),
          saved_(zel::test_support::read_shared(zel::app::support_ini_path())) {
        const zel::app::support_ini_turn turn;
        EXPECT_TRUE(zel::test_support::write_sparse_file(zel::app::support_ini_path(), head, size));
        if (read_only) {
            EXPECT_TRUE(SetFileAttributesW(zel::app::support_ini_path().c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }

    ~replaced_support_ini() {
        const zel::app::support_ini_turn turn;
        SetFileAttributesW(zel::app::support_ini_path().c_str(), FILE_ATTRIBUTE_NORMAL);
        if (existed_) {
            zel::test_support::write_file(zel::app::support_ini_path(), saved_);
        } else {
            DeleteFileW(zel::app::support_ini_path().c_str());
        }
    }

private:
    bool existed_;
    std::string saved_;
};

// A "Support.ini" of which the tool reads only the first part (a damaged file of 5 MiB, whose
// "AutoSend=0" lies beyond that part, where the profile functions read it) does not say that
// sending is on.
TEST_F(SilentWalk, SettingsReadInPartWithoutAutoSendSendNothingUnlessAsked) {
    std::string head = "[Comments]\r\n";
    while (head.size() <= zel::app::support_ini_conversion_limit) {
        head += "; a line of the user's notes\r\n";
    }
    head += "[Common]\r\nAutoSend=0\r\n";
    expect_sent_only_when_asked(
        "The package is not sent: Support.ini was read only as far as its first 4194304 bytes, which do not hold "
        "the whole of section Common, and AutoSend was not stated there, so sending is taken as off",
        [this, &head] {
            const replaced_support_ini damaged(head, 5LL << 20);
            return walk();
        });
}

// A "Support.ini" of nothing but null bytes, as a crash during a write leaves it, where the user's
// "AutoSend=0" was: it may have lost every line, so every choice is taken as off, and the run's
// writes state them so (written with the defaults, it would give the next run sending on).
TEST_F(SilentWalk, SettingsOfNothingButNullBytesSendNothingUnlessAsked) {
    expect_sent_only_when_asked("The package is not sent: Support.ini holds nothing but null bytes", [this] {
        const replaced_support_ini zeroed("", 4096);
        const int code = walk();
        const zel::app::support_ini_reading after = zel::app::read_support_settings();
        EXPECT_EQ(after.doubt, zel::app::support_ini_doubt::none);
        for (const zel::app::support_choice& choice : zel::app::support_choices) {
            EXPECT_EQ(after.stated(choice.key), 0) << testing::PrintToString(std::wstring(choice.key));
        }
        return code;
    });
}

std::string utf16_le(const std::wstring& text) {
    return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// One whole walk each below: one row per test, each within the watchdog's time on a loaded
// machine.
std::string row_name(const char* label) {
    std::string name;
    for (const char* c = label; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        }
    }
    return name;
}

// A "Support.ini" that may have lost lines in another shape a write cut short or an editor
// leaves (no bytes, a byte-order mark and then null bytes or nothing, null bytes before the text,
// a last line without its line end) gives each choice it does not state its private value: a
// file that does not state AutoSend sends nothing and says so, in support.log and in the result,
// while one that states "AutoSend=1" sends. The run's writes then state every choice as it took
// it. Its sound neighbours send as they always did (no file: the defaults; a UTF-16 file of other
// keys only; a marked section Common without AutoSend), and a UTF-8 file with "AutoSend=0" says
// no.
enum class shape_verdict { taken_off, sends, says_no };

struct settings_shape {
    const char* label;
    std::string head;
    LONGLONG size;          // -1: no file
    shape_verdict verdict;
    const char* not_sent;   // what support.log says of a file that does not tell whether to send
};

class SettingsShapeWalk : public SilentWalk, public testing::WithParamInterface<settings_shape> {};

TEST_P(SettingsShapeWalk, SendsOnlyWhatTheFileAllows) {
    const settings_shape& row = GetParam();
    const LONGLONG size = row.size > 0 ? row.size : static_cast<LONGLONG>(row.head.size());
    const captured_output output(true);
    const support_log_from_now log;
    {
        const replaced_support_ini replaced(row.head, size);
        if (row.size < 0) {
            DeleteFileW(zel::app::support_ini_path().c_str());
        }
        const zel::app::support_ini_reading before = zel::app::read_support_settings();
        walk();
        const zel::app::support_ini_reading after = zel::app::read_support_settings();
        EXPECT_EQ(after.doubt, zel::app::support_ini_doubt::none);
        for (const zel::app::support_choice& choice : zel::app::support_choices) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(choice.key)));
            EXPECT_EQ(after.choice(choice), before.choice(choice));
            if (before.doubt != zel::app::support_ini_doubt::none) {
                EXPECT_TRUE(after.stated(choice.key).has_value());
            }
        }
    }
    EXPECT_TRUE(exists(zel::app::package_state().package_path));
    const std::string logged = log.text();
    const char* const printed[] = {"Support file was created; sending was taken as off",
                                   // To a service out of reach here.
                                   "Upload of support file failed", "Support file was created"};
    EXPECT_EQ(output.text(), printed[static_cast<int>(row.verdict)]);
    if (row.verdict == shape_verdict::taken_off) {
        EXPECT_NE(logged.find(row.not_sent), std::string::npos) << logged;
    } else {
        EXPECT_EQ(logged.find("The package is not sent"), std::string::npos) << logged;
    }
}

constexpr char taken_off_mark_and_zeros[] =
    "The package is not sent: Support.ini holds a byte-order mark and nothing but null bytes";

INSTANTIATE_TEST_SUITE_P(
    LostOrSound, SettingsShapeWalk,
    testing::Values(
        settings_shape{"no bytes", "", 0, shape_verdict::taken_off,
                       "The package is not sent: Support.ini holds no bytes at all"},
        settings_shape{"UTF-16LE mark, null bytes", "\xFF\xFE", 4096, shape_verdict::taken_off,
                       taken_off_mark_and_zeros},
        settings_shape{"UTF-8 mark, null bytes", "\xEF\xBB\xBF", 4096, shape_verdict::taken_off,
                       taken_off_mark_and_zeros},
        settings_shape{"the UTF-16LE mark alone", "\xFF\xFE", 0, shape_verdict::taken_off,
                       "The package is not sent: Support.ini holds a byte-order mark and nothing after it"},
        settings_shape{"null bytes, then ANSI AutoSend=0", std::string(64, '\0') + "[Common]\r\nAutoSend=0\r\n", 0,
                       shape_verdict::taken_off, "The package is not sent: Support.ini holds null bytes before text"},
        settings_shape{"UTF-16LE, cut inside AutoSend",
                       utf16_le(L"[Common]\r\nSystemInfo=1\r\nSystemLog=1\r\nMinidumps=1\r\nFulldupms=0\r\nAutoS"), 0,
                       shape_verdict::taken_off, "The package is not sent: Support.ini ends without a line end"},
        settings_shape{"ANSI, AutoSend=1, a last comment without its line end", "[Common]\r\nAutoSend=1\r\n; note", 0,
                       shape_verdict::sends, nullptr},
        settings_shape{"no file", "", -1, shape_verdict::sends, nullptr},
        settings_shape{"UTF-16LE, other keys only", utf16_le(L"[Other]\r\nAutoSend=0\r\n"), 0, shape_verdict::sends,
                       nullptr},
        settings_shape{"UTF-8 mark, Common without AutoSend", "\xEF\xBB\xBF[Common]\r\nEmail=a@b.c\r\n", 0,
                       shape_verdict::sends, nullptr},
        settings_shape{"ANSI, AutoSend=1 without its line end", "[Common]\r\nAutoSend=1", 0, shape_verdict::sends,
                       nullptr},
        settings_shape{"ANSI, AutoSend=1, null bytes after", "[Common]\r\nAutoSend=1\r\n", 4096,
                       shape_verdict::sends, nullptr},
        settings_shape{"UTF-8 mark, AutoSend=0", "\xEF\xBB\xBF[Common]\r\nAutoSend=0\r\n", 0,
                       shape_verdict::says_no, nullptr}),
    [](const testing::TestParamInfo<settings_shape>& info) { return row_name(info.param.label); });

// A read-only "Support.ini" where the user's "AutoSend=0" is, of an older version (ANSI) or of
// this one (UTF-16): the package is made and not sent, the file keeps its bytes and its
// attribute (the older one is not converted), and support.log names each key not written. The
// same older file writable is converted and takes the latest package.
struct read_only_case {
    const char* label;
    std::string bytes;
    bool read_only;
};

class ReadOnlySettingsWalk : public SilentWalk, public testing::WithParamInterface<read_only_case> {};

TEST_P(ReadOnlySettingsWalk, HoldAndAreNeverWritten) {
    const read_only_case& row = GetParam();
    const captured_output output(true);
    const support_log_from_now log;
    std::string after;
    DWORD attributes = 0;
    std::wstring latest;
    {
        const replaced_support_ini replaced(row.bytes, static_cast<LONGLONG>(row.bytes.size()), row.read_only);
        walk();
        after = zel::test_support::read_shared(zel::app::support_ini_path());
        attributes = GetFileAttributesW(zel::app::support_ini_path().c_str());
        latest = zel::app::read_support_string(L"LatestPackage");
    }
    EXPECT_EQ(output.text(), "Support file was created");
    EXPECT_TRUE(exists(zel::app::package_state().package_path));
    const std::string logged = log.text();
    if (row.read_only) {
        EXPECT_EQ(after, row.bytes);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_TRUE(latest.empty());
        for (const char* key : {"Email", "UnsentPackage", "LatestPackage"}) {
            EXPECT_NE(logged.find(std::string("Support.ini is read-only: ") + key + " is not written to it"),
                      std::string::npos)
                << key << "\n" << logged;
        }
    } else {
        EXPECT_TRUE(after.starts_with("\xFF\xFE"));
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_EQ(latest, zel::app::package_state().package_path);
        EXPECT_EQ(logged.find("is not written"), std::string::npos) << logged;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AutoSendZero, ReadOnlySettingsWalk,
    testing::Values(read_only_case{"ANSI, read-only", "[Common]\r\nAutoSend=0\r\n", true},
                    read_only_case{"UTF-16LE, read-only", utf16_le(L"[Common]\r\nAutoSend=0\r\n"), true},
                    read_only_case{"ANSI, writable", "[Common]\r\nAutoSend=0\r\n", false}),
    [](const testing::TestParamInfo<read_only_case>& info) { return row_name(info.param.label); });

// The box the other window's dialog clears (by its id, in decimal): sending unless said otherwise.
constexpr wchar_t cleared_box_variable[] = L"CASELOOM_TEST_CLEARED_BOX";

// The other window of the two-window walks below, in a process of its own: one box cleared in its
// Options dialog (sending unless the parent names another), and OK.
TEST(OptionsDialogChild, ClearsABox) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    wchar_t named[16] = {};
    const int box = GetEnvironmentVariableW(cleared_box_variable, named, 16) != 0
                        ? std::stoi(named)
                        : zel::app::test_support::send_box_id;
    const zel::app::test_support::options_dialog_run run = zel::app::test_support::run_options_dialog(
        IDOK, [box](HWND dialog) { CheckDlgButton(dialog, box, BST_UNCHECKED); });
    const bool saved = run.result == IDOK && run.messages.empty();
    ASSERT_TRUE(zel::test_support::write_file(*report, saved ? "saved" : "not saved"));
}

// Another window of the tool (its own process) clears the box in its Options dialog and saves it.
std::string cleared_in_another_window(int box) {
    SetEnvironmentVariableW(cleared_box_variable, std::to_wstring(box).c_str());
    const std::string report =
        zel::test_support::child_test_report(L"OptionsDialogChild.ClearsABox", L"options_dialog_child.txt");
    SetEnvironmentVariableW(cleared_box_variable, nullptr);
    return report;
}

// A choice the file took is the file's: a later change of the file decides the next package of
// the window that made the choice. This window's Options saved sending ticked, then another
// window of the tool (its own process) saved it cleared: nothing is sent, and the dialog opened
// again shows it cleared. The same the other way: saved cleared, then ticked by the user's
// editor: sent. A choice the file did not take (a read-only file that says send) holds for this
// process, and the user is told: nothing is sent.
enum class later_change { none, another_window, the_user };

struct choice_case {
    const char* label;
    bool ticked;     // what this window's Options saves
    bool read_only;  // the file, which says send, refuses the choice
    later_change later;
    bool sent;
};

class SavedChoiceWalk : public SilentWalk, public testing::WithParamInterface<choice_case> {};

TEST_P(SavedChoiceWalk, YieldsToALaterChangeOfTheFile) {
    using zel::app::test_support::clear_sending;
    using zel::app::test_support::run_options_dialog;
    const choice_case& row = GetParam();
    zel::app::forget_option_choices();
    write_common(L"AutoSend", L"1");
    const std::string bytes = zel::test_support::read_shared(zel::app::support_ini_path());
    std::optional<replaced_support_ini> refusing;
    if (row.read_only) {
        refusing.emplace(bytes, static_cast<LONGLONG>(bytes.size()), true);
    }
    const auto chosen = run_options_dialog(IDOK, row.ticked ? std::function<void(HWND)>() : clear_sending);
    EXPECT_EQ(chosen.result, IDOK);
    EXPECT_EQ(chosen.messages.size(), row.read_only ? 1u : 0u);

    if (row.later == later_change::another_window) {
        EXPECT_EQ(cleared_in_another_window(zel::app::test_support::send_box_id), "saved");
    } else if (row.later == later_change::the_user) {
        write_common(L"AutoSend", L"1");
    }
    const captured_output output(true);
    walk();
    // To a service out of reach here.
    EXPECT_EQ(output.text(), row.sent ? "Upload of support file failed" : "Support file was created");
    const auto again = run_options_dialog(IDCANCEL);
    ASSERT_EQ(again.ticked.size(), 5u);
    EXPECT_EQ(again.ticked[4], row.sent);
    refusing.reset();
    zel::app::forget_option_choices();
}

INSTANTIATE_TEST_SUITE_P(
    TwoWindows, SavedChoiceWalk,
    testing::Values(
        choice_case{"ticked and saved, then cleared in another window", true, false, later_change::another_window,
                    false},
        choice_case{"cleared and saved, then ticked by the user", false, false, later_change::the_user, true},
        choice_case{"cleared, not saved", false, true, later_change::none, false}),
    [](const testing::TestParamInfo<choice_case>& info) { return row_name(info.param.label); });

// A dialog that stays open while the file changes: this window's Options opens while the file says
// one thing, another window of the tool (its own process) clears a box and saves, and then this
// dialog's user changes one box and presses OK. Only the box this user changed is written: the
// other window's choice stands (sending cleared there: nothing is sent), and this user's choice
// counts where this user made one (sending ticked here: sent), with the other window's change of
// another box kept.
struct stale_case {
    const char* label;
    const wchar_t* auto_send;  // the file's as this dialog opens
    int cleared_elsewhere;     // the box the other window clears
    int changed_here;          // the box this dialog's user changes
    bool ticked_here;          // to ticked, else to cleared
    bool sent;
    std::vector<std::pair<const wchar_t*, int>> file;  // keys the file holds after this dialog's OK
};

constexpr const wchar_t* option_keys[] = {L"SystemInfo", L"SystemLog", L"Minidumps", L"Fulldupms"};

class StaleDialogWalk : public SilentWalk, public testing::WithParamInterface<stale_case> {};

TEST_P(StaleDialogWalk, WritesOnlyWhatItsUserChanged) {
    const stale_case& row = GetParam();
    zel::app::forget_option_choices();
    // Every box at its default but sending, whatever earlier walks saved.
    for (const wchar_t* key : option_keys) {
        write_common(key, nullptr);
    }
    write_common(L"AutoSend", row.auto_send);
    std::string other_window;
    const auto chosen = zel::app::test_support::run_options_dialog(IDOK, [&](HWND dialog) {
        other_window = cleared_in_another_window(row.cleared_elsewhere);
        CheckDlgButton(dialog, row.changed_here, row.ticked_here ? BST_CHECKED : BST_UNCHECKED);
    });
    EXPECT_EQ(other_window, "saved");
    EXPECT_EQ(chosen.result, IDOK);
    EXPECT_TRUE(chosen.messages.empty());
    const zel::app::support_ini_reading settings = zel::app::read_support_settings();
    for (const auto& [key, value] : row.file) {
        EXPECT_EQ(settings.number(key, -1), value) << testing::PrintToString(std::wstring(key));
    }
    const captured_output output(true);
    walk();
    // To a service out of reach here.
    EXPECT_EQ(output.text(), row.sent ? "Upload of support file failed" : "Support file was created");
    zel::app::forget_option_choices();
    for (const wchar_t* key : option_keys) {
        write_common(key, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TwoWindows, StaleDialogWalk,
    testing::Values(stale_case{"sending cleared elsewhere, minidumps cleared here", L"1", 1005, 1003, false, false,
                               {{L"AutoSend", 0}, {L"Minidumps", 0}}},
                    stale_case{"system log cleared elsewhere, sending ticked here", L"0", 1002, 1005, true, true,
                               {{L"AutoSend", 1}, {L"SystemLog", 0}}}),
    [](const testing::TestParamInfo<stale_case>& info) { return row_name(info.param.label); });

// With sending on, only a package that was made and whose submission failed says that the
// upload failed; one that could not be made says so, whatever ended it (a full disk, an exception
// while its zip was open), and no upload was tried.
TEST_F(SilentWalk, OnlyAFailedSubmissionSaysTheUploadFailed) {
    constexpr int any_submission_error = -1;  // the service is out of reach
    const struct {
        const char* label;
        bool disk_full;
        const char* failing_step;  // throws there, or null
        int code;
        const char* text;
    } rows[] = {
        {"a full disk", true, nullptr, zel::app::package_result::disk_full, "Support file could not be created"},
        {"an exception while the zip is open", false, "zip open", zel::app::package_result::zip_not_created,
         "Support file could not be created"},
        {"a service out of reach", false, nullptr, any_submission_error, "Upload of support file failed"},
        {"an exception in each submission attempt", false, "submission", ERROR_INTERNAL_ERROR,
         "Upload of support file failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        CmdLineArgs::instance()->upload = true;
        zel::app::package_state().step_reached = [&row](const char* step) {
            if (row.failing_step != nullptr && std::string_view(step) == row.failing_step) {
                throw std::runtime_error("a step failed");
            }
        };
        const captured_output output(true);
        int code = 0;
        {
            std::optional<zel::zip::test_support::refusing_disk_installed> disk;
            if (row.disk_full) {
                disk.emplace();
            }
            code = walk();
        }
        zel::app::package_state().step_reached = nullptr;
        CmdLineArgs::instance()->upload = false;
        const bool made = row.code == any_submission_error || row.code == ERROR_INTERNAL_ERROR;
        if (row.code == any_submission_error) {
            EXPECT_NE(code, 0);
            EXPECT_NE(code, static_cast<int>(zel::app::package_result::zip_not_created));
        } else {
            EXPECT_EQ(code, row.code);
        }
        EXPECT_EQ(output.text(), row.text);
        EXPECT_EQ(zel::app::app().current, page::failed);
        EXPECT_EQ(exists(zel::app::package_state().package_path), made);
        EXPECT_EQ(zel::app::app().result_package.empty(), !made);
    }
}

// Copy on a result page that offers no package leaves nothing on the clipboard: the name an
// earlier Copy of the window put there is taken away, whatever "LatestPackage" still names.
TEST_F(WindowWalk, CopyWithoutAPackageLeavesNothing) {
    const auto failing_package = [](HWND window, zel::app::package_form) {
        return start_posting_thread(window, zel::app::package_result::zip_not_created);
    };
    enum class step { made, copied, back, failed, done };
    step at = step::made;
    std::wstring made;
    std::optional<std::wstring> first_copy;
    std::optional<std::wstring> second_copy;
    const auto then = [&](const MSG& message, zel::app::App& app) {
        const bool result = message.message == zel::app::package_done_message;
        if (at == step::made && result) {
            made = zel::app::package_state().package_path;
            post_click(app.copy);
            at = step::copied;
        } else if (at == step::copied && is_click(message, app.copy)) {
            first_copy = clipboard_text();
            post_click(app.back);
            at = step::back;
        } else if (at == step::back && is_click(message, app.back)) {
            app.start_worker = failing_package;
            post_click(app.generate);
            at = step::failed;
        } else if (at == step::failed && result) {
            post_click(app.copy);
            at = step::done;
        } else if (at == step::done && is_click(message, app.copy)) {
            second_copy = clipboard_text();
            return true;
        }
        return false;
    };
    EXPECT_TRUE(walk_from_form([&](zel::app::App& app) { post_click(app.generate); }, then));
    EXPECT_EQ(zel::app::app().current, page::failed);
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(first_copy, made.substr(made.find_last_of(L'\\') + 1));
    EXPECT_EQ(second_copy, std::nullopt);
}

// A run that ends at once (a crash, std::terminate) says what became of its package, as its result
// would have, and leaves no zip that is not whole. The child side: a silent run of the program that
// fails on its package thread where the parent asks.
constexpr wchar_t crash_variable[] = L"CASELOOM_TEST_CRASH_AT";
constexpr wchar_t parent_files_variable[] = L"CASELOOM_TEST_PARENT_FILES";

TEST_F(SilentWalk, CrashingRunChild) {
    if (!zel::test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child";
    }
    // The parent's files: this process cannot clean up after its end.
    zel::files::remove_directory_tree(folder_);
    SetEnvironmentVariableW(L"CASELOOM_UI_TEST_FILES",
                            zel::test_support::environment_value(parent_files_variable).c_str());
    const std::wstring at = zel::test_support::environment_value(crash_variable);
    zel::app::install_last_resort_exit();
    zel::app::package_state().step_reached = [at](const char* step) {
        if (at == std::wstring(step, step + std::strlen(step))) {
            zel::test_support::access_violation();
        }
    };
    CmdLineArgs args = *CmdLineArgs::instance();
    args.upload = at == L"submission";
    zel::app::run_program([args] { return args; }, [this] { return walk(); });
    ADD_FAILURE() << "the run did not fail";
}

std::vector<std::wstring> packages_in(const std::wstring& folder) {
    std::vector<std::wstring> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder))) {
        if (entry.path().extension() == ".zip") {
            found.push_back(entry.path().wstring());
        }
    }
    return found;
}

struct crash_case {
    const wchar_t* at;  // the package thread's step
    DWORD code;
    const char* text;
    bool kept;
};

// One whole silent run each: one row per test, each within the watchdog's time.
class CrashingRun : public SilentWalk, public testing::WithParamInterface<crash_case> {};

TEST_P(CrashingRun, EndsAsItsPackageStands) {
    const crash_case& row = GetParam();
    const std::wstring packages = zel::app::prepare_package_folder();
    SetEnvironmentVariableW(parent_files_variable, folder_.c_str());
    SetEnvironmentVariableW(crash_variable, row.at);
    const std::vector<std::wstring> before = packages_in(packages);
    const zel::test_support::temp_test_file report(L"crashing_run_" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    // A whole silent run in the child: longer than most children, which the default bound allows.
    const auto child = zel::test_support::run_child_test(L"SilentWalk.CrashingRunChild", report.path());
    SetEnvironmentVariableW(crash_variable, nullptr);
    SetEnvironmentVariableW(parent_files_variable, nullptr);
    EXPECT_EQ(child.exit_code, row.code) << child.output;
    EXPECT_TRUE(child.output.ends_with(row.text)) << child.output;
    std::vector<std::wstring> made;
    for (const std::wstring& package : packages_in(packages)) {
        if (std::find(before.begin(), before.end(), package) == before.end()) {
            made.push_back(package);
        }
    }
    ASSERT_EQ(made.size(), row.kept ? 1u : 0u);
    if (row.kept) {
        EXPECT_TRUE(zel::zip::test_support::read_test_zip(zel::zip::test_support::read_whole_file(made[0])));
        DeleteFileW(made[0].c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crash, CrashingRun,
    testing::Values(
        // Its zip open and not whole: removed as itself.
        crash_case{L"zip open", 575, "Support file could not be created", false},
        // Made, sending on ("-ftp"), not sent: kept, and the upload failed.
        crash_case{L"submission", ERROR_INTERNAL_ERROR, "Upload of support file failed", true}),
    [](const testing::TestParamInfo<crash_case>& info) { return info.index == 0 ? "ZipOpen" : "Submission"; });

// The user's session ends (log off, shut down) while the window makes or sends a package. The
// session's messages come from another thread, as from the system: sent, each handled before
// SendMessageW returns. The reason the window gives the session to wait is watched through its
// seam (Wine keeps none).
class SessionEndWalk : public WindowWalk {
protected:
    void SetUp() override {
        WindowWalk::SetUp();
        earlier_ = folder_ + L"\\20260101_0000_EARLY_1.zip";
        std::ofstream(std::filesystem::path(earlier_)) << "an earlier package";
        zel::app::write_support_string(L"LatestPackage", earlier_);
        zel::app::set_block_reason_call([this](HWND, const wchar_t* reason) {
            reasons_.push_back(reason != nullptr ? reason : L"(withdrawn)");
            return TRUE;
        });
    }
    void TearDown() override {
        zel::app::set_block_reason_call({});
        zel::app::package_state().step_reached = nullptr;
        write_common(L"UnsentPackage", nullptr);
        WindowWalk::TearDown();
    }

    static LRESULT query(HWND window, LPARAM flags = ENDSESSION_LOGOFF) {
        return SendMessageW(window, WM_QUERYENDSESSION, 0, flags);
    }

    // "LatestPackage" and "UnsentPackage" as the file holds them now, read without waiting for
    // its turn: what the next start would find if the process ended here.
    static std::pair<std::wstring, std::wstring> recorded_now() {
        const zel::app::support_ini_reading settings = zel::app::read_support_ini(zel::app::support_ini_path());
        return {settings.text(L"LatestPackage").value_or(std::wstring()),
                settings.text(L"UnsentPackage").value_or(std::wstring())};
    }

    // WM_ENDSESSION with TRUE; how long its handler took.
    static DWORD end_session(HWND window) {
        const ULONGLONG start = GetTickCount64();
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        return static_cast<DWORD>(GetTickCount64() - start);
    }

    std::wstring earlier_;
    std::vector<std::wstring> reasons_;  // the window thread's
    const std::wstring reason_ = L"A support file is being made or sent. Ending the session now stops it.";
};

// During packing (the collection's command runs, the zip is open and copies are staged): the
// session is asked to wait unless its end is forced, and a session that goes on changes nothing.
// When it ends, the package is stopped: no zip, no staging, "LatestPackage" as it was.
TEST_F(SessionEndWalk, EndDuringPackingLeavesNoPackageNorStaging) {
    collection_test::hanging_command hang(folder_);
    SetEnvironmentVariableW(L"CASELOOM_UI_TEST_COMMAND", hang.command().c_str());
    std::atomic<HWND> window{nullptr};
    LRESULT on_form = -1;
    LRESULT while_packing = -1;
    LRESULT forced = -1;
    bool going_on = false;
    DWORD handled_ms = 0;
    std::thread session([&] {
        // Bounds that only end a hang; each wait ends with its event.
        const bool started = hang.wait_started(20000);
        EXPECT_TRUE(started);
        while_packing = query(window.load());
        forced = query(window.load(), ENDSESSION_LOGOFF | ENDSESSION_CRITICAL);
        // Another application said no: the session goes on, and so does the package.
        SendMessageW(window.load(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        going_on = !hang.ended_now();
        handled_ms = end_session(window.load());
        PostMessageW(window.load(), WM_CLOSE, 0, 0);
    });
    walk([&](const MSG& message) {
        zel::app::App& app = zel::app::app();
        if (message.message == zel::app::precheck_done_message) {
            post_click(app.next);
        } else if (is_click(message, app.next) && app.current == page::form) {
            on_form = query(app.window);
            window.store(app.window);
            post_click(app.generate);
        }
    });
    session.join();
    SetEnvironmentVariableW(L"CASELOOM_UI_TEST_COMMAND", nullptr);
    std::printf("the session's end took %lu ms to handle\n", handled_ms);

    const zel::app::PackageState& package = zel::app::package_state();
    EXPECT_EQ(on_form, TRUE);
    EXPECT_EQ(while_packing, FALSE);
    EXPECT_EQ(forced, TRUE);
    EXPECT_TRUE(going_on);
    EXPECT_TRUE(hang.ended(20000));
    EXPECT_FALSE(package.package_path.empty());
    EXPECT_FALSE(exists(package.package_path));
    EXPECT_FALSE(package.temp_folder.empty());
    EXPECT_FALSE(exists(package.temp_folder));
    EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), earlier_);
    EXPECT_EQ(reasons_, (std::vector<std::wstring>{reason_, L"(withdrawn)"}));
}

// The package's thread held where it does not see the cancel (in its submission, as a service
// that does not answer holds it; or as its zip opens): the handler waits for the thread no longer
// than its bound and settles the package itself. As it returns, which is when the system may end
// the process, a whole package is kept and recorded as not sent, and one the user had cancelled
// before is deleted instead, "LatestPackage" as it was; a zip still being written goes (as the
// writer lets go of it, or the process ends) and its staging is gone already. A whole package is
// recorded before the handler returns even when that takes longer than the rest of the settling
// may: here another run holds the settings file for seconds.
TEST_F(SessionEndWalk, EndWhileThePackageThreadIsHeldSettlesThePackageWithoutIt) {
    write_common(L"AutoSend", L"1");
    const struct {
        const char* label;
        const char* held_at;  // the package thread's step
        bool cancelled_first;
        bool kept;
        bool settings_held = false;  // by another run, from the settling on, for longer than it may last
    } rows[] = {
        {"the session ends during the upload", "submission", false, true},
        {"the session ends during the upload while the settings file is held", "submission", false, true, true},
        {"the session ends after the user cancelled the upload", "submission", true, false},
        {"the session ends as the zip opens", "zip open", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        zel::app::write_support_string(L"LatestPackage", earlier_);
        reasons_.clear();
        const zel::win::unique_handle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const zel::win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const zel::win::unique_handle hold_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(held && release && hold_ended);
        zel::app::package_state().step_reached = [&](const char* step) {
            if (std::string_view(step) == row.held_at && WaitForSingleObject(held.get(), 0) == WAIT_TIMEOUT) {
                SetEvent(held.get());
                WaitForSingleObject(release.get(), zel::test_support::hang_bound_ms(40000));
                SetEvent(hold_ended.get());
            }
        };
        std::atomic<HWND> window{nullptr};
        std::atomic<HWND> cancel{nullptr};
        std::atomic<bool> cancel_shown{false};
        DWORD handled_ms = 0;
        bool held_through_the_end = false;
        bool staging_left = true;
        std::optional<zel::zip::test_support::test_zip> kept;
        std::pair<std::wstring, std::wstring> recorded;  // latest, not sent
        const support_log_from_now log;
        std::thread session([&] {
            EXPECT_EQ(WaitForSingleObject(held.get(), zel::test_support::hang_bound_ms(20000)), WAIT_OBJECT_0);
            if (row.cancelled_first) {
                PostMessageW(window.load(), WM_COMMAND, 0, reinterpret_cast<LPARAM>(cancel.load()));
                zel::test_support::holds_within(10000, [&] { return cancel_shown.load(); });
            }
            // Held from before the handler until 3 s into its settling: longer than the 1.5 s the
            // rest of the settling may take, well within the 10 s a writer waits for its turn.
            std::thread settings_holder;
            if (row.settings_held) {
                const zel::win::unique_handle turn_taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
                settings_holder = std::thread([&] {
                    const zel::app::support_ini_turn turn;
                    SetEvent(turn_taken.get());
                    zel::test_support::holds_within(40000, [&] {
                        return log.text().find("The package thread has not ended within") != std::string::npos;
                    });
                    Sleep(3000);
                });
                WaitForSingleObject(turn_taken.get(), zel::test_support::hang_bound_ms(20000));
            }
            handled_ms = end_session(window.load());
            if (settings_holder.joinable()) {
                settings_holder.join();
            }
            held_through_the_end = WaitForSingleObject(hold_ended.get(), 0) == WAIT_TIMEOUT;
            // What the system would find if it ended the process now.
            const zel::app::PackageState& package = zel::app::package_state();
            // Its marker goes as the thread lets go of it, or the process ends.
            staging_left = exists(package.temp_folder);
            if (row.kept) {
                kept = zel::zip::test_support::read_test_zip(
                    zel::zip::test_support::read_whole_file(package.package_path));
            }
            recorded = recorded_now();
            SetEvent(release.get());
            PostMessageW(window.load(), WM_CLOSE, 0, 0);
        });
        walk_from_form(
            [&](zel::app::App& app) {
                window.store(app.window);
                cancel.store(app.cancel);
                post_click(app.generate);
            },
            [&](const MSG&, zel::app::App& app) {
                cancel_shown.store(app.current == page::failed);
                return false;
            });
        session.join();
        std::printf("the session's end took %lu ms to handle\n", handled_ms);

        const std::wstring& path = zel::app::package_state().package_path;
        EXPECT_TRUE(held_through_the_end) << "the handler waited for the package thread";
        EXPECT_FALSE(staging_left);
        if (row.kept) {
            ASSERT_TRUE(kept.has_value());
            EXPECT_TRUE(std::any_of(kept->entries.begin(), kept->entries.end(),
                                    [](const auto& entry) { return entry.central.name == "Support.log"; }));
            EXPECT_EQ(recorded.first, path);
            EXPECT_EQ(recorded.second, path);
        } else {
            EXPECT_EQ(recorded.first, earlier_);
        }
        EXPECT_EQ(exists(path), row.kept);
        EXPECT_FALSE(exists(zel::app::package_state().temp_folder + L".lock"));
        const std::string logged = log.text();
        EXPECT_NE(logged.find("The package thread has not ended within 2500 ms"), std::string::npos) << logged;
        EXPECT_EQ(reasons_, (std::vector<std::wstring>{reason_, L"(withdrawn)"}));
        DeleteFileW(path.c_str());
    }
}

// The form of a later run tells a latest package that was not sent from one that was.
TEST_F(SessionEndWalk, FormSaysWhetherTheLatestPackageWasSent) {
    const struct {
        const char* label;
        std::wstring unsent;
        bool says_unsent;
    } rows[] = {
        {"not sent", earlier_, true},
        {"another package not sent before it", folder_ + L"\\20251231_0000_OLDER_1.zip", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        write_common(L"UnsentPackage", row.unsent.c_str());
        std::wstring note;
        bool unsent = !row.says_unsent;
        walk_from_form(
            [&](zel::app::App& app) {
                note = app.last_package_note;
                unsent = SendMessageW(app.window, zel::app::window_state_message(), zel::app::window_state_unsent, 0);
            },
            [](const MSG&, zel::app::App&) { return true; });
        EXPECT_EQ(unsent, row.says_unsent);
        EXPECT_TRUE(note.starts_with(L"was generated on ")) << testing::PrintToString(note);
        EXPECT_EQ(note.ends_with(L" and was not sent"), row.says_unsent) << testing::PrintToString(note);
    }
}

} // namespace
