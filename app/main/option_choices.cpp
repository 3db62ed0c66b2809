/*
 * Decides an option's value from the choices held in this process and from Support.ini. A held
 * choice goes before the value the file states, then comes the private value where the reading
 * calls for it, and last the option's default. The other functions change the shared record behind
 * these answers, each under its lock.
 */
#include "app/main/option_choices.h"

#include <map>
#include <mutex>

namespace zel::app {

namespace {

// Set by the window's thread and by every writer of the file, read by the package thread.
struct held_choices {
    std::mutex lock;
    // std::less<> lets find take a wstring_view without building a string.
    std::map<std::wstring, int, std::less<>> values;
    std::map<std::wstring, support_ini_doubt, std::less<>> taken_off;
};

held_choices& choices() {
    static held_choices held;
    return held;
}

} // namespace

void hold_option_choice(std::wstring_view key, bool ticked) {
    held_choices& held = choices();
    const std::lock_guard<std::mutex> guard(held.lock);
    held.values.insert_or_assign(std::wstring(key), ticked ? 1 : 0);
}

// Drops the note along with the held choice, so that the next answer rests on the settings alone.
void release_option_choice(std::wstring_view key) {
    held_choices& held = choices();
    const std::lock_guard<std::mutex> guard(held.lock);
    if (const auto found = held.values.find(key); found != held.values.end()) {
        // Erased through the iterator: before C++23, erase takes no wstring_view as a key.
        held.values.erase(found);
    }
    if (const auto found = held.taken_off.find(key); found != held.taken_off.end()) {
        held.taken_off.erase(found);
    }
}

void note_choice_taken_off(std::wstring_view key, support_ini_doubt doubt) {
    held_choices& held = choices();
    const std::lock_guard<std::mutex> guard(held.lock);
    held.taken_off.insert_or_assign(std::wstring(key), doubt);
}

chosen_value chosen_option(const support_ini_reading& settings, const support_choice& choice) {
    // An empty optional never equals private_choice_value, so a note stops counting once the file
    // states no value or another one. It stays in the map without effect until it is released or
    // forgotten.
    const std::optional<int> stated = settings.stated(choice.key);
    {
        held_choices& held = choices();
        const std::lock_guard<std::mutex> guard(held.lock);
        // Being present is what counts: a held 0 wins over a 1 in the file.
        if (const auto found = held.values.find(choice.key); found != held.values.end()) {
            return {.value = found->second, .taken_private = false, .reason = {}};
        }
        // What this process stated as taken off, as long as the file still says so.
        if (const auto found = held.taken_off.find(choice.key);
            found != held.taken_off.end() && stated == private_choice_value) {
            return {.value = private_choice_value, .taken_private = true, .reason = doubt_text(found->second)};
        }
    }
    // This tests whether a value is stated, not the value itself: a stated 0 is returned even
    // where the default is 1.
    if (stated) {
        return {.value = *stated, .taken_private = false, .reason = {}};
    }
    if (settings.takes_private(choice.key)) {
        return {.value = private_choice_value, .taken_private = true, .reason = settings.doubt_reason()};
    }
    return {.value = choice.default_value, .taken_private = false, .reason = {}};
}

void forget_option_choices() {
    held_choices& held = choices();
    const std::lock_guard<std::mutex> guard(held.lock);
    // Both maps are emptied under one lock, so no reader finds the choices gone and the notes
    // still there.
    held.values.clear();
    held.taken_off.clear();
}

} // namespace zel::app
