// The INI tree: dotted paths, typed getters with their last-error codes, values, listings and
// tree comparison.
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_section.h"
#include "framework/core/ini/ini_tree_diff.h"
#include "framework/core/tests/ini/ini_test_support.h"

#include <gtest/gtest.h>

#include <limits>

#include <windows.h>

namespace {

using zel::ini::section;
using zel::test_support::describe;

// Comparing addresses shows that the later calls return the existing node and not a new one that
// looks the same. "COMMON.sub" matches without regard to case and leaves the stored names alone,
// so the listing still gives "Common" and "Sub".
TEST(ini_section, dotted_paths_create_once_and_keep_the_first_case) {
    section root;
    section& sub = root.get_or_create_section(L"Common.Sub");
    EXPECT_EQ(&root.get_or_create_section(L"Common.Sub"), &sub);
    EXPECT_EQ(&root.get_or_create_section(L"COMMON.sub"), &sub);
    EXPECT_EQ(root.get_sections(), std::vector<std::wstring>{L"Common"});
    EXPECT_EQ(root.find_section(L"common").get_sections(), std::vector<std::wstring>{L"Sub"});
    EXPECT_EQ(&root.find_section(L"common.SUB"), &sub);
    EXPECT_TRUE(root.has_section(L"Common"));
    EXPECT_TRUE(root.has_section(L"common.sub"));
}

// "a..b" splits into "a", an empty name and "b", so the dump shows the middle child as "[a.]", and
// "c." likewise ends in a nameless child. The empty path does not stand for the root itself: it
// makes a nameless child, dumped as "[]".
TEST(ini_section, empty_parts_are_children_with_the_empty_name) {
    section root;
    root.get_or_create_section(L"a..b");
    root.get_or_create_section(L"c.");
    root.get_or_create_section(L"");
    EXPECT_EQ(describe(root), L"[]\n[a]\n[a.]\n[a..b]\n[c]\n[c.]\n");
    EXPECT_TRUE(root.has_section(L""));
    EXPECT_TRUE(root.has_section(L"a..b"));
}

// A miss is recognised by address, because every failed lookup returns the same object. That
// object has to stay empty, or one caller's change would show up in all later misses.
TEST(ini_section, missing_paths_give_the_shared_empty_section_and_change_nothing) {
    section root;
    root.get_or_create_section(L"a.b")[L"k"] = L"v";
    const std::wstring before = describe(root);
    // The paths fail at different depths: "x" at the first part, "a.x" at the second, "a.b.c"
    // below an existing leaf. "a." and "." ask for nameless children, which get_or_create_section
    // would make but a lookup must not.
    for (const wchar_t* path : {L"x", L"a.x", L"a.b.c", L"x.y", L"a.", L"."}) {
        EXPECT_EQ(&root.find_section(path), &section::empty()) << testing::PrintToString(std::wstring(path));
        EXPECT_FALSE(root.has_section(path));
    }
    EXPECT_EQ(describe(root), before);
    EXPECT_TRUE(section::empty().values().empty());
    EXPECT_TRUE(section::empty().children().empty());
}

// The results are those of a call with -1 as the default, so -1 beside a nonzero error means that
// the default came back.
struct getter_case {
    const wchar_t* value;  // nullptr: the key is missing
    int32_t int_result;
    DWORD int_error;
    int64_t int64_result;
    DWORD int64_error;
};

TEST(ini_section, typed_getters_report_through_the_last_error) {
    constexpr DWORD not_number = ERROR_INVALID_DATATYPE;
    constexpr DWORD missing = ERROR_PATH_NOT_FOUND;
    const getter_case cases[] = {
        {L"42", 42, 0, 42, 0},                                                          // 0
        {L"12abc", 12, 0, 12, 0},                                                       // 1 rest ignored
        {L"  -7", -7, 0, -7, 0},                                                        // 2 blanks and sign
        {L"abc", -1, not_number, -1, not_number},                                       // 3 no digits
        {L"", -1, not_number, -1, not_number},                                          // 4
        {L"2147483648", -1, not_number, 2147483648LL, 0},                               // 5 beyond 32 bits
        {L"-9223372036854775808", -1, not_number, std::numeric_limits<int64_t>::min(), 0},  // 6
        {L"9223372036854775808", -1, not_number, -1, not_number},                       // 7 beyond 64 bits
        {nullptr, -1, missing, -1, missing},                                            // 8
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const getter_case& c = cases[row];
        section values;
        // Indexing creates the key, so it must not happen for the row without a value; otherwise
        // that row would test an empty value instead of a missing key.
        if (c.value != nullptr) {
            values[L"Key"] = c.value;
        }
        // 12345 is a code no row expects. A getter that leaves the last error untouched therefore
        // fails in the successful rows too, where it has to write 0.
        SetLastError(12345);
        EXPECT_EQ(values.get_int(L"KEY", -1), c.int_result) << "row " << row;
        EXPECT_EQ(GetLastError(), c.int_error) << "row " << row;
        SetLastError(12345);
        EXPECT_EQ(values.get_int64(L"key", -1), c.int64_result) << "row " << row;
        EXPECT_EQ(GetLastError(), c.int64_error) << "row " << row;
        SetLastError(12345);
        // Only the missing key gives the default here. The empty value of row 4 counts as found:
        // the result is "" with code 0, although both number getters reject it.
        EXPECT_EQ(values.get_string(L"kEy", L"default"), c.value ? c.value : L"default") << "row " << row;
        EXPECT_EQ(GetLastError(), c.value ? 0 : missing) << "row " << row;
    }
}

TEST(ini_section, values_keep_the_first_key_case_and_erase_ignores_case) {
    section values;
    values[L"key"] = L"1";
    values[L"Key"] = L"2";
    // The second assignment replaces the value but not the spelling of the key, so one entry is
    // left, with the name from the first write and the value from the second.
    EXPECT_EQ(describe(values), L"key=2\n");
    values[L"B"] = L"";
    values[L"a"] = L"";
    // The listing is sorted without regard to case: by character code "B" would come before "a".
    EXPECT_EQ(values.get_values(), (std::vector<std::wstring>{L"a", L"B", L"key"}));
    EXPECT_EQ(values.erase_value(L"KEY"), 1u);
    EXPECT_EQ(values.erase_value(L"KEY"), 0u);
    EXPECT_EQ(values.get_values(), (std::vector<std::wstring>{L"a", L"B"}));
}

TEST(ini_section, moving_a_file_hands_over_the_tree) {
    zel::ini::ini_file source;
    source.root().get_or_create_section(L"a")[L"k"] = L"v";
    source.set_encoding(zel::ini::encoding::utf8);
    zel::ini::ini_file target;
    target.root().get_or_create_section(L"old")[L"x"] = L"y";
    target.root()[L"root value"] = L"z";
    target = std::move(source);
    // Assignment replaces the whole tree, so neither the old section nor the value directly in the
    // root survives.
    EXPECT_EQ(describe(target.root()), L"[a]\nk=v\n");
    EXPECT_EQ(target.encoding(), zel::ini::encoding::utf8);
    // The moved-from file is read on purpose: it must be left with an empty tree.
    EXPECT_EQ(describe(source.root()), L"");
    // A new file starts as UTF-16LE, so the UTF-8 seen in the target can only have come from the
    // source.
    EXPECT_EQ(zel::ini::ini_file().encoding(), zel::ini::encoding::utf16_le);
}

using entries = std::vector<zel::ini::diff_entry>;

TEST(ini_tree_diff, reports_keys_only_in_one_tree_and_changed_values) {
    section first;
    first.get_or_create_section(L"Common")[L"a"] = L"1";
    first.get_or_create_section(L"Common")[L"same"] = L"x";
    first.get_or_create_section(L"Common.Sub")[L"case"] = L"Value";
    first.get_or_create_section(L"OnlyFirst")[L"k"] = L"v";
    first.get_or_create_section(L"EmptyOnlyFirst");
    section second;
    second.get_or_create_section(L"COMMON")[L"b"] = L"1";
    second.get_or_create_section(L"common")[L"SAME"] = L"x";
    second.get_or_create_section(L"common.sub")[L"Case"] = L"value";
    second.get_or_create_section(L"Other.Deep")[L"n"] = L"2";

    // The stale entry must be gone afterwards: diff replaces what a list held instead of appending
    // to it.
    entries only_first{{L"stale", L"", L"", L""}};
    entries changed;
    entries only_second;
    zel::ini::tree_diff(first, second).diff(&only_first, &changed, &only_second);
    // A key held by one tree has its value in the last field and an empty third field, whichever
    // tree holds it. EmptyOnlyFirst has no keys and so gives no entry.
    EXPECT_EQ(only_first, (entries{{L"Common", L"a", L"", L"1"}, {L"OnlyFirst", L"k", L"", L"v"}}));
    // Names match without regard to case but values do not: "Value" against "value" is a change,
    // while "same" and "SAME" with equal values go unreported. The entry takes its names from the
    // first tree.
    EXPECT_EQ(changed, (entries{{L"Common.Sub", L"case", L"Value", L"value"}}));
    EXPECT_EQ(only_second, (entries{{L"COMMON", L"b", L"", L"1"}, {L"Other.Deep", L"n", L"", L"2"}}));
}

TEST(ini_tree_diff, identical_trees_and_renamed_keys) {
    section first;
    first.get_or_create_section(L"s.t")[L"a"] = L"1";
    first.get_or_create_section(L"s")[L"c"] = L"3";
    const section copy = first;
    entries only_first, changed, only_second;
    zel::ini::tree_diff(first, copy).diff(&only_first, &changed, &only_second);
    EXPECT_TRUE(only_first.empty() && changed.empty() && only_second.empty());

    section renamed;
    renamed.get_or_create_section(L"S.T")[L"b"] = L"1";
    renamed.get_or_create_section(L"S")[L"C"] = L"3";
    // A null list means that its kind of difference is not wanted. The renamed key appears once on
    // each side although its value is "1" in both, as keys are paired by name only.
    zel::ini::tree_diff(first, renamed).diff(&only_first, nullptr, &only_second);
    EXPECT_EQ(only_first, (entries{{L"s.t", L"a", L"", L"1"}}));
    EXPECT_EQ(only_second, (entries{{L"S.T", L"b", L"", L"1"}}));
}

TEST(ini_tree_diff, names_holding_dots_are_matched_as_one_name) {
    section first;
    // get_or_create_child takes the name whole, so this is one section directly below the root.
    // Both trees would print the path "a.b", and a comparison of joined paths would wrongly find
    // them equal.
    first.get_or_create_child(L"a.b")[L"k"] = L"1";
    section second;
    second.get_or_create_section(L"a.b")[L"k"] = L"1";  // nested: a, then b
    entries only_first;
    zel::ini::tree_diff(first, second).diff(&only_first, nullptr, nullptr);
    EXPECT_EQ(only_first, (entries{{L"a.b", L"k", L"", L"1"}}));
}

} // namespace
