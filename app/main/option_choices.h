// option_choices.h: the package options the user chose in the window that "Support.ini" could
// not take, held for the packages of this process, and the choices this process took as off.
//
// A choice the file took is the file's from then on: a later change of the file (another window
// of the tool, the user, a policy) counts for the next package, as it does for a window that made
// no choice. A choice the file could not take (read-only, denied, held by a sync client) is held
// for this process instead, so that the user's "do not send" does not turn back into the file's
// "send". A key without a held choice is read from the file (support_ini_reading::choice): a value
// the file cannot tell for certain takes its private value, and is never taken as consent.
//
// A write of this process to a file that may have lost lines states each choice the file did not
// state with its private value (support_ini_unicode.h): that value is still no one's choice, and
// counts as taken as off for this process while the file states it, until the user chooses.
//
//   if (saved) zel::app::release_option_choice(L"AutoSend"); else zel::app::hold_option_choice(L"AutoSend", false);
//   const zel::app::chosen_value send = zel::app::chosen_option(settings, zel::app::auto_send_choice);
//   if (send.value == 1) { ... }
#pragma once
#include "app/main/support_ini_reading.h"

#include <string>
#include <string_view>

namespace zel::app {

// The user's choice for the key, which the file did not take: 1 ticked, 0 not.
void hold_option_choice(std::wstring_view key, bool ticked);

// The file took the user's choice for the key: the file's value counts from now on.
void release_option_choice(std::wstring_view key);

// This process stated the key's private value in a file that did not state it, for this doubt.
void note_choice_taken_off(std::wstring_view key, support_ini_doubt doubt);

struct chosen_value {
    int value;
    bool taken_private;  // neither held nor stated by anyone: the file could not tell it for certain
    std::string reason;  // why, for support.log: "Support.ini <reason>"; empty unless taken_private
};

// The choice held for the key, else the file's.
chosen_value chosen_option(const support_ini_reading& settings, const support_choice& choice);

// Forgets every choice held or taken as off (tests walk the window more than once in one process).
void forget_option_choices();

} // namespace zel::app
