// av_settings_test.cpp: the product's settings store: the upload time written and read back in
// the ini file and the registry (64-bit view), a damaged ini file and one the profile functions
// cannot write back whole left as they are, the ini reader's size limits, "WriteFullDumps", the
// neutral store, the store's choice by "UseRegistry", and the date texts.
#include "support/collection/av_settings.h"
#include "support/collection/product/filetime_text.h"

#include "framework/core/files/file_info.h"
#include "framework/core/handles/handle.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/profile_entries.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/machine_state_turn.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace zel::support_fwk {
namespace {

// A settings key of this test process below HKEY_LOCAL_MACHINE (64-bit view), removed again.
class registry_store {
public:
    // The process id in the name keeps test processes that run at once apart. The delete clears
    // what an earlier process with the same id may have left. The key itself is not made here, so
    // a test starts with a store that has no key at all, and its first write has to create it.
    registry_store() : key_(L"SOFTWARE\\CaseloomTests\\AvSettings" + std::to_wstring(GetCurrentProcessId())) {
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, key_.c_str(), KEY_WOW64_64KEY);
    }
    // The delete names the 64-bit view as the constructor does. Without the flag a 32-bit process
    // would be redirected to the 32-bit view and leave the real key behind. The whole tree goes,
    // "Support" and "Common" included.
    ~registry_store() { registry::delete_key_tree(HKEY_LOCAL_MACHINE, key_.c_str(), KEY_WOW64_64KEY); }
    // A copy would delete the key in its own destructor while the first object still uses it.
    registry_store(const registry_store&) = delete;
    registry_store& operator=(const registry_store&) = delete;

    const std::wstring& key() const { return key_; }

private:
    std::wstring key_;
};

// An ASSERT in a helper leaves only the helper: a failed write is recorded as a failure, but the
// calling test goes on with its next line.
void write_ini(const std::wstring& path, const std::string& text) {
    ASSERT_TRUE(test_support::write_file(path, text));
}

TEST(AvSettingsTest, IniStoreReadsBackTheWrittenUploadTime) {
    test_support::temp_folder folder;
    const AvSettings settings(folder.file(L"velmora5.ini"), L"");
    // The file does not exist yet; that reads as empty text, the same as a missing key.
    EXPECT_EQ(settings.get_beta_support_last_upload(), L"");
    settings.set_beta_support_last_upload(133'400'000'000'000'000ull);
    // The setter hands back no result here, so the thread's last error is its report. It has to be
    // read before another Windows call can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(settings.get_beta_support_last_upload(), L"133400000000000000");
    // The raw bytes are searched as well, so a writer and a reader that agree on a wrong form
    // cannot pass together.
    EXPECT_NE(test_support::read_shared(folder.file(L"velmora5.ini")).find("BetaSupportLastUpload=133400000000000000"),
              std::string::npos);
}

// The profile functions would write a damaged file of hundreds of MB anew with the upload time
// alone, and the product's own settings at its top would be gone.
TEST(AvSettingsTest, DamagedIniFileIsLeftAsItIs) {
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"velmora5.ini");
    const std::string head = "[Common]\r\nWriteFullDumps=1\r\n";
    // 300 << 20 is 314,572,800 bytes. The file is sparse, so the test does not have to write that
    // much data.
    constexpr LONGLONG size = 300LL << 20;
    ASSERT_TRUE(test_support::write_sparse_file(path, head, size));
    const AvSettings settings(path, L"");
    settings.set_beta_support_last_upload(133'400'000'000'000'000ull);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    const std::optional<files::file_stamp> stamp = files::stamp_of(path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, static_cast<uint64_t>(size));
    // Only the first bytes are compared, as reading 300 MB back would be slow. Together with the
    // size check above this shows a rewrite: a new file would be far smaller.
    const win::unique_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string first(head.size(), '\0');
    DWORD read = 0;
    // The handle is tested first, so ReadFile is not called when the open failed. A short read
    // fails the comparison below, which takes just the bytes that were read.
    ASSERT_TRUE(file && ReadFile(file.get(), first.data(), static_cast<DWORD>(first.size()), &read, nullptr));
    EXPECT_EQ(first.substr(0, read), head);
}

// Copies the characters' memory as it lies: wchar_t has two bytes on Windows, low byte first, so
// "[" becomes 5B 00. Neither a byte order mark nor a terminator is added; rows that want the mark
// put FF FE in front.
std::string utf16_le(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The profile functions write the upload time by reading the whole file and writing all of it
// again: a file they cannot read whole (null characters, text that does not decode) would come
// back without the product's settings. Such a file is left as it is and support.log says why;
// any other gets the key, every setting of the product reading back the same.
TEST(AvSettingsTest, IniFileTheProfileFunctionsCannotWriteBackIsLeftAsItIs) {
    const std::wstring product_text = L"[Common]\r\nWriteFullDumps=1\r\nAccountEmail=user@example.com\r\n"
                                      L"[Scan]\r\nLevel=2\r\n";
    // The byte FC is a letter in code page 1252 but is not valid UTF-8. The same text therefore
    // serves twice: it is written when it stands alone as ANSI, and refused when a UTF-8 mark
    // comes before it.
    const std::string ansi_text = "[Common]\r\nWriteFullDumps=1\r\nAccountEmail=m\xFCller@example.com\r\n";
    // The first six rows must be refused, the last four written. UTF-16LE without its mark counts
    // as text with null characters because each ASCII character has a zero high byte. The zeros
    // are added as std::string(n, '\0') since a plain literal would end at the first one; two of
    // them make one UTF-16 null character.
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;  // null: the key is written
    } rows[] = {
        {"UTF-16LE without its mark", utf16_le(product_text), "null characters"},
        {"a null byte inside a line", "[Common]\r\nWriteFullDumps=1\r\nAccountEmail=a" + std::string(1, '\0') + "b@x\r\n",
         "null characters"},
        {"zeros a crash left", std::string(512, '\0'), "null characters"},
        {"UTF-16LE with its mark and a null character", "\xFF\xFE" + utf16_le(L"[Common]\r\nA=x") + std::string(2, '\0') +
                                                            utf16_le(L"y\r\n"),
         "null characters"},
        {"UTF-8 with its mark and a byte that is no UTF-8", "\xEF\xBB\xBF" + ansi_text, "does not decode"},
        {"UTF-16LE with its mark and an odd byte", "\xFF\xFE" + utf16_le(product_text) + "Z", "does not decode"},
        {"ANSI", ansi_text, nullptr},
        {"UTF-16LE with its mark", "\xFF\xFE" + utf16_le(product_text), nullptr},
        {"CR only", "[Common]\rWriteFullDumps=1\r[Scan]\rLevel=2\r", nullptr},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[Common]\r\nAccountEmail=m\xC3\xBCller@example.com\r\n", nullptr},
    };
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI row assumes code page 1252";
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const collection_test::support_log_capture log;
        test_support::temp_folder folder;
        // Files of their own: the profile functions keep what they read by name.
        const std::wstring before_path = folder.file(L"before" + std::to_wstring(number) + L".ini");
        // The number goes up only after this use, so both files of a row share it and no two rows
        // do.
        const std::wstring path = folder.file(L"velmora5_" + std::to_wstring(number++) + L".ini");
        write_ini(before_path, row.bytes);
        write_ini(path, row.bytes);
        // The twin file is read in place of the one under test. Reading that one here could leave
        // its old content with the profile functions and hide what the setter did to the file.
        const std::vector<test_support::profile_entry> before = test_support::profile_entries(before_path);

        AvSettings(path, L"").set_beta_support_last_upload(133'400'000'000'000'000ull);
        // Kept at once, since the file and log helpers below make Windows calls that may change
        // the last error.
        const DWORD code = GetLastError();
        if (row.reason != nullptr) {
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_DATA));
            EXPECT_EQ(test_support::read_shared(path), row.bytes);
            const std::string text = log.text();
            EXPECT_NE(text.find("is left as it is"), std::string::npos) << text;
            EXPECT_NE(text.find(row.reason), std::string::npos) << text;
            EXPECT_NE(text.find("BetaSupportLastUpload is not written"), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(test_support::profile_value(path, L"Support", L"BetaSupportLastUpload"), L"133400000000000000");
        // Without this an unreadable row would give an empty list, and the loop below would pass
        // without comparing anything.
        ASSERT_FALSE(before.empty());
        for (const test_support::profile_entry& entry : before) {
            // The comparison is by section, key and value as the profile functions read them, not
            // by bytes, because a written file differs at least by the new key.
            EXPECT_EQ(test_support::profile_value(path, entry.section, entry.key), entry.value)
                << "[" << testing::PrintToString(entry.section) << "] " << testing::PrintToString(entry.key);
        }
    }
}

// A velmora5.ini that is a link to another file (a user may plant one where the tool writes as
// an administrator) takes no key: the file it leads to keeps every byte, and support.log says why.
TEST(AvSettingsTest, IniFileThatIsALinkIsLeftAsItIs) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "links are made with Linux calls under Wine";
    }
    const std::string marker = "[Diary]\r\nEntry=the user's own\r\n";
    // The two kinds need different checks in the store: a symbolic link is a file system object of
    // its own, while a hard link is just a second name of the same file and shows only by the
    // number of names. Hence the two error codes and log texts below.
    for (const auto kind : {test_support::unix_link::kind::symbolic, test_support::unix_link::kind::hard}) {
        SCOPED_TRACE(kind == test_support::unix_link::kind::symbolic ? "symbolic" : "hard");
        const collection_test::support_log_capture log;
        test_support::temp_folder folder;
        const std::wstring target = folder.file(L"diary.ini");
        write_ini(target, marker);
        const std::wstring path = folder.file(L"velmora5.ini");
        // Declared after the folder, so the link object is destroyed before the folder is.
        const test_support::unix_link link(path, target, kind);
        ASSERT_TRUE(link.made()) << link.error();
        AvSettings(path, L"").set_beta_support_last_upload(133'400'000'000'000'000ull);
        const bool symbolic = kind == test_support::unix_link::kind::symbolic;
        EXPECT_EQ(GetLastError(), symbolic ? files::refused_as_link : static_cast<DWORD>(ERROR_TOO_MANY_LINKS));
        // Read by the target's own name, so the check does not depend on the link still being
        // there.
        EXPECT_EQ(test_support::read_shared(target), marker);
        const std::string text = log.text();
        EXPECT_NE(text.find(symbolic ? "velmora5.ini\" is not written: it is a link"
                                     : "velmora5.ini\" is not written: it has another name too"),
                  std::string::npos)
            << text;
    }
}

// The edge lies between 61 and 62 characters. The profile functions report a text that just fills
// the buffer in the same way as one they cut short, so such a text reads as empty instead of as a
// possibly shortened number. A real upload time such as 133400000000000000 has 18 digits, and no
// 64-bit number has more than 20.
TEST(AvSettingsTest, IniUploadTextThatFillsTheBufferReadsAsEmpty) {
    struct row {
        size_t length;
        bool kept;
    };
    for (const row& c : {row{1, true}, row{61, true}, row{62, false}, row{63, false}, row{80, false}}) {
        test_support::temp_folder folder;
        const std::string value(c.length, '7');
        write_ini(folder.file(L"velmora5.ini"), "[Support]\r\nBetaSupportLastUpload=" + value + "\r\n");
        const AvSettings settings(folder.file(L"velmora5.ini"), L"");
        EXPECT_EQ(settings.get_beta_support_last_upload(), c.kept ? std::wstring(c.length, L'7') : L"")
            << c.length << " characters";
    }
}

TEST(AvSettingsTest, IniWriteFullDumpsIsSetWhenNonZero) {
    struct row {
        const char* content;
        bool set;
    };
    // The value 2 shows that the test is for non-zero, not for 1. The last row has the right key
    // in the wrong section and must not count.
    for (const row& c : {row{"", false}, row{"[Common]\r\nWriteFullDumps=0\r\n", false},
                         row{"[Common]\r\nWriteFullDumps=1\r\n", true}, row{"[Common]\r\nWriteFullDumps=2\r\n", true},
                         row{"[Support]\r\nWriteFullDumps=1\r\n", false}}) {
        test_support::temp_folder folder;
        write_ini(folder.file(L"velmora5.ini"), c.content);
        EXPECT_EQ(AvSettings(folder.file(L"velmora5.ini"), L"").write_full_dumps(), c.set) << c.content;
    }
    test_support::temp_folder folder;
    // A file that does not exist gives the same answer as one without the key.
    EXPECT_FALSE(AvSettings(folder.file(L"missing.ini"), L"").write_full_dumps());
}

TEST(AvSettingsTest, RegistryStoreKeepsTheUploadTimeAsQwordAndReadsItBack) {
    const registry_store store;
    const AvSettings settings(L"", store.key());
    EXPECT_EQ(settings.get_beta_support_last_upload(), L"");
    // The last digit is 1 on purpose: a detour through a double would lose it, as doubles of this
    // size are 16 apart and the value would come back ending in 0.
    settings.set_beta_support_last_upload(133'400'000'000'000'001ull);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    std::vector<uint8_t> bytes;
    DWORD type = 0;
    // Read past the store, to see the stored type and size and not just the text that the getter
    // makes of them. The subkey "Support" takes the place of the ini section of that name.
    ASSERT_TRUE(registry::get_raw_value(HKEY_LOCAL_MACHINE, (store.key() + L"\\Support").c_str(),
                                        L"BetaSupportLastUpload", bytes, type, KEY_WOW64_64KEY));
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(bytes.size(), 8u);
    EXPECT_EQ(settings.get_beta_support_last_upload(), L"133400000000000001");
}

TEST(AvSettingsTest, RegistryStoreAlsoReadsTheUploadTimeAsText) {
    const registry_store store;
    // The getter accepts a string value too and gives its text back, where a QWORD is turned into
    // decimal digits first.
    ASSERT_TRUE(registry::set_string_value(HKEY_LOCAL_MACHINE, (store.key() + L"\\Support").c_str(),
                                           L"BetaSupportLastUpload", L"1234", KEY_WOW64_64KEY));
    EXPECT_EQ(AvSettings(L"", store.key()).get_beta_support_last_upload(), L"1234");
}

TEST(AvSettingsTest, RegistryStoreReadsWriteFullDumpsFromTheCommonKey) {
    const registry_store store;
    const AvSettings settings(L"", store.key());
    // Neither the store's key nor its "Common" subkey exists yet; this reads as not set.
    EXPECT_FALSE(settings.write_full_dumps());
    registry::unique_key common;
    ASSERT_EQ(common.create(HKEY_LOCAL_MACHINE, (store.key() + L"\\Common").c_str(), KEY_SET_VALUE | KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    for (const DWORD value : {DWORD{0}, DWORD{1}, DWORD{2}}) {
        ASSERT_EQ(RegSetValueExW(common.get(), L"WriteFullDumps", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof(value)),
                  ERROR_SUCCESS);
        // The same settings object sees each new value, so the flag has to be read from the
        // registry at each call and cannot be kept from construction.
        EXPECT_EQ(settings.write_full_dumps(), value != 0) << value;
    }
}

TEST(AvSettingsTest, NoStoreReadsNeutrallyAndWritesNothing) {
    const AvSettings settings(L"", L"");
    settings.set_beta_support_last_upload(42);
    // With neither a path nor a key the setter must report a failure and not pass silently.
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(settings.get_beta_support_last_upload(), L"");
    EXPECT_FALSE(settings.write_full_dumps());
    // The bare name is looked up in the current folder, where a write with an empty path might
    // have left a file.
    EXPECT_FALSE(test_support::file_exists(L"velmora5.ini"));
}

// The product's "properties" key (default view) with "UseRegistry", removed again when the
// test made it.
class use_registry_value {
public:
    explicit use_registry_value(DWORD value)
        : properties_(rigwell::GetProductRegistrySubkey(product::get_product_info().product_id) + L"\\properties") {
        // Asked before the key is created below; afterwards the answer could no longer tell whose
        // key it is.
        made_ = !registry::value_exists(HKEY_LOCAL_MACHINE, properties_.c_str(), nullptr);
        registry::unique_key key;
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which does
        // not compile in a constructor.
        EXPECT_EQ(key.create(HKEY_LOCAL_MACHINE, properties_.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        RegSetValueExW(key.get(), L"UseRegistry", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // Where the key was there before, only "UseRegistry" is removed, so the product's other values
    // and subkeys stay.
    ~use_registry_value() {
        if (made_) {
            registry::delete_key_tree(HKEY_LOCAL_MACHINE, properties_.c_str());
        } else {
            registry::delete_value(HKEY_LOCAL_MACHINE, properties_.c_str(), L"UseRegistry");
        }
    }
    use_registry_value(const use_registry_value&) = delete;
    use_registry_value& operator=(const use_registry_value&) = delete;

    const std::wstring& properties() const { return properties_; }

private:
    std::wstring properties_;
    bool made_ = false;
};

TEST(AvSettingsTest, UseRegistryChoosesTheProductKeyElseTheDataFolderIni) {
    // The value belongs to the whole machine, so test processes take turns. Declared first, the
    // turn is given back last, after both blocks have removed their value.
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    {
        const use_registry_value use_registry(1);
        // The default constructor makes the choice, so the value has to be in place before it.
        // Exactly one of the two members is filled, the other stays empty. The block's end removes
        // the value before the next block sets its own.
        const AvSettings settings;
        EXPECT_EQ(settings.registryKey, use_registry.properties() + L"\\settings");
        EXPECT_EQ(settings.iniPath, L"");
    }
    {
        const use_registry_value use_registry(0);
        const AvSettings settings;
        EXPECT_EQ(settings.registryKey, L"");
        EXPECT_EQ(settings.iniPath, rigwell::GetDataDirectory() + L"\\velmora5.ini");
    }
}

TEST(FiletimeTextTest, SecondsBecomeTheFiletimeCount) {
    // FILETIME counts steps of 100 ns from 1601, time_t seconds from 1970. The gap is 134,774
    // days, or 11,644,473,600 seconds; times 10,000,000 this gives the 116444736000000000 expected
    // for second 0.
    const FILETIME epoch = support::time_t_to_filetime(0);
    EXPECT_EQ((static_cast<uint64_t>(epoch.dwHighDateTime) << 32) | epoch.dwLowDateTime, 116444736000000000ull);
    const FILETIME later = support::time_t_to_filetime(1700000000);
    // 1,700,000,000 seconds are 17,000,000,000,000,000 steps, added to the gap above. The high
    // half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ((static_cast<uint64_t>(later.dwHighDateTime) << 32) | later.dwLowDateTime, 133444736000000000ull);
}

// Only the shape is compared, not the digits. The zero FILETIME at the end is the year 1601, which
// must give empty text and not a wrong date.
TEST(FiletimeTextTest, TextHasTheDateAndTimeShapes) {
    // The "%x %X" forms of the C runtime's locale ("C" at start): a date, a blank and a time.
    const std::wregex shape(LR"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
    for (const int64_t seconds : {int64_t{0}, int64_t{1700000000}}) {
        const std::wstring text = support::filetime_to_text(support::time_t_to_filetime(seconds));
        EXPECT_TRUE(std::regex_match(text, shape)) << testing::PrintToString(text);
    }
    // The C runtime formats no year before 1900.
    EXPECT_EQ(support::filetime_to_text(FILETIME{0, 0}), L"");
}

} // namespace
} // namespace zel::support_fwk
