// The options the next package takes: the user's choice in this process before the file, and a
// file that cannot tell (unreadable, or read in part without the key) never taken as a value.
#include "app/main/option_choices.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

zel::app::support_ini_reading file_saying(std::optional<int> auto_send) {
    zel::app::support_ini_reading reading;
    if (auto_send) {
        reading.common.push_back({L"AutoSend", std::to_wstring(*auto_send)});
    }
    return reading;
}

zel::app::support_ini_reading unreadable_file() {
    zel::app::support_ini_reading reading;
    reading.error = ERROR_SHARING_VIOLATION;
    return reading;
}

zel::app::support_ini_reading part_without_the_key() {
    zel::app::support_ini_reading reading;
    reading.partial = true;
    reading.common_whole = false;
    return reading;
}

TEST(OptionChoices, TheChoiceOfThisProcessCountsBeforeTheFile) {
    const struct {
        const char* label;
        std::optional<bool> held;  // the user's choice in this process, if any
        zel::app::support_ini_reading file;
        std::optional<int> expected;
    } rows[] = {
        {"file: 0", std::nullopt, file_saying(0), 0},
        {"file: 5", std::nullopt, file_saying(5), 5},
        {"file without the key: its default", std::nullopt, file_saying(std::nullopt), 1},
        {"file unreadable: unknown", std::nullopt, unreadable_file(), std::nullopt},
        {"file read in part without the key: unknown", std::nullopt, part_without_the_key(), std::nullopt},
        {"cleared, file says send", false, file_saying(1), 0},
        {"cleared, file unreadable", false, unreadable_file(), 0},
        {"ticked, file says no", true, file_saying(0), 1},
        {"ticked, file read in part", true, part_without_the_key(), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        zel::app::forget_option_choices();
        if (row.held) {
            zel::app::hold_option_choice(L"AutoSend", *row.held);
        }
        EXPECT_EQ(zel::app::chosen_option(row.file, L"AutoSend", 1), row.expected);
        // A choice holds for its own key only.
        EXPECT_EQ(zel::app::chosen_option(row.file, L"Minidumps", 1), row.file.unknown(L"Minidumps")
                                                                          ? std::nullopt
                                                                          : std::optional<int>(1));
    }
    zel::app::forget_option_choices();
}

// A choice the file took is released to the file: the file's value counts again, for that key
// only; releasing a key without a held choice changes nothing.
TEST(OptionChoices, AChoiceTheFileTookIsTheFiles) {
    zel::app::forget_option_choices();
    zel::app::hold_option_choice(L"AutoSend", true);
    zel::app::hold_option_choice(L"Minidumps", false);
    zel::app::release_option_choice(L"AutoSend");
    zel::app::release_option_choice(L"SystemLog");
    EXPECT_EQ(zel::app::chosen_option(file_saying(0), L"AutoSend", 1), 0);
    EXPECT_EQ(zel::app::chosen_option(unreadable_file(), L"AutoSend", 1), std::nullopt);
    EXPECT_EQ(zel::app::chosen_option(file_saying(0), L"Minidumps", 1), 0);
    EXPECT_EQ(zel::app::chosen_option(unreadable_file(), L"Minidumps", 1), 0);
    zel::app::forget_option_choices();
}

} // namespace
