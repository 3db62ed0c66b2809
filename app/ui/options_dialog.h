// options_dialog.h: the Options dialog of the form page: what the next package holds and
// whether it is sent by itself.
//
// Each check box stands for a key of "Support.ini" (section "Common"): ticked when the key is
// not 0, its default when missing. OK writes "1" or "0" for each box the user changed, in the
// boxes' order, and nothing for a box left as it showed: the file may have changed since the
// dialog opened (another window of the tool saved "do not send"), and what the dialog showed then
// must not overwrite it. A box whose key the file cannot tell for certain (it may have lost lines,
// or cannot be read) shows the private value the next package takes, cleared, and a note above
// the boxes names each such box; OK writes it as shown, so the file then states it. A choice the
// file did not take holds for this process's packages (option_choices.h), and a message says so.
// Cancel writes nothing. The template (dialog 135) is
// the UI language's, else English's; for the second brand its title and the sending box are
// reworded with that brand's words.
//
//   zel::app::open_options_dialog(window);
#pragma once
#include <windows.h>

namespace zel::app {

inline constexpr int options_dialog_id = 135;

// Modal, owned by the window. IDOK or IDCANCEL; -1 when the dialog cannot be shown.
INT_PTR open_options_dialog(HWND owner);

} // namespace zel::app
