// options_dialog_driver.h: the Options dialog opened modally, as the window opens it, and
// answered through window messages: a timer of this thread reads it and the message box it may
// open from inside their message loops, changes its boxes and presses a button.
//
//   const auto run = zel::app::test_support::run_options_dialog(IDOK, [](HWND dialog) {
//       CheckDlgButton(dialog, 1005, BST_UNCHECKED);
//   });
//   EXPECT_EQ(run.ticked[4], true);   // what the sending box showed
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::app::test_support {

// The check boxes, in the dialog's order; the last is "Automatically send".
inline constexpr int option_box_ids[] = {1001, 1002, 1003, 1004, 1005};
inline constexpr int send_box_id = 1005;
// The note on choices the settings file did not give.
inline constexpr int taken_off_note_id = 1006;

// What the dialog showed, the message boxes it opened, and how it was answered.
struct options_dialog_run {
    std::vector<bool> ticked;
    std::wstring title;
    std::wstring note;      // empty without one
    bool laid_out = false;  // every control within the dialog, none over another's place

    std::vector<std::wstring> messages;  // each box's caption, a line break, its text
    INT_PTR result = 0;
};

// Opens the dialog; `change` runs on it before `button` answers it. A message box it opens is
// read and answered with OK.
options_dialog_run run_options_dialog(int button, const std::function<void(HWND)>& change = {});

void clear_sending(HWND dialog);

} // namespace zel::app::test_support
