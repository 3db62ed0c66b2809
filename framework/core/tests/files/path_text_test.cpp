// Path text: file names, parents, joining, joining under double quotes, device names, and the
// plain form of a path written in another form.
#include "framework/core/files/path_text.h"

#include <gtest/gtest.h>

namespace zel::files {
namespace {

// Runs tables of input and expected text through the path functions, with text_case serving those
// that take one argument and local row types the others. The paths are plain text: no test creates
// them, and they need not exist. Comparisons are exact, so the tables also fix which slash, letter
// case and trailing separator a result has. Empty input has a row in each table.
struct text_case {
    const wchar_t* input;
    const wchar_t* expected;
};

// Both kinds of slash separate, whichever comes last: a/b\c and a\b/c each give c. A path that
// ends in a separator has an empty file name.
TEST(path_text, file_name_is_the_text_after_the_last_separator) {
    const text_case rows[] = {
        {L"C:\\dir\\a.txt", L"a.txt"}, {L"C:\\dir\\", L""}, {L"name.txt", L"name.txt"},
        {L"a/b\\c", L"c"},             {L"a\\b/c", L"c"},   {L"", L""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(get_file_name(row.input), row.expected) << row.input;
    }
}

TEST(path_text, parent_directory_drops_the_last_component) {
    const text_case rows[] = {
        {L"C:\\a\\b", L"C:\\a"}, {L"C:\\a\\", L"C:"},     {L"C:\\", L""}, {L"file.txt", L""},
        {L"a/b/c", L"a/b"},      {L"\\\\s\\sh\\x", L"\\\\s\\sh"}, {L"\\", L""},  {L"", L""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(get_parent_directory(row.input), row.expected) << row.input;
    }
}

// Every form a product may write its folder in names the folder as its plain form does; a
// namespace path of a volume or a device keeps its prefix, which no other form has.
TEST(path_text, plain_path_of_every_form_of_a_folder) {
    const text_case rows[] = {
        {L"C:\\ProgramData\\Velmora", L"C:\\ProgramData\\Velmora"},
        {L"C:/ProgramData/Velmora", L"C:\\ProgramData\\Velmora"},
        {L"C:\\ProgramData\\Velmora\\", L"C:\\ProgramData\\Velmora"},
        {L"C:\\ProgramData\\Velmora\\\\log\\*", L"C:\\ProgramData\\Velmora\\log\\*"},
        {L"\\\\?\\C:\\ProgramData\\Velmora", L"C:\\ProgramData\\Velmora"},
        {L"\\\\.\\C:\\ProgramData\\Velmora", L"C:\\ProgramData\\Velmora"},
        {L"//?/C:/ProgramData/Velmora/", L"C:\\ProgramData\\Velmora"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"\\\\.\\unc\\server\\share", L"\\\\server\\share"},
        {L"\\\\server\\\\share\\", L"\\\\server\\share"},
        {L"\\\\\\server", L"\\\\server"},
        {L"\\\\?\\Volume{1234}\\x\\", L"\\\\?\\Volume{1234}\\x"},
        {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
        {L"C:\\", L"C:\\"},
        {L"C:\\\\", L"C:\\"},
        {L"C:/", L"C:\\"},
        {L"C:", L"C:"},
        {L"\\", L"\\"},
        {L"a\\b\\", L"a\\b"},
        {L"", L""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(plain_path(row.input), row.expected) << row.input;
    }
}

// When one side is empty the other comes back as it is, so an empty left side keeps the leading
// separator of \b.
TEST(path_text, combine_joins_with_exactly_one_separator) {
    const struct {
        const wchar_t* left;
        const wchar_t* right;
        const wchar_t* expected;
    } rows[] = {
        {L"C:\\a\\", L"\\b", L"C:\\a\\b"}, {L"C:\\a", L"b", L"C:\\a\\b"},   {L"C:\\a", L"\\b", L"C:\\a\\b"},
        {L"C:\\a/", L"/b", L"C:\\a/b"},     {L"C:\\a\\", L"b", L"C:\\a\\b"}, {L"", L"\\b", L"\\b"},
        {L"C:\\a", L"", L"C:\\a"},          {L"", L"", L""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(path_combine(row.left, row.right), row.expected) << row.left << L" + " << row.right;
    }
}

// Blanks around the base go first, then a pair of quotes is taken off, the part is joined and the
// quotes are put back: "C:\dir\" with x.exe gives "C:\dir\x.exe". An empty base, quoted or not,
// gives the bare part without quotes or separator.
TEST(path_text, append_quoted_keeps_the_quotes_around_the_result) {
    const struct {
        const wchar_t* base;
        const wchar_t* part;
        const wchar_t* expected;
    } rows[] = {
        {L" \"C:\\Program Files\\x\"\t", L"x.exe", L"\"C:\\Program Files\\x\\x.exe\""},
        {L"C:\\dir", L"x.exe", L"C:\\dir\\x.exe"},
        {L"C:\\dir\\", L"\\x.exe", L"C:\\dir\\\\x.exe"},  // both separators are kept here
        {L"\"C:\\dir\\\"", L"x.exe", L"\"C:\\dir\\x.exe\""},
        {L"  ", L"x.exe", L"x.exe"},
        {L"\"\"", L"x.exe", L"x.exe"},
        {L"\"", L"x.exe", L"\"\\x.exe"},  // a lone quote is not a pair
        {L"\"C:\\dir\"", L"", L"\"C:\\dir\""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(append_path_quoted(row.base, row.part), row.expected) << row.base << L" + " << row.part;
    }
}

TEST(path_text, device_names_with_or_without_extension) {
    const struct {
        const wchar_t* name;
        bool device;
    } rows[] = {
        {L"CON", true},        {L"con", true},         {L"Nul", true},          {L"AUX", true},
        {L"prn", true},        {L"COM1", true},        {L"com9", true},         {L"LPT1", true},
        {L"lpt9", true},       {L"COM0", true},        {L"LPT\u00b9", true},    {L"com\u00b3", true},
        {L"CON.ini", true},    {L"nul.tar.gz", true},  {L"COM1 .txt", true},    {L"AUX  ", true},
        {L"con.", true},       {L"CONFIG", false},     {L"CON1", false},        {L"COM10", false},
        {L"LPT", false},       {L"COMA", false},       {L"com\u00b4", false},   {L" CON", false},
        {L"xCON.ini", false},  {L"settings", false},   {L"", false},            {L".con", false},
        {L"NUL_", false},      {L"PRN-1.ini", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_device_name(row.name), row.device) << testing::PrintToString(std::wstring(row.name));
    }
}

} // namespace
} // namespace zel::files
