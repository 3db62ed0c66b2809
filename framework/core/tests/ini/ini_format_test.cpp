// The INI file format: decoding byte images (encoding, sections, keys) and serialising them
// again, plus the names and values that cannot be written.
#include "framework/core/ini/ini_file.h"
#include "framework/core/tests/ini/ini_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using zel::test_support::describe;
using zel::test_support::utf16be_with_bom;
using zel::test_support::utf16le_with_bom;
namespace encoding = zel::ini::encoding;

constexpr char bom[] = "\xEF\xBB\xBF";

struct fixture {
    const char* name;
    std::string bytes;
    int32_t encoding;
    std::wstring tree;         // describe() of the decoded root
    DWORD serialize_error;     // 0 when it serialises
    std::string reserialized;  // the image when it serialises
};

TEST(ini_format, byte_fixtures_decode_and_serialize) {
    const fixture fixtures[] = {
        {"utf16le", utf16le_with_bom(L"[a]\r\nk=\u00fc\r\n"), encoding::utf16_le, L"[a]\nk=\u00fc\n", 0,
         utf16le_with_bom(L"\r\n[a]\r\nk=\u00fc\r\n")},
        {"utf16be", utf16be_with_bom(L"[a]\r\nk=\u20ac\r\n"), encoding::utf16_be, L"[a]\nk=\u20ac\n", 0,
         utf16be_with_bom(L"\r\n[a]\r\nk=\u20ac\r\n")},
        {"utf8 with mark", std::string(bom) + "[a]\r\nk=\xc3\xbc\r\n", encoding::utf8, L"[a]\nk=\u00fc\n", 0,
         std::string(bom) + "\r\n[a]\r\nk=\xc3\xbc\r\n"},
        {"utf8 without mark, LF, no last LF", "[a]\nk=u", encoding::utf8, L"[a]\nk=u\n", 0,
         std::string(bom) + "\r\n[a]\r\nk=u\r\n"},
        // The profile functions read text without a mark in the ANSI code page: UTF-8 beyond ASCII
        // is read, but written with the mark it would read otherwise to them.
        {"utf8 beyond ASCII without mark", "[a]\nk=\xc3\xbc", encoding::utf8, L"[a]\nk=\u00fc\n", ERROR_INVALID_DATA,
         ""},
        {"empty file", "", encoding::utf8, L"", 0, bom},
        // A line without '=' has no place in the tree: the tree is read, but never written back.
        {"one byte", "x", encoding::utf8, L"", ERROR_INVALID_DATA, ""},
        {"utf16le of odd length", utf16le_with_bom(L"[a]\nk=v") + "X", encoding::utf16_le, L"[a]\nk=v\n", 0,
         utf16le_with_bom(L"\r\n[a]\r\nk=v\r\n")},
        {"utf16be of odd length", utf16be_with_bom(L"[a]\nk=v") + "X", encoding::utf16_be, L"[a]\nk=v\n", 0,
         utf16be_with_bom(L"\r\n[a]\r\nk=v\r\n")},
        {"mark only", "\xFF\xFE", encoding::utf16_le, L"", 0, "\xFF\xFE"},
        // A CR alone ends a line too, as the profile functions read it.
        {"CR CR LF", "[a]\r\nk=v\r\r\nj=w\r\n", encoding::utf8, L"[a]\nj=w\nk=v\n", 0,
         std::string(bom) + "\r\n[a]\r\nj=w\r\nk=v\r\n"},
        {"CR only", "[a]\rk=v\r[b]\rj=w", encoding::utf8, L"[a]\nk=v\n[b]\nj=w\n", 0,
         std::string(bom) + "\r\n[a]\r\nk=v\r\n\r\n[b]\r\nj=w\r\n"},
        // The section with the empty name is written before the first header, where the profile
        // functions read it (and where the lines before the first header are read into it).
        {"empty section name", "[]\r\nk=v\r\n", encoding::utf8, L"[]\nk=v\n", 0,
         std::string(bom) + "\r\nk=v\r\n"},
        {"keys before the first header", "k=v\r\n[a]\r\nj=w\r\n", encoding::utf8, L"[]\nk=v\n[a]\nj=w\n", 0,
         std::string(bom) + "\r\nk=v\r\n\r\n[a]\r\nj=w\r\n"},
        // "[a]=b" is the key "[a]": readable, but a key starting with '[' is not written back.
        {"[a]=b", "[s]\r\n[a]=b\r\n", encoding::utf8, L"[s]\n[a]=b\n", ERROR_INVALID_DATA, ""},
        {"nested", "[a.b]\r\nk=v\r\n[a]\r\nx=1\r\n", encoding::utf8, L"[a]\nx=1\n[a.b]\nk=v\n", 0,
         std::string(bom) + "\r\n[a]\r\nx=1\r\n\r\n[a.b]\r\nk=v\r\n"},
        {"nested parent without values", "[x.y]\r\n", encoding::utf8, L"[x]\n[x.y]\n", 0,
         std::string(bom) + "\r\n[x]\r\n\r\n[x.y]\r\n"},
        // Lines the tree has no place for ('#' lines, lines without '=', a key with blanks
        // around it) are skipped, and the tree is not written back.
        {"comments and ignored lines",
         "k0=before any header\r\n;c=1\r\n#d=2\r\n[a]\r\n;x=1\r\n#y=2\r\n k = v \r\nno equals\r\n[\r\n[b\r\n=e\r\nz=a;b\r\n",
         encoding::utf8, L"[]\nk0=before any header\n[a]\n=e\n k = v \nz=a;b\n", ERROR_INVALID_DATA, ""},
        {"';' comments only", ";c=1\r\n[a]\r\n;x=1\r\n  \t\r\nz=a;b\r\n", encoding::utf8, L"[a]\nz=a;b\n", 0,
         std::string(bom) + "\r\n[a]\r\nz=a;b\r\n"},
        // The profile functions read the first of a repeated section or key only: read, merged,
        // never written back.
        {"repeated sections merge", "[A]\r\nk=1\r\n[a]\r\nj=2\r\nK=3\r\n", encoding::utf8, L"[A]\nj=2\nk=3\n",
         ERROR_INVALID_DATA, ""},
        {"value with '=' and ']'", "[a]\r\nk=x=y]\r\n", encoding::utf8, L"[a]\nk=x=y]\n", 0,
         std::string(bom) + "\r\n[a]\r\nk=x=y]\r\n"},
        // Invalid UTF-8 after a mark is replaced, as the file claims UTF-8.
        {"utf8 mark with invalid byte", std::string(bom) + "[a]\r\nk=\xff\r\n", encoding::utf8, L"[a]\nk=\ufffd\n", 0,
         std::string(bom) + "\r\n[a]\r\nk=\xef\xbf\xbd\r\n"},
        // No mark and no valid UTF-8: an ANSI file (as WritePrivateProfileStringW writes it), read in
        // the ANSI code page and never written back.
        {"ansi without mark", "[a]\r\nk=M\xfcller \x80\r\n", encoding::ansi_code_page, L"[a]\nk=M\u00fcller \u20ac\n",
         ERROR_INVALID_DATA, ""},
    };
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI rows assume code page 1252";
    for (const fixture& f : fixtures) {
        zel::ini::ini_file file;
        file.root().get_or_create_section(L"stale");
        file.decode(f.bytes);
        EXPECT_EQ(file.encoding(), f.encoding) << f.name;
        EXPECT_EQ(describe(file.root()), f.tree) << f.name;
        std::string bytes = "stale";
        SetLastError(12345);
        EXPECT_EQ(file.serialize(bytes), f.serialize_error == 0) << f.name;
        EXPECT_EQ(GetLastError(), f.serialize_error) << f.name;
        EXPECT_EQ(bytes, f.reserialized) << f.name;
    }
}

TEST(ini_format, serialize_writes_the_whole_path_of_nested_sections) {
    zel::ini::ini_file file;
    file.set_encoding(encoding::utf8);
    file.root()[L"root values are not written"] = L"x";
    zel::ini::section& common = file.root().get_or_create_section(L"Common");
    common[L"GUID"] = L"{1}";
    common[L"Email"] = L"a@b.c";
    file.root().get_or_create_section(L"Common.Sub")[L"A"] = L"1";
    file.root().get_or_create_section(L"Common.Sub.Deep");
    file.root().get_or_create_section(L"Beta");
    std::string bytes;
    ASSERT_TRUE(file.serialize(bytes));
    EXPECT_EQ(bytes, std::string(bom) +
                         "\r\n[Beta]\r\n"
                         "\r\n[Common]\r\nEmail=a@b.c\r\nGUID={1}\r\n"
                         "\r\n[Common.Sub]\r\nA=1\r\n"
                         "\r\n[Common.Sub.Deep]\r\n");

    zel::ini::ini_file again;
    again.decode(bytes);
    again.root()[L"root values are not written"] = L"x";
    EXPECT_EQ(describe(again.root()), describe(file.root()));
}

TEST(ini_format, unknown_encoding_serializes_nothing) {
    zel::ini::ini_file file;
    file.root().get_or_create_section(L"a")[L"k"] = L"v";
    file.set_encoding(4);
    std::string bytes = "stale";
    EXPECT_FALSE(file.serialize(bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(bytes.empty());
}

struct unsafe_case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
};

// Text that would read back as other lines, other sections or another key is refused.
TEST(ini_format, serialize_refuses_names_and_values_that_inject_lines) {
    const unsafe_case cases[] = {
        {L"s", L"k", L"v\r\n[evil]\r\nx=1"},  // 0 value with line breaks
        {L"s", L"k", L"v\nw"},                // 1
        {L"s", L"k", L"v\r"},                 // 2
        {L"s", L"k=x", L"v"},                 // 3 key with '='
        {L"s", L";k", L"v"},                  // 4 key read back as a comment
        {L"s", L"#k", L"v"},                  // 5
        {L"s", L"[k", L"]"},                  // 6 key read back as a header
        {L"s", L"k\nj", L"v"},                // 7
        {L"s\r\nk=v\r\n[t", L"k", L"v"},      // 8 section name with line breaks
        {L"s.t\n", L"k", L"v"},               // 9 nested section name
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        for (const int32_t file_encoding : {encoding::utf8, encoding::utf16_le}) {
            zel::ini::ini_file file;
            file.set_encoding(file_encoding);
            file.root().get_or_create_section(cases[row].section)[cases[row].key] = cases[row].value;
            std::string bytes;
            EXPECT_FALSE(file.serialize(bytes)) << "row " << row;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "row " << row;
            EXPECT_TRUE(bytes.empty()) << "row " << row;
        }
    }
}

TEST(ini_format, writable_names_that_look_odd_round_trip) {
    zel::ini::ini_file file;
    file.set_encoding(encoding::utf8);
    zel::ini::section& odd = file.root().get_or_create_section(L" [x] ");
    odd[L""] = L"empty key";
    odd[L" ;not a comment"] = L"; nor this #";
    odd[L"k]"] = L"[v]";
    odd[L"k"] = L"";
    std::string bytes;
    ASSERT_TRUE(file.serialize(bytes));
    zel::ini::ini_file again;
    again.decode(bytes);
    EXPECT_EQ(describe(again.root()), describe(file.root()));
}

} // namespace
