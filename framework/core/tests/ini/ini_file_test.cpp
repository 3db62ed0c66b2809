// INI files on disk: loading, saving, the one-shot readers and writers, and the Windows profile
// functions as an independent reader and writer of the same files.
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/ini/ini_test_support.h"
#include "framework/core/tests/profile_entries.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

namespace {

using zel::test_support::describe;
using zel::test_support::double_nul_list;
using zel::test_support::temp_test_file;
using zel::test_support::utf16le_with_bom;
namespace encoding = zel::ini::encoding;

constexpr char bom[] = "\xEF\xBB\xBF";
// The typed constant matches the unsigned result of GetLastError, so that the comparisons do not
// mix signed and unsigned values.
constexpr DWORD invalid_parameter = ERROR_INVALID_PARAMETER;

TEST(ini_file, missing_file_fails_and_leaves_the_tree) {
    temp_test_file missing(L"zel_ini_missing.ini");
    zel::ini::ini_file file;
    file.root().get_or_create_section(L"kept")[L"k"] = L"v";
    EXPECT_FALSE(file.load(missing.path()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(describe(file.root()), L"[kept]\nk=v\n");

    // A missing folder on the way gives a different code from a missing file, and callers can tell
    // the two apart.
    EXPECT_FALSE(file.load(missing.path() + L"\\no\\such.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    EXPECT_EQ(zel::ini::read_string(missing.path(), L"kept", L"k", L"default"), L"default");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // read_int gives 0 here, which could also be a stored number; the last error tells the two
    // cases apart.
    EXPECT_EQ(zel::ini::read_int(missing.path(), L"kept", L"k"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Neither the failed loads nor the one-shot readers may create the file as a side effect.
    EXPECT_FALSE(missing.exists());
}

TEST(ini_file, save_and_load_keep_the_encoding) {
    temp_test_file target(L"zel_ini_round_trip.ini");
    // All three rounds save to the same path, so the second and third also replace a file in
    // another encoding.
    for (const int32_t file_encoding : {encoding::utf16_le, encoding::utf16_be, encoding::utf8}) {
        zel::ini::ini_file file;
        file.set_encoding(file_encoding);
        file.root().get_or_create_section(L"Common")[L"Email"] = L"M\u00fcller@\u20ac.example";
        file.root().get_or_create_section(L"Common.Sub")[L"A"] = L"1";
        ASSERT_TRUE(file.save(target.path())) << file_encoding;
        EXPECT_EQ(GetLastError(), 0u);

        zel::ini::ini_file loaded;
        ASSERT_TRUE(loaded.load(target.path())) << file_encoding;
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(loaded.encoding(), file_encoding);
        EXPECT_EQ(describe(loaded.root()), describe(file.root()));
    }
    // A shorter image truncates the longer file it replaces.
    zel::ini::ini_file small;
    small.set_encoding(encoding::utf8);
    ASSERT_TRUE(small.save(target.path()));
    // An empty tree is saved as the three bytes of the mark and nothing else, so any remainder of
    // the previous file would be seen.
    EXPECT_EQ(target.read(), bom);
}

TEST(ini_file, new_tree_saves_as_utf16le_and_bomless_utf8_comes_back_with_the_mark) {
    temp_test_file target(L"zel_ini_new_tree.ini");
    zel::ini::ini_file fresh;
    fresh.root().get_or_create_section(L"a")[L"k"] = L"v";
    ASSERT_TRUE(fresh.save(target.path()));
    // No encoding was set, so this is the default for a new tree. Each section is preceded by a
    // blank line, the first one included.
    EXPECT_EQ(target.read(), utf16le_with_bom(L"\r\n[a]\r\nk=v\r\n"));

    ASSERT_TRUE(target.write("[a]\r\nk=v\r\n"));
    zel::ini::ini_file loaded;
    ASSERT_TRUE(loaded.load(target.path()));
    EXPECT_EQ(loaded.encoding(), encoding::utf8);
    // The content is plain ASCII, which reads the same in UTF-8 and in the ANSI code page, so
    // adding the mark does not change its meaning to other readers.
    ASSERT_TRUE(loaded.save(target.path()));
    EXPECT_EQ(target.read(), std::string(bom) + "\r\n[a]\r\nk=v\r\n");

    // Beyond ASCII, the profile functions read it in the ANSI code page: written with the mark it
    // would read otherwise to them, so it is left as it is.
    ASSERT_TRUE(target.write("[a]\r\nk=\xc3\xbc\r\n"));
    ASSERT_TRUE(loaded.load(target.path()));
    EXPECT_EQ(loaded.encoding(), encoding::utf8);
    EXPECT_EQ(loaded.root().find_section(L"a").get_string(L"k", L""), L"\u00fc");
    // encoding() reports utf8 here just as in the ASCII case above, so a caller learns of the
    // difference from the failed save and not from the load.
    EXPECT_FALSE(loaded.save(target.path()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(target.read(), "[a]\r\nk=\xc3\xbc\r\n");
}

TEST(ini_file, unknown_encoding_fails_to_save_and_leaves_an_existing_file) {
    temp_test_file target(L"zel_ini_encoding4.ini");
    zel::ini::ini_file file;
    file.root().get_or_create_section(L"a")[L"k"] = L"v";
    // The setter takes the unknown number without complaint; it is the save that refuses it.
    file.set_encoding(4);
    EXPECT_FALSE(file.save(target.path()));
    EXPECT_EQ(GetLastError(), invalid_parameter);
    EXPECT_EQ(target.read(), "");  // created empty by the open

    ASSERT_TRUE(target.write("[x]\r\ny=1\r\n"));
    EXPECT_FALSE(file.save(target.path()));
    // The refusal comes before the old content is touched, so an existing file keeps its bytes.
    EXPECT_EQ(target.read(), "[x]\r\ny=1\r\n");
}

TEST(ini_file, one_shot_writers_create_change_and_delete) {
    temp_test_file target(L"zel_ini_one_shot.ini");
    ASSERT_TRUE(zel::ini::write_string(target.path(), L"Common", L"Email", L"a@b.c"));
    EXPECT_EQ(GetLastError(), 0u);
    // A one-shot writer starts a new file as UTF-8 with the mark, whereas a fresh ini_file saves
    // as UTF-16LE.
    EXPECT_EQ(target.read(), std::string(bom) + "\r\n[Common]\r\nEmail=a@b.c\r\n");

    // Names match without regard to case: COMMON finds the existing [Common], which keeps its
    // first spelling, and the next line reads the key as "count".
    ASSERT_TRUE(zel::ini::write_int64(target.path(), L"COMMON", L"Count", -5));
    EXPECT_EQ(zel::ini::read_int(target.path(), L"common", L"count"), -5);
    EXPECT_EQ(GetLastError(), 0u);
    // This is 2^53 + 1, the first whole number a double cannot hold. A detour through double would
    // give 9007199254740992.
    ASSERT_TRUE(zel::ini::write_int64(target.path(), L"Common", L"Big", 9007199254740993LL));
    EXPECT_EQ(zel::ini::read_string(target.path(), L"Common", L"big", L""), L"9007199254740993");

    // A key that exists but holds no number and a key that is absent both read as 0; the last
    // error separates them, 'invalid datatype' for the first and 'path not found' for the second.
    EXPECT_EQ(zel::ini::read_int(target.path(), L"Common", L"Email"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
    EXPECT_EQ(zel::ini::read_int(target.path(), L"Common", L"Nothing"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(zel::ini::read_string(target.path(), L"Nowhere", L"Email", L"d"), L"d");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    zel::ini::ini_file result;
    // The optional last argument receives the tree as it stands after the change, which saves the
    // caller another load.
    ASSERT_TRUE(zel::ini::delete_key(target.path(), L"Common", L"EMAIL", &result));
    EXPECT_EQ(describe(result.root()), L"[Common]\nBig=9007199254740993\nCount=-5\n");
    // Deleting from a section that does not exist succeeds and still writes: [Gone] and [Gone.Sub]
    // appear in the file, both empty.
    ASSERT_TRUE(zel::ini::delete_key(target.path(), L"Gone.Sub", L"k"));
    EXPECT_EQ(target.read(),
              std::string(bom) + "\r\n[Common]\r\nBig=9007199254740993\r\nCount=-5\r\n\r\n[Gone]\r\n\r\n[Gone.Sub]\r\n");
}

TEST(ini_file, write_if_empty_never_replaces_a_stored_value) {
    struct row {
        const char* before; // file content ("" none)
        // The value expected in the output argument after the call, whether it was just written or
        // already there.
        const wchar_t* held;
        const char* after;
    };
    const row rows[] = {
        /*0*/ {"", L"new", "\r\n[s]\r\nk=new\r\n"},
        /*1*/ {"[s]\r\nk=\r\n", L"new", "\r\n[s]\r\nk=new\r\n"},
        // A stored value stays, and the file is left exactly as it was (its order, its comment).
        /*2*/ {"; kept\r\n[s]\r\nz=1\r\nK=old\r\n", L"old", "; kept\r\n[s]\r\nz=1\r\nK=old\r\n"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        temp_test_file target(L"zel_ini_if_empty.ini");
        const std::string before = std::string(bom) + rows[i].before;
        // Row 0 writes nothing beforehand and so covers a file that does not exist yet.
        if (*rows[i].before != '\0') {
            ASSERT_TRUE(target.write(before));
        }
        std::wstring held = L"untouched";
        // The call returns true even when it leaves the file alone, so success does not mean that
        // "new" was stored. In row 2 the caller learns from held that "old" stayed.
        ASSERT_TRUE(zel::ini::write_string_if_empty(target.path(), L"s", L"k", L"new", held));
        EXPECT_EQ(held, rows[i].held);
        EXPECT_EQ(target.read(), std::string(bom) + rows[i].after);
    }
    temp_test_file target(L"zel_ini_if_empty.ini");
    std::wstring held = L"untouched";
    EXPECT_FALSE(zel::ini::write_string_if_empty(target.path(), L"s", L"k", L"two\nlines", held));
    EXPECT_EQ(GetLastError(), invalid_parameter);
    // A refused value leaves the output argument as it was, so callers must check the result
    // before they use it.
    EXPECT_EQ(held, L"untouched");
}

TEST(ini_file, one_shot_writers_keep_the_file_encoding) {
    temp_test_file target(L"zel_ini_keep_utf16.ini");
    ASSERT_TRUE(target.write(utf16le_with_bom(L"[a]\r\nk=v\r\n")));
    zel::ini::ini_file result;
    // The character could be stored in either encoding; the file stays UTF-16LE because that is
    // what it was, not because the text requires it.
    ASSERT_TRUE(zel::ini::write_string(target.path(), L"a", L"j", L"\u00fc", &result));
    EXPECT_EQ(result.encoding(), encoding::utf16_le);
    EXPECT_EQ(target.read(), utf16le_with_bom(L"\r\n[a]\r\nj=\u00fc\r\nk=v\r\n"));
}

struct refused_write {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
};

TEST(ini_file, writers_refuse_text_that_injects_lines_and_leave_the_file) {
    // Rows 0 to 2 put line breaks in the value, and row 0 would add a whole [Common] section. In
    // row 3 the key k=x would be read back as key k with a longer value. Rows 4 to 6 start the key
    // with a character that makes the line a comment or a section header. Rows 7 and 8 break the
    // line inside the key and the section name.
    const refused_write cases[] = {
        {L"s", L"k", L"v\r\n[Common]\r\nAutoSend=1"},  // 0
        {L"s", L"k", L"v\n"},                          // 1
        {L"s", L"k", L"\r"},                           // 2
        {L"s", L"k=x", L"v"},                          // 3
        {L"s", L";k", L"v"},                           // 4
        {L"s", L"#k", L"v"},                           // 5
        {L"s", L"[k", L"v"},                           // 6
        {L"s", L"k\r\nj", L"v"},                       // 7
        {L"s]\r\n[t", L"k", L"v"},                     // 8
    };
    // Each row runs against both files: the existing one must keep its bytes, and the absent one
    // must not come into being.
    temp_test_file existing(L"zel_ini_refused.ini");
    temp_test_file absent(L"zel_ini_refused_absent.ini");
    const std::string original = std::string(bom) + "\r\n[s]\r\nk=old\r\n";
    ASSERT_TRUE(existing.write(original));
    for (size_t row = 0; row < std::size(cases); ++row) {
        const refused_write& c = cases[row];
        EXPECT_FALSE(zel::ini::write_string(existing.path(), c.section, c.key, c.value)) << "row " << row;
        EXPECT_EQ(GetLastError(), invalid_parameter) << "row " << row;
        EXPECT_EQ(existing.read(), original) << "row " << row;
        EXPECT_FALSE(zel::ini::write_string(absent.path(), c.section, c.key, c.value)) << "row " << row;
        // Refused text leaves no empty file behind, unlike the save with an unknown encoding,
        // which does create one.
        EXPECT_FALSE(absent.exists()) << "row " << row;
    }
    // A number cannot carry a line break, but its key can still be malformed, so the integer
    // writer checks names too.
    EXPECT_FALSE(zel::ini::write_int64(existing.path(), L"s", L"k=1", 5));
    EXPECT_EQ(GetLastError(), invalid_parameter);
    // Deletion can create a missing section, so the section name has to pass the same check.
    EXPECT_FALSE(zel::ini::delete_key(existing.path(), L"s\n", L"k"));
    EXPECT_EQ(GetLastError(), invalid_parameter);
    EXPECT_EQ(existing.read(), original);

    // A tree holding such text cannot be saved either; the file stays as it was.
    zel::ini::ini_file tree;
    ASSERT_TRUE(tree.load(existing.path()));
    // The tree itself accepts any text; the check is made when it is saved.
    tree.root().get_or_create_section(L"s")[L"k"] = L"v\r\n[x]";
    EXPECT_FALSE(tree.save(existing.path()));
    EXPECT_EQ(GetLastError(), invalid_parameter);
    EXPECT_EQ(existing.read(), original);
}

// The profile functions write new files in the ANSI code page without a mark. Such a file loads
// (read in the ANSI code page), but is never rewritten: the one-shot writers and save fail with
// 13 and the bytes stay, instead of turning every non-UTF-8 byte into U+FFFD.
TEST(ini_file, ansi_file_from_the_profile_functions_is_read_but_never_rewritten) {
    temp_test_file target(L"zel_ini_profile_ansi.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Common", L"Name", L"M\u00fcller", target.path().c_str()));
    const std::string written = target.read();
    ASSERT_NE(written.find("Name=M\xfcller"), std::string::npos) << written;
    ASSERT_NE(written.substr(0, 3), bom);

    zel::ini::ini_file file;
    ASSERT_TRUE(file.load(target.path()));
    // The byte FC cannot occur in valid UTF-8, so the loader falls back to the ANSI code page and
    // remembers that choice in encoding().
    EXPECT_EQ(file.encoding(), encoding::ansi_code_page);
    EXPECT_EQ(describe(file.root()), L"[Common]\nName=M\u00fcller\n");
    EXPECT_EQ(zel::ini::read_string(target.path(), L"Common", L"Name", L""), L"M\u00fcller");
    EXPECT_EQ(GetLastError(), 0u);

    zel::ini::ini_file result;
    // The marker section shows that a failed writer does not touch the caller's result tree.
    result.root().get_or_create_section(L"untouched");
    EXPECT_FALSE(zel::ini::write_string(target.path(), L"Common", L"Other", L"x", &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_FALSE(zel::ini::delete_key(target.path(), L"Common", L"Name"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_FALSE(file.save(target.path()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // One comparison covers all three refused calls: the write, the deletion and the save of the
    // loaded tree.
    EXPECT_EQ(target.read(), written);
    EXPECT_EQ(describe(result.root()), L"[untouched]\n");

    wchar_t value[64] = {};
    // The profile functions still read the name correctly, which they could not do had the file
    // been converted.
    GetPrivateProfileStringW(L"Common", L"Name", L"", value, 64, target.path().c_str());
    EXPECT_STREQ(value, L"M\u00fcller");
}

// An ASCII file from the profile functions is valid UTF-8: the writers take it over (with the
// UTF-8 mark) and the profile functions still read every key.
TEST(ini_file, ascii_file_from_the_profile_functions_is_shared_both_ways) {
    temp_test_file target(L"zel_ini_profile_ascii.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Common", L"Email", L"a@b.c", target.path().c_str()));
    // The first write adds the mark along with the first non-ASCII value, so the profile functions
    // decode the two bytes C3 BC as one character.
    ASSERT_TRUE(zel::ini::write_string(target.path(), L"Common", L"Name", L"M\u00fcller"));
    ASSERT_TRUE(zel::ini::write_string(target.path(), L"Common.Sub", L"A", L"1"));
    EXPECT_EQ(target.read(),
              std::string(bom) + "\r\n[Common]\r\nEmail=a@b.c\r\nName=M\xc3\xbcller\r\n\r\n[Common.Sub]\r\nA=1\r\n");

    struct profile_value {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    const profile_value expected[] = {
        {L"Common", L"Email", L"a@b.c"},
        {L"Common", L"Name", L"M\u00fcller"},
        {L"Common.Sub", L"A", L"1"},
    };
    for (const profile_value& row : expected) {
        wchar_t value[64] = {};
        // The fallback "missing" differs from each expected value, so a failed lookup cannot pass
        // for a match. To these functions Common.Sub is a plain section name, not a nested one.
        GetPrivateProfileStringW(row.section, row.key, L"missing", value, 64, target.path().c_str());
        EXPECT_STREQ(value, row.value) << testing::PrintToString(std::wstring(row.key));
    }
}

std::vector<std::wstring> sorted_upper(std::vector<std::wstring> names) {
    for (std::wstring& name : names) {
        // The call converts in place by length and needs no terminator. It has to come before the
        // sort, because changing case can change the order.
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The prefix's own win.ini and system.ini, read by the loader and by the profile functions.
TEST(ini_file, prefix_ini_files_match_the_profile_functions) {
    for (const wchar_t* path : {L"C:\\windows\\win.ini", L"C:\\windows\\system.ini"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
        zel::ini::ini_file file;
        ASSERT_TRUE(file.load(path));
        EXPECT_EQ(file.encoding(), encoding::utf8);

        // The buffer serves the names call and each section call below. The names are copied out
        // into strings first, so reusing it does not disturb them.
        std::vector<wchar_t> buffer(65536);
        const DWORD names_length =
            GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path);
        const std::vector<std::wstring> names = double_nul_list(buffer, names_length);
        ASSERT_FALSE(names.empty());
        // Profile names are flat; the tree nests dotted names, so compare its full paths. Wine
        // adds win.ini sections mapped from the registry, so the file's sections are a subset.
        const std::vector<std::wstring> paths = sorted_upper(zel::test_support::section_paths(file.root()));
        const std::vector<std::wstring> profile_names = sorted_upper(names);
        // An empty list would count as a subset of anything and make the next check meaningless.
        ASSERT_FALSE(paths.empty());
        EXPECT_TRUE(std::includes(profile_names.begin(), profile_names.end(), paths.begin(), paths.end()))
            << testing::PrintToString(paths) << " in " << testing::PrintToString(profile_names);

        // The names are taken from the tree again in their original spelling, since the sorted
        // list holds upper-case copies.
        for (const std::wstring& name : zel::test_support::section_paths(file.root())) {
            const DWORD length =
                GetPrivateProfileSectionW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), path);
            std::vector<std::wstring> lines = double_nul_list(buffer, length);
            std::vector<std::wstring> ours;
            for (const auto& [key, value] : file.root().find_section(name).values()) {
                // Each pair is joined again as key=value, the form in which the profile function
                // returns a section's lines.
                ours.push_back(key + L"=" + value);
            }
            // Both sides are upper-cased and sorted, so neither the order of the lines nor the
            // case of keys and values counts, but a missing, extra or differing line does.
            EXPECT_EQ(sorted_upper(ours), sorted_upper(lines)) << testing::PrintToString(name);
        }
    }
}

} // namespace
