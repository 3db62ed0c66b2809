// wildcard_match_test.cpp: the pattern rules, one row per case.
#include "framework/core/text/wildcard_match.h"

#include <gtest/gtest.h>

namespace {

// Runs wildcard_match over a table of patterns and texts and compares each answer with the
// expected one; the row number in a failure message names the pair. The rows cover letter case,
// what '*' and '?' may stand for, empty input and texts that end before or after the pattern does.
// Row 12 fails to match because the pattern needs two backslashes between "Backups" and
// "export.dce" and the text has one.
TEST(WildcardMatchTest, Table) {
    const struct {
        // Pattern first, then text, as wildcard_match takes them. Both are plain pointers, so a
        // swap would still compile.
        const wchar_t* pattern;
        const wchar_t* text;
        bool matches;
    } rows[] = {
        {L"*.LOG", L"c:\\x\\A.log", true},       // 0: case ignored, '*' spans folders
        {L"a?c", L"a.c", false},                 // 1: '?' never matches '.'
        {L"a?c", L"abc", true},                  // 2
        {L"", L"", true},                        // 3
        {L"", L"a", false},                      // 4
        {L"abc*", L"abc", true},                 // 5: trailing '*' matches nothing
        {L"*", L"C:\\x\\y\\z.txt", true},        // 6
        {L"*.*dmp", L"C:\\Data\\a.dmp", true},   // 7
        {L"*.*dmp", L"C:\\Data\\b.mdmp", true},  // 8
        {L"*.*dmp", L"C:\\Data\\c.txt", false},  // 9
        {L"*.*dmp", L"C:\\Data\\dmp", false},    // 10
        {L"C:\\Backups\\*\\export.dce", L"C:\\Backups\\a\\b\\export.dce", true},  // 11
        {L"C:\\Backups\\*\\export.dce", L"C:\\Backups\\export.dce", false},       // 12
        {L"a*b*c", L"aXbYbZc", true},            // 13: backtracking
        {L"a*b*c", L"aXbYbZ", false},            // 14
        {L"abc", L"ab", false},                  // 15
        {L"ab", L"abc", false},                  // 16
        {L"**", L"", true},                      // 17
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(zel::strings::wildcard_match(rows[i].pattern, rows[i].text), rows[i].matches) << "row " << i;
    }
}

} // namespace
