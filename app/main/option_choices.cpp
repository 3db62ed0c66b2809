#include "app/main/option_choices.h"

#include <map>
#include <mutex>
#include <string>

namespace zel::app {

namespace {

// Set by the window's thread, read by the package thread.
struct held_choices {
    std::mutex lock;
    std::map<std::wstring, int, std::less<>> values;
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

void release_option_choice(std::wstring_view key) {
    held_choices& held = choices();
    const std::lock_guard<std::mutex> guard(held.lock);
    if (const auto found = held.values.find(key); found != held.values.end()) {
        held.values.erase(found);
    }
}

std::optional<int> chosen_option(const support_ini_reading& settings, std::wstring_view key, int default_value) {
    {
        held_choices& held = choices();
        const std::lock_guard<std::mutex> guard(held.lock);
        if (const auto found = held.values.find(key); found != held.values.end()) {
            return found->second;
        }
    }
    if (settings.unknown(key)) {
        return std::nullopt;
    }
    return settings.number(key, default_value);
}

void forget_option_choices() {
    held_choices& held = choices();
    const std::lock_guard<std::mutex> guard(held.lock);
    held.values.clear();
}

} // namespace zel::app
