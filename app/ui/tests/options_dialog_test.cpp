// The Options dialog against this process's "Support.ini": what its boxes show for missing and
// odd values, what OK writes and that Cancel writes nothing. The dialog runs modally, as the
// window opens it; a timer of this thread reads and answers it from inside its message loop.
#include "app/main/support_ini.h"
#include "app/ui/options_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr int box_ids[] = {1001, 1002, 1003, 1004, 1005};

std::optional<std::string> file_bytes(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::wstring common_value(const wchar_t* key) {
    wchar_t value[64] = {};
    GetPrivateProfileStringW(L"Common", key, L"<missing>", value, 64, zel::app::support_ini_path().c_str());
    return value;
}

// What the dialog showed, and how it was answered.
struct dialog_run {
    std::vector<bool> ticked;
    std::wstring title;
    INT_PTR result = 0;
};

std::function<void(HWND)> answer_dialog;
HWND found_dialog = nullptr;

BOOL CALLBACK find_dialog(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770") {
        found_dialog = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK on_tick(HWND, UINT, UINT_PTR timer, DWORD) {
    found_dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, 0);
    // The timer runs in the dialog's own loop, so the dialog has been initialised.
    if (found_dialog != nullptr) {
        KillTimer(nullptr, timer);
        answer_dialog(found_dialog);
    }
}

// Opens the dialog; `change` runs on it before `button` answers it.
dialog_run run_dialog(int button, const std::function<void(HWND)>& change = {}) {
    dialog_run run;
    answer_dialog = [&](HWND dialog) {
        for (int id : box_ids) {
            run.ticked.push_back(IsDlgButtonChecked(dialog, id) == BST_CHECKED);
        }
        wchar_t title[256] = {};
        GetWindowTextW(dialog, title, 256);
        run.title = title;
        if (change) {
            change(dialog);
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, on_tick);
    run.result = zel::app::open_options_dialog(nullptr);
    KillTimer(nullptr, timer);
    return run;
}

void untick_all(HWND dialog) {
    for (int id : box_ids) {
        CheckDlgButton(dialog, id, BST_UNCHECKED);
    }
}

class OptionsDialog : public testing::Test {
protected:
    void SetUp() override {
        saved_ = file_bytes(path_);
        DeleteFileW(path_.c_str());
    }

    void TearDown() override {
        DeleteFileW(path_.c_str());
        if (saved_) {
            std::ofstream(std::filesystem::path(path_), std::ios::binary) << *saved_;
        }
    }

    void write_file(const std::string& text) {
        std::ofstream(std::filesystem::path(path_), std::ios::binary) << text;
    }

    const std::wstring path_ = zel::app::support_ini_path();
    std::optional<std::string> saved_;
};

TEST_F(OptionsDialog, WithoutTheSectionEveryBoxButFullDumpsIsTicked) {
    write_file("[Other]\r\nKey=1\r\n");
    const dialog_run run = run_dialog(IDCANCEL);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.ticked, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(run.title, L"Velmora Caseloom Settings");
}

TEST_F(OptionsDialog, AnyValueButZeroIsTickedAndOkWritesOneOrZeroForEveryBox) {
    write_file("[Common]\r\nSystemInfo=0\r\nSystemLog=5\r\nFulldupms=5\r\n");
    const dialog_run shown = run_dialog(IDOK, [](HWND dialog) { CheckDlgButton(dialog, 1003, BST_UNCHECKED); });
    EXPECT_EQ(shown.result, IDOK);
    EXPECT_EQ(shown.ticked, (std::vector<bool>{false, true, true, true, true}));
    const std::pair<const wchar_t*, const wchar_t*> written[] = {
        {L"SystemInfo", L"0"}, {L"SystemLog", L"1"}, {L"Minidumps", L"0"}, {L"Fulldupms", L"1"}, {L"AutoSend", L"1"}};
    for (const auto& [key, value] : written) {
        EXPECT_EQ(common_value(key), value) << key;
    }
}

TEST_F(OptionsDialog, CancelLeavesTheFileByteIdentical) {
    write_file("[Common]\r\nSystemLog=5\r\nEmail=a@b.c\r\n");
    const std::optional<std::string> before = file_bytes(path_);
    EXPECT_EQ(run_dialog(IDCANCEL, untick_all).result, IDCANCEL);
    EXPECT_EQ(file_bytes(path_), before);
}

TEST_F(OptionsDialog, CancelWithoutAFileMakesNone) {
    EXPECT_EQ(run_dialog(IDCANCEL, untick_all).result, IDCANCEL);
    EXPECT_FALSE(file_bytes(path_).has_value());
}

} // namespace
