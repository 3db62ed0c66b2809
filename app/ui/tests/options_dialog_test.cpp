// The Options dialog against this process's "Support.ini": what its boxes show for missing and
// odd values, what OK writes and that Cancel writes nothing; choices that cannot be saved hold
// for this process and the user is told why, and a file that cannot be read shows no consent to
// send. The dialog runs modally, as the window opens it; a timer of this thread reads and answers
// it, and the message box it may open, from inside their message loops.
#include "app/main/option_choices.h"
#include "app/main/support_ini.h"
#include "app/ui/options_dialog.h"
#include "app/ui/tests/options_dialog_driver.h"

#include "framework/core/handles/handle.h"
#include "framework/core/text/system_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using zel::app::test_support::option_box_ids;
using zel::app::test_support::options_dialog_run;
using zel::app::test_support::run_options_dialog;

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

void untick_all(HWND dialog) {
    for (int id : option_box_ids) {
        CheckDlgButton(dialog, id, BST_UNCHECKED);
    }
}

class OptionsDialog : public testing::Test {
protected:
    void SetUp() override {
        saved_ = file_bytes(path_);
        DeleteFileW(path_.c_str());
        zel::app::forget_option_choices();
    }

    void TearDown() override {
        // The choices of these tests must not hold for the other tests' packages.
        zel::app::forget_option_choices();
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
    const options_dialog_run run = run_options_dialog(IDCANCEL);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.ticked, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(run.title, L"Velmora Caseloom Settings");
}

// Any value but 0 shows its box ticked. OK writes "1" or "0" for each box the user changed, and
// nothing for a box left as it showed (a key holding 5 keeps it; a missing key stays missing); a
// box changed and changed back is left as it showed.
TEST_F(OptionsDialog, AnyValueButZeroIsTickedAndOkWritesOnlyTheBoxesTheUserChanged) {
    const std::string before = "[Common]\r\nSystemInfo=0\r\nSystemLog=5\r\nFulldupms=5\r\n";
    const std::pair<const wchar_t*, const wchar_t*> kept[] = {{L"SystemInfo", L"0"},
                                                              {L"SystemLog", L"5"},
                                                              {L"Minidumps", L"<missing>"},
                                                              {L"Fulldupms", L"5"},
                                                              {L"AutoSend", L"<missing>"}};
    const struct {
        int box;  // the box the user flips
        const wchar_t* key;
        const wchar_t* written;
    } rows[] = {
        {1001, L"SystemInfo", L"1"}, {1002, L"SystemLog", L"0"}, {1003, L"Minidumps", L"0"},
        {1004, L"Fulldupms", L"0"},  {1005, L"AutoSend", L"0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.key)));
        write_file(before);
        const options_dialog_run shown = run_options_dialog(IDOK, [&row](HWND dialog) {
            const bool ticked = IsDlgButtonChecked(dialog, row.box) == BST_CHECKED;
            CheckDlgButton(dialog, row.box, ticked ? BST_UNCHECKED : BST_CHECKED);
        });
        EXPECT_EQ(shown.result, IDOK);
        EXPECT_EQ(shown.ticked, (std::vector<bool>{false, true, true, true, true}));
        EXPECT_TRUE(shown.messages.empty());
        for (const auto& [key, value] : kept) {
            const std::wstring expected = std::wstring(key) == row.key ? row.written : value;
            EXPECT_EQ(common_value(key), expected) << testing::PrintToString(std::wstring(key));
        }
    }

    // Every box flipped and flipped back: nothing changed, nothing written.
    write_file(before);
    const std::optional<std::string> bytes = file_bytes(path_);
    EXPECT_EQ(run_options_dialog(IDOK, [](HWND dialog) {
                  for (int id : option_box_ids) {
                      for (int flip = 0; flip < 2; ++flip) {
                          const bool ticked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
                          CheckDlgButton(dialog, id, ticked ? BST_UNCHECKED : BST_CHECKED);
                      }
                  }
              }).result,
              IDOK);
    EXPECT_EQ(file_bytes(path_), bytes);
}

TEST_F(OptionsDialog, CancelLeavesTheFileByteIdentical) {
    write_file("[Common]\r\nSystemLog=5\r\nEmail=a@b.c\r\n");
    const std::optional<std::string> before = file_bytes(path_);
    EXPECT_EQ(run_options_dialog(IDCANCEL, untick_all).result, IDCANCEL);
    EXPECT_EQ(file_bytes(path_), before);
}

TEST_F(OptionsDialog, CancelWithoutAFileMakesNone) {
    EXPECT_EQ(run_options_dialog(IDCANCEL, untick_all).result, IDCANCEL);
    EXPECT_FALSE(file_bytes(path_).has_value());
}

// "Support.ini" (sending on) held by another program: one that lets others read it (so the
// dialog reads it, and writes fail), and one that shares nothing (reads fail too: what it says is
// unknown, and every box shows its private value, cleared). OK with the sending box cleared says
// why the choices were not saved, and they hold for this process: the next package is not sent,
// and the dialog opened again shows them, whatever the file still says.
TEST_F(OptionsDialog, ChoicesThatCannotBeSavedHoldForThisProcessAndTheUserIsTold) {
    const struct {
        const char* label;
        DWORD sharing;
        std::vector<bool> shown;
        std::vector<bool> held;  // what the dialog opened again shows
    } rows[] = {
        {"held, readable", FILE_SHARE_READ, {true, true, true, false, true}, {true, true, true, false, false}},
        {"held, unreadable", 0, {false, false, false, false, false}, {false, false, false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        zel::app::forget_option_choices();
        write_file("[Common]\r\nAutoSend=1\r\n");
        options_dialog_run run;
        {
            const zel::win::unique_handle holder(
                CreateFileW(path_.c_str(), GENERIC_READ, row.sharing, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
            run = run_options_dialog(IDOK, [](HWND dialog) { CheckDlgButton(dialog, 1005, BST_UNCHECKED); });
        }
        EXPECT_EQ(run.result, IDOK);
        EXPECT_EQ(run.ticked, row.shown);
        ASSERT_EQ(run.messages.size(), 1u);
        // The system's reason in the middle line: its text for the code of the refused write.
        const std::wstring head = L"Velmora Caseloom Settings\nYour choices could not be saved in Support.ini:\n";
        const std::wstring tail = L"\nThey apply to the support files made until you close this tool.";
        const std::wstring& message = run.messages[0];
        ASSERT_TRUE(message.starts_with(head) && message.ends_with(tail)) << testing::PrintToString(message);
        const std::wstring reason = message.substr(head.size(), message.size() - head.size() - tail.size());
        EXPECT_TRUE(reason == zel::system_message(ERROR_ACCESS_DENIED) ||
                    reason == zel::system_message(ERROR_SHARING_VIOLATION))
            << testing::PrintToString(reason);
        EXPECT_EQ(common_value(L"AutoSend"), L"1");
        EXPECT_EQ(zel::app::chosen_option(zel::app::read_support_settings(), zel::app::auto_send_choice).value, 0);

        const options_dialog_run again = run_options_dialog(IDCANCEL);
        EXPECT_EQ(again.ticked, row.held);
        EXPECT_TRUE(again.messages.empty());
    }
}

// A "Support.ini" that may have lost lines (a user's "no minidumps", saved without its last line
// end): the dialog shows what the next package takes (the choices the file states, the others
// off), a note above the boxes names those taken as off without covering any control, and OK with
// no change saves the boxes as shown: the file then states every choice, nothing is refused, and
// the dialog opened again shows the same without a note. Its neighbour with the line end shows the
// defaults for what it does not state, without a note.
TEST_F(OptionsDialog, FileThatMayHaveLostLinesShowsTheChoicesTakenAsOffAndOkSavesThem) {
    write_file("[Common]\r\nMinidumps=0\r\nAutoSend=1\r\n; note");
    const options_dialog_run run = run_options_dialog(IDOK);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.ticked, (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(run.note, L"Not given in Support.ini, so taken as off until your choices are saved: Basic "
                        L"information, Log files, Full dumps.");
    EXPECT_TRUE(run.laid_out);
    EXPECT_TRUE(run.messages.empty());
    const std::pair<const wchar_t*, const wchar_t*> saved[] = {
        {L"SystemInfo", L"0"}, {L"SystemLog", L"0"}, {L"Minidumps", L"0"}, {L"Fulldupms", L"0"}, {L"AutoSend", L"1"}};
    for (const auto& [key, value] : saved) {
        EXPECT_EQ(common_value(key), value) << testing::PrintToString(std::wstring(key));
    }
    const zel::app::support_ini_reading file = zel::app::read_support_settings();
    EXPECT_EQ(file.doubt, zel::app::support_ini_doubt::none);
    EXPECT_EQ(file.text(L"Email"), std::nullopt);

    const options_dialog_run again = run_options_dialog(IDCANCEL);
    EXPECT_EQ(again.ticked, run.ticked);
    EXPECT_EQ(again.note, L"");
    EXPECT_TRUE(again.laid_out);

    write_file("[Common]\r\nMinidumps=0\r\nAutoSend=1\r\n; note\r\n");
    const options_dialog_run sound = run_options_dialog(IDCANCEL);
    EXPECT_EQ(sound.ticked, (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(sound.note, L"");
}

} // namespace
