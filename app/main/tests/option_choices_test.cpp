// The options the next package takes: the user's choice in this process before the file, and a
// file that cannot tell for certain (unreadable, read in part without the key, or one that may
// have lost lines and does not state it) giving the private value, never the default.
#include "app/main/option_choices.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

zel::app::support_ini_reading file_saying(std::optional<int> auto_send,
                                          zel::app::support_ini_doubt doubt = zel::app::support_ini_doubt::none) {
    zel::app::support_ini_reading reading;
    reading.doubt = doubt;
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

constexpr auto no_last_line_end = zel::app::support_ini_doubt::no_last_line_end;

TEST(OptionChoices, TheChoiceOfThisProcessCountsBeforeTheFile) {
    const struct {
        const char* label;
        std::optional<bool> held;  // the user's choice in this process, if any
        zel::app::support_ini_reading file;
        int expected;
        bool taken_private;
        int minidumps;  // a choice of another key, never held here
    } rows[] = {
        {"file: 0", std::nullopt, file_saying(0), 0, false, 1},
        {"file: 5", std::nullopt, file_saying(5), 5, false, 1},
        {"file without the key: its default", std::nullopt, file_saying(std::nullopt), 1, false, 1},
        {"file unreadable: off", std::nullopt, unreadable_file(), 0, true, 0},
        {"file read in part without the key: off", std::nullopt, part_without_the_key(), 0, true, 0},
        {"file that may have lost lines, without the key: off", std::nullopt,
         file_saying(std::nullopt, no_last_line_end), 0, true, 0},
        {"file that may have lost lines, stating 1", std::nullopt, file_saying(1, no_last_line_end), 1, false, 0},
        {"cleared, file says send", false, file_saying(1), 0, false, 1},
        {"cleared, file unreadable", false, unreadable_file(), 0, false, 0},
        {"ticked, file says no", true, file_saying(0), 1, false, 1},
        {"ticked, file read in part", true, part_without_the_key(), 1, false, 0},
        {"ticked, file that may have lost lines", true, file_saying(std::nullopt, no_last_line_end), 1, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        zel::app::forget_option_choices();
        if (row.held) {
            zel::app::hold_option_choice(L"AutoSend", *row.held);
        }
        const zel::app::chosen_value send = zel::app::chosen_option(row.file, zel::app::auto_send_choice);
        EXPECT_EQ(send.value, row.expected);
        EXPECT_EQ(send.taken_private, row.taken_private);
        // A choice holds for its own key only.
        EXPECT_EQ(zel::app::chosen_option(row.file, zel::app::minidumps_choice).value, row.minidumps);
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
    EXPECT_EQ(zel::app::chosen_option(file_saying(0), zel::app::auto_send_choice).value, 0);
    EXPECT_TRUE(zel::app::chosen_option(unreadable_file(), zel::app::auto_send_choice).taken_private);
    EXPECT_EQ(zel::app::chosen_option(file_saying(0), zel::app::minidumps_choice).value, 0);
    EXPECT_EQ(zel::app::chosen_option(unreadable_file(), zel::app::minidumps_choice).value, 0);
    EXPECT_FALSE(zel::app::chosen_option(unreadable_file(), zel::app::minidumps_choice).taken_private);
    EXPECT_EQ(zel::app::chosen_option(file_saying(1), zel::app::system_log_choice).value, 1);
    zel::app::forget_option_choices();
}

// A choice this process stated with its private value, in a file that did not state it, is still
// taken as off (with the file's doubt as the reason) while the file says so; a value the file
// states otherwise, or the user's choice in this process, is no longer.
TEST(OptionChoices, AChoiceThisProcessTookAsOffStaysTakenAsOffWhileTheFileSaysSo) {
    zel::app::forget_option_choices();
    zel::app::note_choice_taken_off(L"AutoSend", no_last_line_end);
    const zel::app::chosen_value taken = zel::app::chosen_option(file_saying(0), zel::app::auto_send_choice);
    EXPECT_EQ(taken.value, 0);
    EXPECT_TRUE(taken.taken_private);
    EXPECT_EQ(taken.reason, zel::app::doubt_text(no_last_line_end));
    EXPECT_FALSE(zel::app::chosen_option(file_saying(0), zel::app::minidumps_choice).taken_private);
    const zel::app::chosen_value changed = zel::app::chosen_option(file_saying(1), zel::app::auto_send_choice);
    EXPECT_EQ(changed.value, 1);
    EXPECT_FALSE(changed.taken_private);
    zel::app::hold_option_choice(L"AutoSend", false);
    EXPECT_FALSE(zel::app::chosen_option(file_saying(0), zel::app::auto_send_choice).taken_private);
    zel::app::release_option_choice(L"AutoSend");
    EXPECT_FALSE(zel::app::chosen_option(file_saying(0), zel::app::auto_send_choice).taken_private);
    zel::app::forget_option_choices();
}

} // namespace
