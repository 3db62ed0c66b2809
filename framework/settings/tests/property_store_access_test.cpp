// Store access: resolution, typed reads with defaults (3567), quote stripping by store type,
// buffer reads, equal-value skips, writes that need a key, removals and the trace line.
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/registry/registry.h"
#include "framework/settings/paths/property_error.h"
#include "framework/tasks/tests/log_capture.h"

namespace zel::settings {
namespace {

// Reads, writes and removes settings through one access object over ini files, the registry and
// memory, checking the numeric result of each call. Path text is first resolved to a physical
// path, which then goes into the read, write or removal. Some tests change the ini file or
// registry directly to prepare or verify what the access object does. Defaults and the trace
// switch live in the fixture's context, and the trace is counted in captured log text by the
// helper here, which moves on one character after each hit.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class StoreAccessTest : public test_support::SettingsFixture {
protected:
    // Resolution throws for a path it cannot place, so the failure tests call this inside a try
    // block.
    PhysicalPropertyPath at(const wchar_t* text) { return access_->ResolvePhysicalPath(std::wstring(text)); }
    // Writes the file without going through the access object, then reloads so that the accessor
    // does not answer from earlier contents. A failed ASSERT_TRUE leaves only this helper; the
    // calling test carries on.
    void put(const wchar_t* key, const wchar_t* text) {
        ASSERT_TRUE(ini::write_string(settings_ini(), L"Common", key, text));
        context_.accessor.reloadAll();
    }
};

TEST_F(StoreAccessTest, ResolutionFailures) {
    try {
        // PropertyPath itself accepts this scheme and reports store type 0; resolving it is what
        // fails, with 87.
        at(L"AvCfg://settings/Common/Key");
        FAIL();
    } catch (const exceptions::property_error& e) {
        EXPECT_EQ(e.code(), 87);
        EXPECT_STREQ(e.what(), "Path schema points to an unknown store type");
    }
    try {
        // The line break sits inside the object name, so the scheme and location are valid and
        // only the character check can refuse it.
        at(L"avcfg://settings/Com\nmon/Key");
        FAIL();
    } catch (const exceptions::property_error& e) {
        EXPECT_STREQ(e.what(), "Illegal characters in path");
    }
    // The legacy location resolves to the same file as "settings".
    EXPECT_EQ(at(L"avcfg://velmora5/Common/Key").StorePath(), settings_ini());
    // The way back from a physical path drops the folder: "D:\X\config.def" with type 2 becomes
    // location "config" under "avdef".
    EXPECT_EQ(PhysicalPropertyPath(2, L"D:\\X\\config.def", L"common", L"NtpHostNames").ToPropertyPath().GetFullText(),
              L"avdef://config/common/NtpHostNames");
    EXPECT_EQ(PhysicalPropertyPath(1, L"C:\\Data\\settings.ini", L"Common", L"Language").ToPropertyPath().GetFullText(),
              L"avcfg://settings/Common/Language");
    // Store type 0 and an empty store path are both refused while the object is built, before any
    // access.
    EXPECT_THROW(PhysicalPropertyPath(0, L"x", L"s", L"k"), exceptions::property_error);
    EXPECT_THROW(PhysicalPropertyPath(1, L"", L"s", L"k"), exceptions::property_error);
}

TEST_F(StoreAccessTest, TypedReads) {
    put(L"Number", L"12");
    put(L"Text", L"abc");
    std::int32_t number = 0;
    EXPECT_EQ(access_->ReadInt32(at(L"avcfg://settings/Common/Number"), number), 0u);
    EXPECT_EQ(number, 12);
    // A known value shows that the next two failing reads leave the output alone.
    number = 5;
    // "abc" is no number, and the result is -1 seen as unsigned, which is 4294967295.
    EXPECT_EQ(access_->ReadInt32(at(L"avcfg://settings/Common/Text"), number), static_cast<std::uint32_t>(-1));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(access_->ReadInt32(at(L"avcfg://settings/Common/Missing"), number), 3u);
    EXPECT_EQ(number, 5);

    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://settings/Common/LogMaxSize"),
                                            settings_lite::Value(L"4096"));
    // The default text "4096" is converted and delivered, but the result is 3567 instead of 0, so
    // a caller can tell a default from a stored value. Code that treats every nonzero result as
    // failure would discard it.
    EXPECT_EQ(access_->ReadInt32(at(L"avcfg://settings/Common/LogMaxSize"), number), 3567u);
    EXPECT_EQ(number, 4096);

    // A number stored as 64 bits that does not fit 32 bits is an error code, not an exception.
    context_.accessor.setValue(settings_lite::PropertyPath(L"mem://m/o/big"),
                               settings_lite::Value(std::int64_t{4294967296LL}));
    // 4294967296 is 2 to the power 32, whose low 32 bits are all zero; a plain cast would deliver
    // 0 with no sign of the loss.
    EXPECT_EQ(access_->ReadInt32(at(L"mem://m/o/big"), number), 534u);
    std::int64_t wide = 0;
    EXPECT_EQ(access_->ReadInt64(at(L"mem://m/o/big"), wide), 0u);
    EXPECT_EQ(wide, 4294967296LL);

    // Type 7 passes the constructor, unlike type 0, and is refused with 117 only when it is read.
    EXPECT_EQ(access_->ReadInt32(PhysicalPropertyPath(7, L"x", L"s", L"k"), number), 117u);
}

// The memory store compares an int64 written over an int32 without narrowing it.
TEST_F(StoreAccessTest, Int64BeyondInt32OverAnInt32InMemory) {
    EXPECT_EQ(access_->WriteInt32(at(L"mem://m/o/n"), 7), 0u);
    // The stored value is the 32-bit 7, so this write changes both the number and its width;
    // reading it back shows that it was neither skipped nor cut.
    EXPECT_EQ(access_->WriteInt64(at(L"mem://m/o/n"), 4294967296LL), 0u);
    std::int64_t wide = 0;
    EXPECT_EQ(access_->ReadInt64(at(L"mem://m/o/n"), wide), 0u);
    EXPECT_EQ(wide, 4294967296LL);
}

TEST_F(StoreAccessTest, DoubledQuotesAreStrippedFromFileTextsOnly) {
    struct row {
        const wchar_t* stored;
        const wchar_t* read;
    };
    // One quote is removed at each end only if both ends carry the same quote character twice: row
    // 0 turns ''x'' into 'x'. Single quotes stay (row 2), four quotes count as two doubled ends
    // and leave two (row 3), and a text doubled at one end only (row 4) or ending in mixed quotes
    // (row 5) is returned unchanged.
    const row rows[] = {
        /* 0 */ {L"''x''", L"'x'"},
        /* 1 */ {L"\"\"x\"\"", L"\"x\""},
        /* 2 */ {L"\"a\"", L"\"a\""},
        /* 3 */ {L"''''", L"''"},
        /* 4 */ {L"'x''", L"'x''"},
        /* 5 */ {L"''x'\"", L"''x'\""},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        put(L"Q", rows[index].stored);
        std::wstring text;
        EXPECT_EQ(access_->ReadString(at(L"avcfg://settings/Common/Q"), text), 0u) << "row " << index;
        EXPECT_EQ(text, rows[index].read) << "row " << index;
    }
    // Section "Q" and value "q" of the path below lie under the test company's key, so the value
    // is planted there directly.
    registry::set_string_value(HKEY_CURRENT_USER, (test_support::test_company() + L"\\Q").c_str(), L"q", L"''x''");
    std::wstring text;
    EXPECT_EQ(access_->ReadString(at(L"registry://CurrentUser/Q/q"), text), 0u);
    EXPECT_EQ(text, L"''x''");
    registry::delete_key_tree(HKEY_CURRENT_USER, test_support::test_company().c_str());
    // Memory values keep their doubled quotes, just as registry values do.
    context_.accessor.setValue(settings_lite::PropertyPath(L"mem://m/o/q"), settings_lite::Value(L"''x''"));
    EXPECT_EQ(access_->ReadString(at(L"mem://m/o/q"), text), 0u);
    EXPECT_EQ(text, L"''x''");
}

TEST_F(StoreAccessTest, BufferReads) {
    put(L"Six", L"abcdef");
    wchar_t buffer[8] = {};
    // On entry the capacity counts the terminating zero; on return it holds the number of
    // characters without it.
    std::uint32_t capacity = 6;
    // Six letters need 7 places. With 6 the text is cut to five letters plus the terminator, and
    // the result is 122.
    EXPECT_EQ(access_->ReadStringToBuffer(at(L"avcfg://settings/Common/Six"), buffer, &capacity), 122u);
    EXPECT_STREQ(buffer, L"abcde");
    EXPECT_EQ(capacity, 5u);
    capacity = 7;
    EXPECT_EQ(access_->ReadStringToBuffer(at(L"avcfg://settings/Common/Six"), buffer, &capacity), 0u);
    EXPECT_STREQ(buffer, L"abcdef");
    EXPECT_EQ(capacity, 6u);
    capacity = 2;
    // A null buffer also gives 122, and the capacity becomes 2 - 1 = 1. That is not the length of
    // the stored text, so this call cannot be used to ask for the needed size.
    EXPECT_EQ(access_->ReadStringToBuffer(at(L"avcfg://settings/Common/Six"), nullptr, &capacity), 122u);
    EXPECT_EQ(capacity, 1u);
    // The capacity pointer is required; null gives 87.
    EXPECT_EQ(access_->ReadStringToBuffer(at(L"avcfg://settings/Common/Six"), buffer, nullptr), 87u);
}

TEST_F(StoreAccessTest, EqualValuesAreNotWrittenAgainExceptBy32BitWrites) {
    const PhysicalPropertyPath where = at(L"avcfg://settings/Common/N");
    // The first write happens before tracing starts, so it does not enter the counts below.
    EXPECT_EQ(access_->WriteInt64(where, 7), 0u);
    context_.store_access_trace = true;
    test_support::log_capture log;
    EXPECT_EQ(access_->WriteInt64(where, 7), 0u);
    // The comparison works across types: the text "7" equals the number stored by WriteInt64.
    EXPECT_EQ(access_->WriteString(where, L"7"), 0u);
    EXPECT_EQ(occurrences(log.text(), "IsWrite: 1"), 0u);
    // WriteInt32 writes without comparing first, so the same 7 produces the one write line.
    EXPECT_EQ(access_->WriteInt32(where, 7), 0u);
    EXPECT_EQ(occurrences(log.text(), "IsWrite: 1"), 1u);
    context_.store_access_trace = false;

    // A value only among the defaults is not stored: a write equal to it is stored.
    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://settings/Common/D"),
                                            settings_lite::Value(L"9"));
    EXPECT_FALSE(access_->IsEqualToStoredValue(at(L"avcfg://settings/Common/D"), 9));
    EXPECT_EQ(access_->WriteInt64(at(L"avcfg://settings/Common/D"), 9), 0u);
    // Reading the file directly proves that 9 was stored, since a read through the accessor could
    // have been answered by the default.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"D", L""), L"9");
    // A null text equals nothing, not even a value that exists.
    EXPECT_FALSE(access_->IsEqualToStoredValue(at(L"avcfg://settings/Common/D"), nullptr));
}

TEST_F(StoreAccessTest, WritesNeedAKeyAndRemovalsAreExplicit) {
    EXPECT_EQ(access_->WriteString(at(L"avcfg://settings/Common/A"), L"1"), 0u);
    EXPECT_EQ(access_->WriteString(at(L"avcfg://settings/Common/B"), L"2"), 0u);
    // A value with an empty key must not wipe the section.
    const PhysicalPropertyPath section = at(L"avcfg://settings/Common/");
    // The trailing slash gives the section "Common" and an empty key.
    EXPECT_EQ(section.Key(), L"");
    EXPECT_EQ(access_->WriteString(section, L"x"), 87u);
    EXPECT_EQ(access_->WriteInt32(section, 1), 87u);
    EXPECT_EQ(access_->WriteInt64(section, 1), 87u);
    // The fallback "<lost>" would appear here if one of the refused writes had touched the
    // section.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"A", L"<lost>"), L"1");

    // Writing a null text removes that one value, and its neighbour B stays.
    EXPECT_EQ(access_->WriteString(at(L"avcfg://settings/Common/A"), nullptr), 0u);
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"A", L"<gone>"), L"<gone>");
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"B", L"<lost>"), L"2");
    // Remove with an empty key is the explicit way to delete the whole section.
    EXPECT_EQ(access_->Remove(section), 0u);
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"B", L"<gone>"), L"<gone>");

    // Ini files by name and the registry take the same routes.
    const std::wstring file = folder_.file(L"named.ini");
    // Built from the full file name, this path skips resolution and needs no known location.
    const PhysicalPropertyPath named(store_type::ini_file, file, L"S", L"k");
    EXPECT_EQ(access_->WriteString(named, L"v"), 0u);
    std::wstring text;
    EXPECT_EQ(access_->ReadString(named, text), 0u);
    EXPECT_EQ(text, L"v");
    EXPECT_EQ(access_->Remove(PhysicalPropertyPath(store_type::ini_file, file, L"S", L"")), 0u);
    EXPECT_EQ(ini::read_string(file, L"S", L"k", L"<gone>"), L"<gone>");

    EXPECT_EQ(access_->WriteInt32(at(L"registry://CurrentUser/R/n"), 3), 0u);
    std::int32_t number = 0;
    EXPECT_EQ(access_->ReadInt32(at(L"registry://CurrentUser/R/n"), number), 0u);
    EXPECT_EQ(number, 3);
    // As with ini files, an empty key removes the section with its values; the read after it gives
    // 3.
    EXPECT_EQ(access_->Remove(at(L"registry://CurrentUser/R/")), 0u);
    EXPECT_EQ(access_->ReadInt32(at(L"registry://CurrentUser/R/n"), number), 3u);

    // A removal by a path without section names the company key itself: refused, siblings stay.
    EXPECT_EQ(access_->WriteInt32(at(L"registry://CurrentUser/Sibling/n"), 4), 0u);
    // A null text is a removal, so without a section it is refused just like Remove.
    EXPECT_EQ(access_->WriteString(at(L"registry://CurrentUser"), nullptr), 87u);
    EXPECT_EQ(access_->Remove(at(L"registry://CurrentUser//")), 87u);
    EXPECT_EQ(access_->ReadInt32(at(L"registry://CurrentUser/Sibling/n"), number), 0u);
    EXPECT_EQ(number, 4);
    // The registry outlives the test, so the company's test keys are deleted here.
    registry::delete_key_tree(HKEY_CURRENT_USER, test_support::test_company().c_str());
}

TEST_F(StoreAccessTest, TraceLine) {
    put(L"T", L"v");
    context_.store_access_trace = true;
    test_support::log_capture log;
    std::wstring text;
    access_->ReadString(at(L"avcfg://settings/Common/T"), text);
    // A removal is traced too: it counts as a write, the empty key is printed as {} and the value
    // as 0.
    access_->Remove(at(L"avcfg://settings/Common/"));
    context_.store_access_trace = false;
    const std::wstring wide_path = settings_ini();
    // Copies the path character by character, which keeps its text only while it is plain ASCII.
    const std::string path(wide_path.begin(), wide_path.end());
    EXPECT_NE(log.text().find("[settings module] Property Store Access | Result: 0, IsWrite: 0, StoreType: 1, "
                              "StorePath: " + path + ", Section: Common, Key: T, Value: v"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Result: 0, IsWrite: 1, StoreType: 1, StorePath: " + path +
                              ", Section: Common, Key: {}, Value: 0"),
              std::string::npos);
}

} // namespace
} // namespace zel::settings
