// Archive names: separators, dot parts, the length cut, the UTF-8 field and the stored-extension rule.
#include "app/zip/zip_name.h"

#include <gtest/gtest.h>

namespace zel::zip {
namespace {

// An archive folder of the given length in characters, in parts of at most 100 (as a file
// system holds them), without its final "/".
std::wstring long_folder(size_t length, wchar_t letter = L'c') {
    return std::wstring(100, L'a') + L"/" + std::wstring(100, L'b') + L"/" + std::wstring(length - 202, letter);
}

TEST(ZipNameTest, ArchiveNames) {
    struct row {
        std::wstring name;
        std::wstring archive;
    };
    const std::wstring long_name(300, L'n');
    const std::wstring pair = L"\xD83D\xDE00"; // one character outside the basic plane
    const std::wstring cyrillic_folder(130, L'\u0416'); // 260 UTF-8 bytes
    const row rows[] = {
        {L"logs\\app\\trace.log", L"logs/app/trace.log"},
        {L"Data\\..\\..\\Windows\\win.ini", L"Data/Windows/win.ini"}, // nothing climbs out of the root
        {L"/already/slashed", L"already/slashed"},
        {L"\\a.txt", L"a.txt"},
        {L"a\\.\\b\\\\c/./d", L"a/b/c/d"},
        {L"..\\.\\..", L""},
        {L"...\\.x", L".../.x"}, // only whole "." and ".." parts go
        {long_name, long_name.substr(0, 259)},
        {std::wstring(258, L'a') + pair, std::wstring(258, L'a')}, // the pair is not split
        {std::wstring(255, L'a') + pair + L"z", std::wstring(255, L'a') + pair}, // 259 bytes in UTF-8
        {std::wstring(257, L'a') + pair + L"z", std::wstring(257, L'a')},        // the pair's 4 bytes pass 259
        // The cut lands on the separator: a file's name never ends in "/".
        {std::wstring(258, L'f') + L"\\file.txt", std::wstring(258, L'f')},
        // 259 characters, but the UTF-8 limit cuts after 129 letters of two bytes.
        {cyrillic_folder + L"\\a.txt", cyrillic_folder.substr(0, 129)},
        {std::wstring(86, L'\u65e5') + L"/b", std::wstring(86, L'\u65e5')}, // 258 bytes, then "/" at 259
        // A cut never leaves a last part "." or "..", nor an empty one where a character still
        // fits: the file keeps its folder under "~".
        {long_folder(257) + L"\\.hidden-one.txt", long_folder(257) + L"/~"},
        {long_folder(256) + L"\\..hidden", long_folder(256) + L"/~"},
        {long_folder(256) + L"\\.\u00e9t\u00e9", long_folder(256) + L"/~"}, // the 2 bytes of "\u00e9" pass 259
        {long_folder(257) + L"\\\u00e9t\u00e9.txt", long_folder(257) + L"/~"},
        {long_folder(254) + L"\\..hidden", long_folder(254) + L"/..hi"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(archive_name(rows[i].name), rows[i].archive) << "row " << i;
    }
}

// Another file whose cut name is taken gets "~n" before its extension, within both limits.
TEST(ZipNameTest, NumberedNames) {
    struct row {
        std::wstring name;
        unsigned number;
        std::wstring numbered;
    };
    const std::wstring pair = L"\xD83D\xDE00";
    const std::wstring cyrillic(129, L'\u0416'); // 258 UTF-8 bytes
    const row rows[] = {
        {L"logs/trace.log", 2, L"logs/trace~2.log"},
        {L"a.b/c", 3, L"a.b/c~3"},           // a dot in a folder is no extension
        {L".hidden", 2, L".hidden~2"},       // nor is a leading dot
        {L"x.tar.gz", 10, L"x.tar~10.gz"},
        {L"n", 4294967295u, L"n~4294967295"},
        {std::wstring(259, L'a'), 2, std::wstring(257, L'a') + L"~2"},
        {std::wstring(255, L'a') + L".gz", 2, std::wstring(254, L'a') + L"~2.gz"},
        {std::wstring(255, L'a') + L".gz", 100, std::wstring(252, L'a') + L"~100.gz"},
        {cyrillic, 2, cyrillic.substr(0, 128) + L"~2"},                       // 258 bytes
        {std::wstring(255, L'a') + pair, 2, std::wstring(255, L'a') + L"~2"}, // the pair is not split
        {std::wstring(200, L'f') + L"/" + std::wstring(58, L'g'), 2,
         std::wstring(200, L'f') + L"/" + std::wstring(56, L'g') + L"~2"},
        // An extension too long to keep beside the number is cut with the rest.
        {L"a." + std::wstring(257, L'e'), 2, L"a." + std::wstring(255, L'e') + L"~2"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::wstring numbered = numbered_archive_name(rows[i].name, rows[i].number);
        EXPECT_EQ(numbered, rows[i].numbered) << "row " << i;
        EXPECT_EQ(archive_name(numbered), numbered) << "row " << i << ": within both limits";
    }
}

// The number replaces characters of the last part only. Where "~" and the number do not fit
// beside the folder, the whole last part becomes the number in base 36 (0-9, then a-z); where
// that does not fit either, no name is left.
TEST(ZipNameTest, NumberedNamesKeepTheirFolder) {
    struct row {
        std::wstring folder;
        std::wstring last_part;
        unsigned number;
        std::wstring numbered_part; // empty: no name is left
    };
    const std::wstring cyrillic_folder(128, L'\u0416'); // 256 UTF-8 bytes: 2 are left after its "/"
    const row rows[] = {
        {long_folder(256), L"ab", 9, L"~9"},       {long_folder(256), L"ab", 10, L"a"},
        {long_folder(256), L"ab", 99, L"2r"},      {long_folder(256), L"ab", 100, L"2s"},
        {long_folder(256), L"ab", 1295, L"zz"},    {long_folder(256), L"ab", 1296, L""},
        {long_folder(255), L"abc", 9, L"a~9"},     {long_folder(255), L"abc", 10, L"~10"},
        {long_folder(255), L"abc", 99, L"~99"},    {long_folder(255), L"abc", 100, L"2s"},
        {long_folder(257), L"~", 2, L"2"},         {long_folder(257), L"a", 9, L"9"},
        {long_folder(257), L"a", 10, L"a"},        {long_folder(257), L"a", 35, L"z"},
        {long_folder(257), L"a", 36, L""},         {long_folder(253), L"a.txt", 9, L"a.t~9"},
        {long_folder(254), L"a.tx", 10, L"a~10"}, {cyrillic_folder, L"ab", 10, L"a"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::wstring folder = rows[i].folder + L"/";
        const std::wstring numbered = numbered_archive_name(folder + rows[i].last_part, rows[i].number);
        const std::wstring expected = rows[i].numbered_part.empty() ? L"" : folder + rows[i].numbered_part;
        EXPECT_EQ(numbered, expected) << "row " << i;
        EXPECT_EQ(archive_name(numbered), numbered) << "row " << i << ": within both limits";
    }
}

TEST(ZipNameTest, UncutNamesAreCleanedButKeepTheirLength) {
    const std::wstring long_name(300, L'n');
    EXPECT_EQ(uncut_archive_name(L"Data\\..\\.\\" + long_name), L"Data/" + long_name); // ".." parts are dropped
    EXPECT_EQ(uncut_archive_name(L"\\logs\\trace.log"), L"logs/trace.log");
    EXPECT_EQ(uncut_archive_name(L"..\\."), L"");
}

TEST(ZipNameTest, NameFieldsAreUtf8CutBetweenCharacters) {
    struct row {
        std::wstring name;
        std::string field;
        bool utf8_flag;
    };
    const row rows[] = {
        {L"logs/trace.log", "logs/trace.log", false},
        {L"M\u00fcller.txt", "M\xc3\xbcller.txt", true},
        {L"\u65e5\u672c.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", true},
        // 258 ASCII bytes and a 2-byte character: the character does not fit and goes.
        {std::wstring(258, L'a') + L"\u00e9", std::string(258, 'a'), false},
        // 86 three-byte characters are 258 bytes; the 87th would end at byte 261.
        {std::wstring(87, L'\u65e5'), [] {
             std::string s;
             for (int i = 0; i < 86; ++i) s += "\xe6\x97\xa5";
             return s;
         }(),
         true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string field = entry_name_field(rows[i].name);
        EXPECT_EQ(field, rows[i].field) << "row " << i;
        EXPECT_LE(field.size(), 259u) << "row " << i;
        EXPECT_EQ(needs_utf8_flag(field), rows[i].utf8_flag) << "row " << i;
    }
}

TEST(ZipNameTest, StoredExtensions) {
    struct row {
        const wchar_t* name;
        bool stored;
    };
    const row rows[] = {
        {L"dump.ZIP", true},          {L"a.GZ", true},         {L"b.tgz", true},
        {L"x.Z", true},               {L"x.z", true},          {L"old.zoo", true},
        {L"a.arc", true},             {L"a.LZH", true},        {L"a.arj", true},
        {L"archive.zip.txt", false},  {L"x.z7", false},        {L"no_dot", false},
        {L"folder.zip/readme", false}, {L"dir.v1/file.gz", true}, {L"trailing.", false},
        {L".zip", true},              {L"a.zipx", false},      {L"a.g", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_stored_name(r.name), r.stored) << std::string(r.name, r.name + wcslen(r.name));
    }
}

} // namespace
} // namespace zel::zip
