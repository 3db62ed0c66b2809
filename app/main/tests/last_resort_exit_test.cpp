// The run's end by std::terminate or an unhandled system exception, on the thread that fails
// (the main thread, a thread of the standard library, a window procedure's, the framework's, a
// pool's), each in a child process of its own: the prepared text on standard output once (none
// when the run's own result is out, or when the run has its window), one line in support.log,
// and the exit code; text and code as the package's state gives them, and a zip still being
// written removed with the process.
#include "app/main/last_resort_exit.h"
#include "app/zip/zip_archive_file.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/directories.h"
#include "framework/core/handles/handle.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/crash_probe.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/tasks/tests/task_hang_bound.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/threads/thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <windows.h>

namespace {

constexpr wchar_t failure_variable[] = L"CASELOOM_TEST_LAST_RESORT_FAILURE";
constexpr wchar_t log_variable[] = L"CASELOOM_TEST_LAST_RESORT_LOG";
// Not the English texts, and not only ASCII: the prepared texts are what goes out, as UTF-8.
const std::wstring prepared = L"Die Supportdatei konnte nicht erstellt werden (\u00FC)";
const std::string prepared_utf8 = "Die Supportdatei konnte nicht erstellt werden (\xC3\xBC)";
const zel::app::last_resort_texts prepared_texts{prepared, L"Supportdatei wurde erstellt (\u00FC)",
                                                 L"Supportdatei wurde hochgeladen (\u00FC)",
                                                 L"Hochladen fehlgeschlagen (\u00FC)"};
// The zip being written, in the log folder.
constexpr wchar_t unfinished_name[] = L"\\20260101_1200_ABCDE_1.zip";

// What the child's run has made of its package, as the package thread keeps it.
zel::app::last_resort_package package_found;
std::wstring unfinished_path;

zel::app::last_resort_package package_as_kept() noexcept {
    return package_found;
}

using zel::test_support::access_violation;
using zel::test_support::environment_value;

LRESULT CALLBACK throwing_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        throw std::runtime_error("out of a window procedure");
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void throw_out_of_a_window_procedure() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &throwing_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LastResortExitTest";
    RegisterClassW(&window_class);
    const HWND window = CreateWindowExW(0, L"LastResortExitTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       window_class.hInstance, nullptr);
    SendMessageW(window, WM_APP, 0, 0);
}

// Fails the way the parent asks; returns only when the failure did not end the process.
void fail(const std::wstring& how) {
    if (how == L"terminate") {
        std::terminate();
    } else if (how == L"thread throws") {
        std::thread([] { throw 42; }).join();
    } else if (how == L"window procedure throws") {
        throw_out_of_a_window_procedure();
    } else if (how == L"access violation") {
        access_violation();
    } else if (how == L"thread access violation") {
        std::thread(&access_violation).join();
    } else if (how == L"framework thread access violation") {
        // As the package thread runs.
        const auto thread = zel::tasklib::thread::create("violating", &access_violation);
        thread->start(THREAD_PRIORITY_NORMAL);
        thread->join(zel::test_support::hang_bound(zel::tasklib::duration::from_seconds(20)));
    } else if (how == L"pool access violation") {
        zel::tasklib::get_task_processor()->submit(zel::tasklib::make_task("violating", &access_violation), false);
        Sleep(zel::test_support::hang_bound_ms(20000));
    } else if (how == L"window run") {
        zel::app::prepare_last_resort_texts(prepared_texts, false);
        access_violation();
    } else if (how == L"made, sending off") {
        package_found = {true, false, false, nullptr};
        access_violation();
    } else if (how == L"made and sent") {
        package_found = {true, true, true, nullptr};
        std::thread([] { throw 42; }).join();
    } else if (how == L"made, not sent") {
        package_found = {true, true, false, nullptr};
        access_violation();
    } else if (how == L"zip being written") {
        // Held open for writing as the zip writer holds it, and only partly written.
        unfinished_path = environment_value(log_variable) + unfinished_name;
        const auto zip = zel::zip::create_archive_file(unfinished_path);
        ASSERT_NE(zip, nullptr);
        uint32_t written = 0;
        ASSERT_TRUE(zip->write("PK\x03\x04", 4, written));
        package_found = {false, true, false, unfinished_path.c_str()};
        access_violation();
    } else if (how == L"after the result") {
        ASSERT_TRUE(zel::app::claim_result_output());
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "Upload of support file failed", 29, &written, nullptr);
        zel::app::result_output_done(12152);
        std::thread([] { throw 42; }).join();
    } else if (how == L"failing twice") {
        // Another thread fails while the first failure ends the run: one text, one line.
        std::thread([] {
            Sleep(50);
            access_violation();
        }).detach();
        access_violation();
    }
}

// The child side: installs the handlers as the program does and fails.
TEST(LastResortExitChild, Fails) {
    if (!zel::test_support::child_report_path()) {
        GTEST_SKIP() << "runs only as a child";
    }
    zel::support_fwk::set_support_log_folder(environment_value(log_variable));
    zel::app::install_last_resort_exit();
    zel::app::prepare_last_resort_texts(prepared_texts, true);
    zel::app::set_last_resort_package_reader(&package_as_kept);
    fail(environment_value(failure_variable));
    ADD_FAILURE() << "the failure did not end the process";
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// How one child's run ended: the whole output's end, the code, and the support.log line.
struct ending_row {
    const wchar_t* how;
    DWORD code;
    const char* text;  // the whole output's end
    const char* logged;
    const char* also_logged = "";
};

// Where 32-bit code is emulated (QEMU), the system reports the access violation as an invalid
// instruction (0xC000001D): the code is not compared.
constexpr char violation[] = "The run ends at once (code 575): unhandled exception 0xC00000";

template <std::size_t count>
void expect_endings(const ending_row (&rows)[count]) {
    const zel::test_support::temp_folder logs;
    SetEnvironmentVariableW(log_variable, logs.path().c_str());
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.how)));
        SetEnvironmentVariableW(failure_variable, row.how);
        const std::wstring log = logs.path() + L"\\support.log";
        DeleteFileW(log.c_str());
        const zel::test_support::temp_test_file report(L"last_resort_exit_" + std::to_wstring(GetCurrentProcessId()) +
                                                       L".txt");
        const auto child = zel::test_support::run_child_test(L"LastResortExitChild.Fails", report.path());
        EXPECT_EQ(child.exit_code, row.code) << child.output;
        EXPECT_TRUE(child.output.ends_with(row.text)) << child.output;
        EXPECT_EQ(count_of(child.output, prepared_utf8), std::string(row.text) == prepared_utf8 ? 1u : 0u)
            << child.output;
        const std::string logged = zel::test_support::read_shared(log);
        EXPECT_EQ(count_of(logged, "The run ends at once"), 1u) << logged;
        EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
        EXPECT_NE(logged.find(row.also_logged), std::string::npos) << logged;
        EXPECT_EQ(GetFileAttributesW((logs.path() + unfinished_name).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    SetEnvironmentVariableW(failure_variable, nullptr);
    SetEnvironmentVariableW(log_variable, nullptr);
}

// Whatever fails, and on whatever thread, the run ends at once with its text, its line and its
// code: the text of a package that could not be created and 575, or, when the run's result is
// out already, that result's code and no second text.
TEST(LastResortExit, EveryFailureEndsTheRunWithItsTextAndCode) {
    const ending_row rows[] = {
        {L"terminate", 575, prepared_utf8.c_str(), "The run ends at once (code 575): std::terminate"},
        {L"thread throws", 575, prepared_utf8.c_str(),
         "The run ends at once (code 575): std::terminate after an exception of no standard type"},
        {L"window procedure throws", 575, prepared_utf8.c_str(),
         "The run ends at once (code 575): std::terminate after out of a window procedure"},
        {L"access violation", 575, prepared_utf8.c_str(), violation},
        {L"thread access violation", 575, prepared_utf8.c_str(), violation},
        {L"framework thread access violation", 575, prepared_utf8.c_str(), violation},
        {L"pool access violation", 575, prepared_utf8.c_str(), violation},
        {L"window run", 575, "", violation},
        {L"after the result", 12152, "Upload of support file failed",
         "The run ends at once (code 12152): std::terminate after an exception of no standard type"},
        {L"failing twice", 575, prepared_utf8.c_str(), violation},
    };
    expect_endings(rows);
}

// The text and code are those of what became of the package: made and kept with sending off, or
// made and sent: 0; made and not sent with sending on: 1359; not made: 575. A zip not yet whole
// goes with the process.
TEST(LastResortExit, TextAndCodeSayWhatBecameOfThePackage) {
    const ending_row rows[] = {
        {L"made, sending off", 0, "Supportdatei wurde erstellt (\xC3\xBC)",
         "The run ends at once (code 0): unhandled exception 0xC00000"},
        {L"made and sent", 0, "Supportdatei wurde hochgeladen (\xC3\xBC)",
         "The run ends at once (code 0): std::terminate after an exception of no standard type"},
        {L"made, not sent", 1359, "Hochladen fehlgeschlagen (\xC3\xBC)",
         "The run ends at once (code 1359): unhandled exception 0xC00000"},
        {L"zip being written", 575, prepared_utf8.c_str(), violation, "; its unfinished package was removed"},
    };
    expect_endings(rows);
}

} // namespace
