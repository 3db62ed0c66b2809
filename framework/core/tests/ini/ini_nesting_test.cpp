// How deep INI sections may nest: a hostile file or path nested far deeper than any settings
// file is refused with an error instead of overflowing the stack of the tree's walks, and what
// was stored stays.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/ini/ini_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using zel::ini::max_section_depth;
using zel::test_support::describe;
using zel::test_support::temp_test_file;

constexpr char bom[] = "\xEF\xBB\xBF";

// "a.a. ... .a" naming `levels` sections.
std::wstring nested_path(std::size_t levels) {
    std::wstring path(L"a");
    for (std::size_t level = 1; level < levels; ++level) {
        path += L".a";
    }
    return path;
}

std::string ascii(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// A header nested 100,000 levels deep (a 200 KB file): reading, writing one key and dropping
// the tree all end in an error or nothing, never in a crash, and the file keeps its bytes.
TEST(ini_nesting, file_nested_100000_levels_deep_is_refused_and_kept) {
    temp_test_file hostile(L"zel_ini_nesting_hostile.ini");
    const std::string original =
        std::string(bom) + "\r\n[Common]\r\nK=v\r\n\r\n[" + ascii(nested_path(100000)) + "]\r\nDeep=1\r\n";
    ASSERT_GT(original.size(), 200000u);
    ASSERT_TRUE(hostile.write(original));
    {
        zel::ini::ini_file file;
        file.root().get_or_create_section(L"kept")[L"k"] = L"v";
        EXPECT_FALSE(file.load(hostile.path()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_EQ(describe(file.root()), L"[kept]\nk=v\n");

        EXPECT_EQ(zel::ini::read_string(hostile.path(), L"Common", L"K", L"default"), L"default");
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

        zel::ini::ini_file result;
        EXPECT_FALSE(zel::ini::write_string(hostile.path(), L"Common", L"K", L"x", &result));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_TRUE(result.root().children().empty());
    }
    EXPECT_EQ(hostile.read(), original);
}

// The documented depth itself reads and writes back; one level more is refused on every road
// into a tree: a file, a path given to the writers, a path given to the tree, a tree built deeper
// piece by piece.
TEST(ini_nesting, the_documented_depth_round_trips_and_one_more_level_is_refused) {
    temp_test_file target(L"zel_ini_nesting_limit.ini");
    const std::wstring deepest = nested_path(max_section_depth);
    const std::wstring too_deep = nested_path(max_section_depth + 1);

    ASSERT_TRUE(zel::ini::write_string(target.path(), deepest, L"k", L"v"));
    EXPECT_EQ(zel::ini::read_string(target.path(), deepest, L"k", L""), L"v");
    zel::ini::ini_file file;
    ASSERT_TRUE(file.load(target.path()));
    ASSERT_TRUE(file.save(target.path()));
    const std::string stored = target.read();

    EXPECT_FALSE(zel::ini::write_string(target.path(), too_deep, L"k", L"v"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(zel::ini::delete_key(target.path(), too_deep, L"k"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(target.read(), stored);

    zel::ini::section root;
    try {
        root.get_or_create_section(too_deep);
        ADD_FAILURE() << "a path deeper than the limit was created";
    } catch (const zel::exceptions::error& refused) {
        EXPECT_EQ(refused.code(), static_cast<int32_t>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(root.children().empty());

    zel::ini::ini_file built;
    built.root().get_or_create_section(deepest).get_or_create_child(L"b")[L"k"] = L"v";
    EXPECT_FALSE(built.save(target.path()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(target.read(), stored);

    ASSERT_TRUE(target.write(std::string(bom) + "\r\n[" + ascii(too_deep) + "]\r\nk=v\r\n"));
    EXPECT_FALSE(file.load(target.path()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

} // namespace
