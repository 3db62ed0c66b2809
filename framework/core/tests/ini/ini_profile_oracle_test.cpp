// Other programs' INI files, with the system's profile functions as the judge: the reader, reading
// as they do, gives every key they give and no key they do not, and a one-shot writer either
// keeps every key they read (and its own change reads back through them) or refuses with 13 and
// leaves the bytes as they were.
#include "framework/core/files/path_text.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/ini/ini_test_support.h"
#include "framework/core/tests/profile_entries.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using zel::test_support::profile_entries;
using zel::test_support::profile_entry;
using zel::test_support::profile_value;
using zel::test_support::temp_test_file;
using zel::test_support::utf16le_with_bom;

constexpr const wchar_t* missing = zel::test_support::profile_missing;

struct oracle_row {
    const char* label;
    std::string bytes;
    const wchar_t* section;  // where the writers write
    const wchar_t* key;      // a key the profile functions read there
    bool written;            // false: every writer refuses with 13
    bool reads_alike;        // the reader gives every key's value as the profile functions do
};

// Every key of the tree the reader gives, as "[section] key=value", with the value the profile
// functions give for it.
std::vector<std::string> keys_read_otherwise(const std::wstring& path) {
    zel::ini::ini_file tree;
    EXPECT_TRUE(zel::ini::read_foreign_ini(path, zel::files::get_parent_directory(path), tree)) << GetLastError();
    std::vector<std::wstring> paths = zel::test_support::section_paths(tree.root());
    std::vector<std::string> differing;
    for (const std::wstring& section_path : paths) {
        for (const auto& [key, value] : tree.root().find_section(section_path).values()) {
            const std::wstring profile = profile_value(path, section_path, key);
            if (profile != value) {
                differing.push_back("[" + testing::PrintToString(section_path) + "] " + testing::PrintToString(key) +
                                    "=" + testing::PrintToString(value) + ", to them " +
                                    testing::PrintToString(profile));
            }
        }
    }
    return differing;
}

// A one-shot write and what it must leave for the key it writes (missing: gone).
struct writer_case {
    const char* label;
    std::function<bool(const std::wstring& path, const oracle_row& row)> write;
    std::wstring changed_key;  // empty: the row's own key
    std::wstring expected;
};

TEST(ini_profile_oracle, writers_keep_every_key_the_profile_functions_read_or_refuse) {
    const std::string nul_in_line("[a]\r\nk=v\r\nj=x\0y\r\n", 17);
    const oracle_row rows[] = {
        {"CR only, as another program's nimbrel.ini",
         "product-dir=Velmora\r[ostrel-av]\rproduct-dir=Ostrel\rcookie=c1\rpsh=p1\r"
         "install_guid=0f0e0d0c-0b0a-4908-8706-050403020100\r[ostrel-av.product]\rEdition=3\r",
         L"ostrel-av", L"cookie", true, true},
        {"LF only, no last line end", "[a]\nk=v\nj=w", L"a", L"k", true, true},
        {"CR LF with a key before the first section", "top=1\r\n[a]\r\nk=v\r\n", L"a", L"k", true, true},
        {"a key before the first section, written there", "top=1\r\nnext=2\r\n[a]\r\nk=v\r\n", L"", L"top", true,
         true},
        {"mixed line ends", "[a]\n\rk=v\r\r\nj=w\n\n[b]\rx=1\r\n", L"b", L"x", true, true},
        {"CR CR LF", "[a]\r\nk=v\r\r\nj=w\r\n", L"a", L"k", true, true},
        {"';' comments", ";c=1\r\n[a]\r\n; a note\r\nk=v\r\n", L"a", L"k", true, true},
        {"nested sections", "[a.b]\r\nk=v\r\n[a]\r\nj=w\r\n", L"a.b", L"k", true, true},
        {"UTF-16LE with its mark, CR only", utf16le_with_bom(L"[a]\rk=\u05D3\rj=w\r"), L"a", L"k", true, true},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[a]\r\nk=M\xC3\xBCller\r\n", L"a", L"k", true, true},
        {"UTF-8 without its mark", "[a]\r\nk=M\xC3\xBCller\r\nj=w\r\n", L"a", L"j", false, true},
        {"a line without '='", "[a]\r\nk=v\r\nflag\r\nj=w\r\n", L"a", L"k", false, true},
        {"a line without '=' before a key of its name", "[a]\r\nk\r\nk=v\r\nj=w\r\n", L"a", L"j", false, true},
        {"a line without '=' before the first section", "garbage\r\n[a]\r\nk=v\r\n", L"a", L"k", false, true},
        {"a '#' line, a key to the profile functions", "[a]\r\n#c=1\r\nk=v\r\n", L"a", L"k", false, true},
        {"UTF-16LE without its mark", utf16le_with_bom(L"[a]\r\nk=v\r\nj=w\r\n").substr(2), L"a", L"k", false,
         true},
        {"ANSI", "[a]\r\nk=M\xFCller\r\nj=w\r\n", L"a", L"k", false, true},
        {"a null byte inside a line", nul_in_line, L"a", L"k", false, true},
        {"zeros a crash left", std::string(64, '\0'), L"a", L"k", false, true},
        {"zeros after the last line", "[a]\r\nk=v\r\n" + std::string(16, '\0'), L"a", L"k", false, true},
        {"a key twice", "[a]\r\nk=1\r\nK=2\r\n", L"a", L"k", false, true},
        {"a section twice", "[a]\r\nk=1\r\n[b]\r\nx=1\r\n[A]\r\nj=2\r\n", L"a", L"k", false, true},
        {"blanks around a key", "[a]\r\n k = v \r\n", L"a", L"k", false, true},
        {"blanks inside a header", "[ a ]\r\nk=v\r\n", L"a", L"k", false, true},
        {"a header with a comment after it", "[a] ; a note\r\nk=v\r\n", L"a", L"k", false, true},
        // setup.ini and nimbrel.ini as other programs write them: blanks the profile functions
        // trim are read away, and a writer leaves a file whose names have them as it is.
        {"blanks around '='", "[Common]\r\nEdition=1\r\n[parts.program.current]\r\nversion = 386537414\r\n",
         L"parts.program.current", L"version", false, true},
        {"an indented line", "[ostrel-av]\r\n  install_guid=0f0e0d0c-0b0a-4908-8706-050403020100\r\n\tcookie=c1\r\n",
         L"ostrel-av", L"cookie", false, true},
        {"an indented header", "  [Common]\r\nEdition=1\r\n", L"Common", L"Edition", false, true},
        {"a header with a blank after it", "[Common] \r\nEdition=1\r\n", L"Common", L"Edition", false, true},
        {"a header with a tab after it", "[Common]\t\r\nEdition=1\r\n", L"Common", L"Edition", false, true},
        // Blanks after '=' or at the end of a value, and quotes around a value, are kept as they
        // stand by a writer: the profile functions read them away before and after.
        {"blanks around values only", "[a]\r\nk= v\r\nj=w \t\r\ne=   \r\n", L"a", L"k", true, true},
        {"quoted values", "[a]\r\nk=\"v\"\r\nj='w'\r\nh=\"x\r\ne=\"\"\r\ns=\" s \"\r\nm='y\"\r\nq=\"\r\n", L"a", L"k",
         true, true},
        {"quotes inside a value", "[a]\r\nk=say \"v\"\r\nj=\"a\" and \"b\"\r\n", L"a", L"k", true, true},
        {"no-break spaces and form feeds around names and values, ANSI",
         "[a]\r\n\xA0k\xA0=\xA0v\xA0\r\n\fj\f=\fw\f\r\n[\xA0b\xA0]\r\nx=1\r\n", L"a", L"k", false, true},
        {"the end-of-file character after a value", "[a]\r\nk=v\x1A\r\nj=w\r\n", L"a", L"j", true, true},
        {"'[a]=b', a header to the profile functions", "[s]\r\n[a]=b\r\nk=v\r\n", L"s", L"x", false, true},
    };
    const writer_case writers[] = {
        {"write_string",
         [](const std::wstring& path, const oracle_row& row) {
             return zel::ini::write_string(path, row.section, row.key, L"written");
         },
         L"", L"written"},
        {"write_string_if_empty",
         [](const std::wstring& path, const oracle_row& row) {
             std::wstring held;
             return zel::ini::write_string_if_empty(path, row.section, L"Fresh", L"fresh", held);
         },
         L"Fresh", L"fresh"},
        {"delete_key",
         [](const std::wstring& path, const oracle_row& row) {
             return zel::ini::delete_key(path, row.section, row.key);
         },
         L"", missing},
    };
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI row assumes code page 1252";
    int file_number = 0;
    for (const oracle_row& row : rows) {
        SCOPED_TRACE(row.label);
        // A file of its own for every read: the profile functions keep what they read by name.
        const auto next_file = [&] {
            return std::make_unique<temp_test_file>(L"zel_ini_oracle_" + std::to_wstring(GetCurrentProcessId()) +
                                                    L"_" + std::to_wstring(file_number++) + L".ini");
        };
        const auto original = next_file();
        ASSERT_TRUE(original->write(row.bytes));
        const std::vector<profile_entry> before = profile_entries(original->path());
        if (row.reads_alike) {
            for (const profile_entry& entry : before) {
                EXPECT_EQ(zel::ini::read_foreign_string(original->path(),
                                                        zel::files::get_parent_directory(original->path()),
                                                        entry.section, entry.key, missing),
                          entry.value)
                    << "[" << testing::PrintToString(entry.section) << "] " << testing::PrintToString(entry.key);
            }
            EXPECT_EQ(keys_read_otherwise(original->path()), std::vector<std::string>{});
        }
        for (const writer_case& writer : writers) {
            SCOPED_TRACE(writer.label);
            const auto target = next_file();
            ASSERT_TRUE(target->write(row.bytes));
            SetLastError(12345);
            const bool done = writer.write(target->path(), row);
            const DWORD code = GetLastError();
            EXPECT_EQ(done, row.written);
            if (!done) {
                EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_DATA));
                EXPECT_EQ(target->read(), row.bytes);
                continue;
            }
            const std::wstring changed = writer.changed_key.empty() ? row.key : writer.changed_key;
            EXPECT_EQ(profile_value(target->path(), row.section, changed), writer.expected);
            for (const profile_entry& entry : before) {
                if (entry.section == row.section && entry.key == changed) {
                    continue;
                }
                EXPECT_EQ(profile_value(target->path(), entry.section, entry.key), entry.value)
                    << "[" << testing::PrintToString(entry.section) << "] " << testing::PrintToString(entry.key);
            }
        }
    }
}

} // namespace
