// registry_export_contents_test.cpp: the export reader over lines of any length, wherever its
// pieces of 64 KB cut them. The key exported does not exist, so only the shape is judged.
#include "support/collection/registry_export_contents.h"

#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zel::support_fwk {
namespace {

constexpr size_t piece_bytes = 64 * 1024;

const exported_key no_such_key{HKEY_CURRENT_USER, L"Software\\CaseloomNoSuchExportedKey", 0};

std::wstring export_with(const std::wstring& values) {
    return L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\"
           L"CaseloomNoSuchExportedKey]\r\n" +
           values + L"\r\n";
}

export_judgement judge(const std::wstring& text) {
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"export.reg");
    std::string bytes(text.size() * sizeof(wchar_t), '\0');
    std::memcpy(bytes.data(), text.data(), bytes.size());
    EXPECT_TRUE(test_support::write_file(path, bytes));
    return judge_registry_export(path, no_such_key, tree_snapshot{});
}

// The CR LF of a value's line at, just before and just after the end of the first piece, and a
// CR and its LF in two pieces: each line is found whole.
TEST(RegistryExportReader, LineEndsWhereverThePiecesCutThem) {
    const size_t head_characters = export_with(L"").size() - 2; // without the closing blank line
    const size_t value_prefix = std::wstring(L"\"v\"=\"").size() + 1; // and the closing quote
    for (const long shift : {-3L, -2L, -1L, 0L, 1L, 2L}) {
        // Characters before the value line's CR, so that the CR lies at piece_bytes / 2 + shift.
        const size_t cr_at = piece_bytes / sizeof(wchar_t) + shift;
        const std::wstring text(cr_at - head_characters - value_prefix, L'x');
        const export_judgement judged = judge(export_with(L"\"v\"=\"" + text + L"\"\r\n"));
        EXPECT_EQ(judged.contents, export_contents::whole) << shift << ": " << testing::PrintToString(judged.why);
    }
}

// One line of 10 million characters is read whole; its closing quote lost, it runs into the next
// value.
TEST(RegistryExportReader, AVeryLongLineIsReadWhole) {
    const std::wstring long_value = L"\"Long\"=\"" + std::wstring(10'000'000, L'a');
    const std::wstring next = L"\"Next\"=\"1\"\r\n";
    EXPECT_EQ(judge(export_with(long_value + L"\"\r\n" + next)).contents, export_contents::whole);
    const export_judgement judged = judge(export_with(long_value + L"\r\n" + next));
    EXPECT_EQ(judged.contents, export_contents::cut);
    EXPECT_NE(judged.why.find(L"string value cut or run into the next"), std::wstring::npos)
        << testing::PrintToString(judged.why.substr(0, 80));
}

// A string that holds many line ends spans as many lines: it closes at the end of its last one,
// escaped quotes and a backslash before a line end included; a quote inside a line that is not
// the last one's end makes it run into the next.
TEST(RegistryExportReader, AStringOverManyLines) {
    std::wstring lines = L"\"Lines\"=\"first";
    for (int i = 0; i < 2000; ++i) {
        lines += L"\r\nline \\\"" + std::to_wstring(i) + L"\\\" \\\\";
    }
    EXPECT_EQ(judge(export_with(lines + L"\r\nlast\"\r\n")).contents, export_contents::whole);
    EXPECT_EQ(judge(export_with(lines + L"\\\r\nlast\"\r\n")).contents, export_contents::whole)
        << "a backslash at a line's end escapes the line end";
    const export_judgement judged = judge(export_with(lines + L"\r\nla\"st\"\r\n"));
    EXPECT_EQ(judged.contents, export_contents::cut);
    EXPECT_NE(judged.why.find(L"string value cut or run into the next"), std::wstring::npos);
    EXPECT_EQ(judge(export_with(lines + L"\r\n")).contents, export_contents::cut) << "never closed";
}

} // namespace
} // namespace zel::support_fwk
