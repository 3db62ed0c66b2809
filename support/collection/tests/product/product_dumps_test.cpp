// product_dumps_test.cpp: which of the product's dumps are packed (a table over listed entries,
// so no 128 MiB file is needed), the stored upload time read as a number, and the job on a
// fixture folder: crash1.dmp and crash2.DMP packed under "log\", notdmp.txt not.
#include "support/collection/product/product_dumps.h"

#include "framework/core/tests/log_test_support.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace zel::support_fwk {
namespace {

// Covers the choice of dumps at three levels: the name test, the choice over a hand-written
// listing, and the whole job run on real files in a temporary folder. Table rows give sizes and
// times directly, so age and size limits can be met to the unit. The job's tests write a data
// folder first, then set up a recorder, then call velmoraDump and compare the names the recorder
// caught. Both kinds of test count time in 100 ns units, so a dump's age is a plain comparison of
// numbers.
constexpr uint64_t mib = 1024 * 1024;
constexpr uint64_t upload = 133'000'000'000'000'000ull;
// One unit on either side of the upload is the smallest difference there is, so the rows using
// these values show exactly where the comparison turns.
constexpr uint64_t before = upload - 1;
constexpr uint64_t after = upload + 1;

TEST(ProductDumpsTest, DumpNamesEndInDmpInAnyCase) {
    struct row {
        const wchar_t* name;
        bool dump;
    };
    // The ending is judged without its dot: "xdmp" counts as a dump, while "dmp" with nothing
    // before it does not. "a.dmp.txt" shows that the letters must stand at the very end.
    for (const row& c : {row{L"crash1.dmp", true}, row{L"crash2.DMP", true}, row{L"a.Dmp", true}, row{L"xdmp", true},
                         row{L"dmp", false}, row{L"notdmp.txt", false}, row{L"a.dmp.txt", false}, row{L"", false}}) {
        EXPECT_EQ(is_dump_file_name(c.name), c.dump) << testing::PrintToString(std::wstring(c.name));
    }
}

TEST(ProductDumpsTest, ChoiceOverListedEntries) {
    using entries = std::vector<dump_folder_entry>;
    using names = std::vector<std::wstring>;
    struct row {
        const char* what;
        entries listed;
        // In order: the upload time, beta mode, and full dumps.
        dump_choice choice;
        names packed;
    };
    // Sizes add up in listing order and the sum must stay below 128 MiB. In the row with older
    // dumps, old.dmp brings it to 100 MiB without being packed, new1.dmp to 120, which still fits,
    // and new2.dmp to exactly 128, which does not. Outside beta mode two dumps of 200 MiB both
    // pass. "sub.dmp" has a fitting name and time, but its fourth field is set and it is left out.
    // With full dumps, b.DMP at 20 units after beats c.dmp at 10, and the newer notdmp.txt does
    // not compete.
    const row rows[] = {
        {"outside beta every dump, whatever its age and size",
         {{L"crash1.dmp", 200 * mib, before}, {L"crash2.DMP", 200 * mib, after}, {L"notdmp.txt", 1, after},
          {L"a.log", 1, after}, {L"sub.dmp", 0, after, true}},
         {upload, false, false},
         {L"crash1.dmp", L"crash2.DMP"}},
        {"beta: only dumps made after the upload, upper-case names too",
         {{L"old.dmp", 1, before}, {L"same.dmp", 1, upload}, {L"CRASH.DMP", 1, after}, {L"notdmp.txt", 1, after}},
         {upload, true, false},
         {L"CRASH.DMP"}},
        {"beta: of two new 100 MiB dumps the first",
         {{L"first.dmp", 100 * mib, after}, {L"second.dmp", 100 * mib, after}},
         {upload, true, false},
         {L"first.dmp"}},
        {"beta: older dumps count towards the limit",
         {{L"old.dmp", 100 * mib, before}, {L"new1.dmp", 20 * mib, after}, {L"new2.dmp", 8 * mib, after}},
         {upload, true, false},
         {L"new1.dmp"}},
        {"beta: a dump that alone reaches the limit",
         {{L"big.dmp", 128 * mib, after}, {L"small.dmp", 1, after}},
         {upload, true, false},
         {}},
        {"full dumps: the newest dump made after the upload only",
         {{L"a.dmp", 1, after}, {L"b.DMP", 1, after + 20}, {L"c.dmp", 1, after + 10}, {L"notdmp.txt", 1, after + 90},
          {L"old.dmp", 1, before}},
         {upload, true, true},
         {L"b.DMP"}},
        {"full dumps: none made after the upload",
         {{L"old.dmp", 1, before}},
         {upload, true, true},
         {}},
        {"full dumps only matter in beta mode",
         {{L"a.dmp", 1, before}, {L"b.dmp", 1, after}},
         {upload, false, true},
         {L"a.dmp", L"b.dmp"}},
    };
    for (const row& c : rows) {
        // Vectors compare element by element, so the chosen names must also keep the order of the
        // listing.
        EXPECT_EQ(choose_dumps(c.listed, c.choice), c.packed) << c.what;
    }
}

TEST(ProductDumpsTest, StoredUploadTimeReadsAsNumberOrZero) {
    struct row {
        const wchar_t* text;
        uint64_t time;
    };
    // The whole text has to be a number: "12x" gives 0 and not 12. Twenty nines exceed the largest
    // 64-bit value, 18446744073709551615, and give 0 instead of a wrapped number.
    for (const row& c : {row{L"", 0}, row{L"133400000000000000", 133400000000000000ull}, row{L"0", 0},
                         row{L"not a number", 0}, row{L"12x", 0}, row{L"99999999999999999999", 0}}) {
        EXPECT_EQ(last_upload_from_text(c.text), c.time) << testing::PrintToString(std::wstring(c.text));
    }
}

// The fixture's data folder: log\ with two dumps, a text file and a log, dated by last-write
// time (Wine reports that as the creation time, and a creation time set does not stick).
class dump_fixture {
public:
    // The four files are ten minutes apart, so a test can put an upload between two of them. The
    // text file and the log are the newest, which means a choice made by time without looking at
    // the name would show up.
    dump_fixture() {
        std::filesystem::create_directories(std::filesystem::path(folder_.file(L"log")));
        write(L"log\\crash1.dmp", 10);
        write(L"log\\crash2.DMP", 20);
        write(L"log\\notdmp.txt", 30);
        write(L"log\\a.log", 40);
    }
    const std::wstring& data() const { return folder_.path(); }
    std::wstring file(const std::wstring& name) const { return folder_.file(name); }

    // Minutes after the fixture's base time.
    static uint64_t time(int minutes) { return base + static_cast<uint64_t>(minutes) * 600'000'000ull; }

private:
    // A fixed moment keeps the files' order independent of when the test runs. Minute 15 is base +
    // 9'000'000'000, between crash1.dmp at base + 6'000'000'000 and crash2.DMP at base +
    // 12'000'000'000.
    static constexpr uint64_t base = 133'000'000'000'000'000ull;

    // Kept apart from the constructor because ASSERT_TRUE returns from the function it stands in,
    // which has to be one returning void. A failure ends this call but not the test that uses the
    // fixture.
    void write(const std::wstring& name, int minutes) {
        ASSERT_TRUE(test_support::write_file(folder_.file(name), "dump bytes"));
        // Opened again after the content is written, since writing would move the last-write time.
        // FILE_WRITE_ATTRIBUTES is the right SetFileTime needs. If the open fails, SetFileTime
        // fails too and the assertion below reports it.
        const win::unique_handle handle(CreateFileW(folder_.file(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
        const uint64_t stamp = time(minutes);
        // FILETIME takes the low half first, and the first cast drops the upper 32 bits.
        const FILETIME written{static_cast<DWORD>(stamp), static_cast<DWORD>(stamp >> 32)};
        ASSERT_TRUE(SetFileTime(handle.get(), &written, nullptr, &written));
    }

    test_support::temp_folder folder_;
};

TEST(ProductDumpsTest, FixtureDumpsArePackedUnderLog) {
    const dump_fixture fixture;
    const collection_test::package_recorder package;
    EXPECT_EQ(velmoraDump(fixture.data(), 0, false), 0u);
    std::vector<std::wstring> names = package.archive_names();
    // A folder listing promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"log\\crash1.dmp", L"log\\crash2.DMP"}));
    for (const collection_test::packed_file& file : package.files()) {
        EXPECT_TRUE(file.copy_first);
        // The archive name is also the path below the data folder, which lets the source be
        // rebuilt from it.
        EXPECT_EQ(file.source, fixture.file(file.archive_name));
    }
}

TEST(ProductDumpsTest, BetaModeTakesTheIniFullDumpSetting) {
    struct row {
        const char* ini;
        uint64_t last_upload;
        std::vector<std::wstring> packed;
    };
    // At minute 15 just crash2.DMP is newer. An upload of 0 makes both dumps new, so the setting
    // decides: 0 packs both, 2 just the newest. At minute 25 both dumps are older and nothing is
    // left to pack.
    const row rows[] = {
        {"", dump_fixture::time(15), {L"log\\crash2.DMP"}},
        {"[Common]\r\nWriteFullDumps=0\r\n", 0, {L"log\\crash1.dmp", L"log\\crash2.DMP"}},
        {"[Common]\r\nWriteFullDumps=2\r\n", 0, {L"log\\crash2.DMP"}},
        {"[Common]\r\nWriteFullDumps=1\r\n", dump_fixture::time(25), {}},
    };
    for (const row& c : rows) {
        // A new folder and a new recorder for each row keep one row's ini file and packed names
        // out of the next.
        const dump_fixture fixture;
        ASSERT_TRUE(test_support::write_file(fixture.file(L"velmora5.ini"), c.ini));
        const collection_test::package_recorder package;
        EXPECT_EQ(velmoraDump(fixture.data(), c.last_upload, true), 0u);
        std::vector<std::wstring> names = package.archive_names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.packed) << c.ini << " after " << c.last_upload;
    }
}

TEST(ProductDumpsTest, MissingDumpFolderGivesTheListingError) {
    test_support::temp_folder folder;
    const collection_test::package_recorder package;
    // Here the data folder exists but has no "log" in it, while the next call names a data folder
    // that does not exist. Both end with the same code, in either mode, and pack nothing.
    EXPECT_EQ(velmoraDump(folder.path(), 0, false), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(velmoraDump(folder.file(L"missing"), 0, true), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(package.archive_names().empty());
}

} // namespace
} // namespace zel::support_fwk
