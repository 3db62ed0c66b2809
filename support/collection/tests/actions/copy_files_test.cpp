// copy_files_test.cpp: what the copyFile action selects and under which archive names it packs,
// in a private folder tree.
#include "support/collection/actions/copy_files.h"


#include "framework/core/files/handle_paths.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/text/nocase.h"
#include "support/collection/package/package_files.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::support_fwk {
namespace {

using collection_test::package_recorder;

// Gives each test a fresh folder tree and the helpers to judge a copy: write() and set_minutes()
// shape the tree, copy() runs the action with a recorder in the package's place, and archived()
// builds the names to compare with. Tests sort the result where the order is not their subject,
// and leave it as it came where it is.
class copy_files_fixture : public testing::Test {
protected:
    // root\a.log, root\b.txt, root\c.ini, root\setup.def, root\sub.log\d.log, root\sub\e.log,
    // root\dumps\{x.dmp, y.mdmp, z.txt, dmp}, root\backups\{1\export.dce, 2\deep\export.dce}
    void SetUp() override {
        // Each file starts with the same write time, so a test about the newest files has to set
        // times of its own.
        for (const wchar_t* name : {L"a.log", L"b.txt", L"c.ini", L"setup.def", L"sub.log\\d.log", L"sub\\e.log",
                                    L"dumps\\x.dmp", L"dumps\\y.mdmp", L"dumps\\z.txt", L"dumps\\dmp",
                                    L"backups\\1\\export.dce", L"backups\\2\\deep\\export.dce"}) {
            write(name, 0);
        }
    }

    std::wstring path(const std::wstring& name) const { return folder_.file(name); }

    // Writes the file with a last-write time some minutes after a fixed moment.
    void write(const std::wstring& name, int minutes) {
        const std::wstring file = path(name);
        // The parent folders come first because a file cannot be created in a folder that does not
        // exist; folders already there are left as they are.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The name is narrowed character by character, which keeps it intact only while the names
        // are plain ASCII.
        ASSERT_TRUE(test_support::write_file(file, "content of " + std::string(name.begin(), name.end())));
        set_minutes(name, minutes);
    }

    void set_minutes(const std::wstring& name, int minutes) {
        // FILE_WRITE_ATTRIBUTES is the right SetFileTime needs, and OPEN_EXISTING makes a mistyped
        // name fail the assertion below instead of creating an empty file.
        const win::unique_handle file(CreateFileW(path(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        ULARGE_INTEGER time{};
        // File times count steps of 100 ns, so one minute is 600,000,000 of them: minutes = 30
        // lies 18,000,000,000 steps after the fixed moment. The widening to 64 bits comes before
        // the multiplication, as 32 bits would overflow from 4 minutes on.
        time.QuadPart = 133'000'000'000'000'000ull + static_cast<uint64_t>(minutes) * 600'000'000ull;
        const FILETIME written{time.LowPart, time.HighPart};
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
    }

    // The archive name a file of this fixture gets.
    std::wstring archived(const std::wstring& name) const {
        const std::wstring full = path(name);
        // Cuts the drive, colon and first backslash: C:\T\a.log becomes T\a.log. This holds only
        // for a folder on a drive letter, not for a network path.
        return full.substr(3);
    }

    // Runs the action in packing mode, which the null list selects, and returns the archive names
    // as the recorder holds them. The recorder lives only for this call, so two copies in one test
    // do not mix.
    std::vector<std::wstring> copy(copy_request request) {
        package_recorder package;
        Files::copyFiles(request, nullptr);
        for (const auto& file : package.files()) {
            EXPECT_TRUE(file.copy_first) << file.source;
        }
        return package.archive_names();
    }

    test_support::temp_folder folder_;
};

TEST_F(copy_files_fixture, FolderWithoutMaskTakesItsOwnFilesOrAllLevels) {
    // The folder is itself named like a log file; with the \* after it, its content is selected.
    const std::wstring from = path(L"sub.log") + L"\\*";
    EXPECT_EQ(copy({.from = from.c_str()}), (std::vector<std::wstring>{archived(L"sub.log\\d.log")}));
    const std::wstring logs = path(L"*.log");
    // The folder sub.log matches this mask too, but without includeSubfolders it adds nothing.
    auto flat = copy({.from = logs.c_str()});
    EXPECT_EQ(flat, (std::vector<std::wstring>{archived(L"a.log")}));
    // sub\e.log stays out although the file matches: its folder's name, sub, does not match *.log.
    auto deep = copy({.from = logs.c_str(), .includeSubfolders = true});
    // Only sub-folders whose names match the mask are entered.
    std::sort(deep.begin(), deep.end());
    EXPECT_EQ(deep, (std::vector<std::wstring>{archived(L"a.log"), archived(L"sub.log\\d.log")}));
}

TEST_F(copy_files_fixture, OneFileOrNothing) {
    const std::wstring one = path(L"c.ini");
    EXPECT_EQ(copy({.from = one.c_str()}), (std::vector<std::wstring>{archived(L"c.ini")}));
    const std::wstring missing = path(L"missing.txt");
    // A file or folder that is not there gives an empty selection and no exception, unlike an
    // unknown placeholder, which throws.
    EXPECT_TRUE(copy({.from = missing.c_str()}).empty());
    const std::wstring no_folder = path(L"no\\such\\*");
    EXPECT_TRUE(copy({.from = no_folder.c_str()}).empty());
}

TEST_F(copy_files_fixture, MasksListInTheirOrderWithoutRepeats) {
    const std::wstring root = folder_.path();
    // setup.def comes before c.ini because its mask does, against the alphabet; the second *.def
    // finds it again and must not add it twice.
    EXPECT_EQ(copy({.from = root.c_str(), .mask = L"*.def;*.ini;*.def"}),
              (std::vector<std::wstring>{archived(L"setup.def"), archived(L"c.ini")}));
}

TEST_F(copy_files_fixture, ExcludeDropsWholePathsThatMatch) {
    const std::wstring dumps = path(L"dumps");
    // The pattern asks for a dot somewhere before the ending dmp, so x.dmp and y.mdmp go, while
    // the file named just dmp has no dot of its own and stays.
    auto kept = copy({.from = dumps.c_str(), .mask = L"*", .exclude = L"*.*dmp"});
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::wstring>{archived(L"dumps\\dmp"), archived(L"dumps\\z.txt")}));
}

TEST_F(copy_files_fixture, NewestCountKeepsTheNewestOrEverythingInListingOrder) {
    write(L"n\\old.log", 1);
    write(L"n\\new.log", 30);
    write(L"n\\mid.log", 10);
    const std::wstring from = path(L"n\\*.log");
    // The listing order is the file system's, so it is taken from a run without a count and not
    // written down here.
    const std::vector<std::wstring> listing = copy({.from = from.c_str()});
    ASSERT_EQ(listing.size(), 3u);
    // A count of 3 drops none of the three files but still sorts them by age: 30, 10, then 1
    // minute. Zero selects nothing, whereas -1 and the largest int32_t mean no count at all and
    // keep the listing order.
    const struct {
        int32_t newest;
        std::vector<std::wstring> expected;
    } rows[] = {
        {1, {archived(L"n\\new.log")}},
        {3, {archived(L"n\\new.log"), archived(L"n\\mid.log"), archived(L"n\\old.log")}},
        {0, {}},
        {-1, listing},
        {0x7FFFFFFF, listing},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(copy({.from = from.c_str(), .newestCount = row.newest}), row.expected) << row.newest;
    }
    const std::wstring empty = path(L"empty\\*");
    // The folder has to exist, so that this row tests an empty listing with a count and not a
    // missing folder.
    std::filesystem::create_directories(std::filesystem::path(path(L"empty")));
    EXPECT_TRUE(copy({.from = empty.c_str(), .newestCount = 1}).empty());
}

TEST_F(copy_files_fixture, WildcardFolderFindsEveryDepthAndTheNewest) {
    // The newer file is the one lying deeper, so a search that stopped at the first level would
    // return the wrong one.
    set_minutes(L"backups\\1\\export.dce", 5);
    set_minutes(L"backups\\2\\deep\\export.dce", 50);
    const std::wstring from = path(L"backups") + L"\\*\\export.dce";
    auto all = copy({.from = from.c_str()});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::wstring>{archived(L"backups\\1\\export.dce"),
                                              archived(L"backups\\2\\deep\\export.dce")}));
    // The count applies to all folders found together: one per folder would give two names here.
    EXPECT_EQ(copy({.from = from.c_str(), .newestCount = 1}),
              (std::vector<std::wstring>{archived(L"backups\\2\\deep\\export.dce")}));
}

// A registry value is a folder's or a file's name: its '*' or '?' does not become a pattern that
// walks the whole tree below.
TEST_F(copy_files_fixture, WildcardsFromVariablesAreLiteralText) {
    const std::shared_ptr<Environment> environment = Environment::instance();
    environment->setVariable(L"%CaseloomCopyTestRoot%", folder_.path());
    environment->setVariable(L"%CaseloomCopyTestStar%", path(L"backups") + L"\\*");
    environment->setVariable(L"%CaseloomCopyTestMark%", path(L"c.in?"));
    // The same wildcards appear twice: written in the from they match, but coming out of a
    // variable's value they find nothing, since no Windows file name can contain '*' or '?'.
    const struct {
        const wchar_t* from;
        std::vector<std::wstring> expected;
    } rows[] = {
        {L"%CaseloomCopyTestRoot%\\backups\\*\\export.dce",
         {archived(L"backups\\1\\export.dce"), archived(L"backups\\2\\deep\\export.dce")}},
        {L"%CaseloomCopyTestRoot%\\c.in?", {archived(L"c.ini")}},
        {L"%CaseloomCopyTestStar%\\export.dce", {}},
        {L"%CaseloomCopyTestMark%", {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto selected = copy({.from = rows[i].from});
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, rows[i].expected) << "row " << i;
    }
}

TEST_F(copy_files_fixture, DoubledSeparatorsCollapse) {
    std::wstring from = path(L"c.ini");
    // Doubles the last backslash, the one before c.ini; the archive name must still have a single
    // one.
    from.insert(from.rfind(L'\\'), L"\\");
    EXPECT_EQ(copy({.from = from.c_str()}), (std::vector<std::wstring>{archived(L"c.ini")}));
}

TEST_F(copy_files_fixture, DescribeModeListsFullPathsAndPacksNothing) {
    write(L"n\\old.log", 1);
    write(L"n\\new.log", 30);
    package_recorder package;
    description_list lines;
    const std::wstring from = path(L"n\\*.log");
    // Passing a list turns packing into describing. The selection is made as usual, so the count
    // still drops old.log, but the lines carry the full path with its drive instead of the archive
    // name.
    Files::copyFiles({.from = from.c_str(), .newestCount = 1}, &lines);
    EXPECT_EQ(lines.lines(), (std::vector<std::wstring>{path(L"n\\new.log")}));
    EXPECT_TRUE(package.files().empty());
}

// The package prepares the files of one batch side by side; they must reach it as one.
std::vector<std::vector<package_file_request>> batches;

// Stands in for the package's batch adder. It is set as a plain function pointer and so can keep
// what it gets only in the global batches, which each user clears first. It answers with one zero
// per file.
std::vector<uint32_t> record_batch(const std::vector<package_file_request>& files) {
    batches.push_back(files);
    return std::vector<uint32_t>(files.size(), 0);
}

TEST_F(copy_files_fixture, TheSelectedFilesGoToThePackageAsOneBatchInListingOrder) {
    const package_recorder single_files;
    batches.clear();
    set_package_batch_adder(&record_batch);
    const std::wstring root = folder_.path();
    // The masks run against the alphabet (setup.def, c.ini, a.log), so a batch sorted by name
    // would show.
    Files::copyFiles({.from = root.c_str(), .mask = L"*.def;*.ini;a.log"}, nullptr);
    // Taken out before the checks, because a failed ASSERT leaves the test at once and would leave
    // the adder set for later tests.
    set_package_batch_adder(nullptr);
    EXPECT_TRUE(single_files.files().empty());
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::wstring> names;
    std::vector<std::wstring> sources;
    for (const package_file_request& file : batches[0]) {
        // The archive folder brings its own closing backslash, so the name is simply appended.
        names.push_back(file.archive_folder + file.name);
        sources.push_back(file.source_path);
        EXPECT_TRUE(file.copy_first);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{archived(L"setup.def"), archived(L"c.ini"), archived(L"a.log")}));
    EXPECT_EQ(sources, (std::vector<std::wstring>{path(L"setup.def"), path(L"c.ini"), path(L"a.log")}));
}

// Each file goes with the folder its item names (the door compares it in the form final paths
// take): the package packs only what lies within it. The folder is the one the
// item lists: the from with a mask, its parent without one, the fixed part before a wildcard.
TEST_F(copy_files_fixture, EachFileCarriesTheFolderItsItemNames) {
    const package_recorder single_files;
    const std::wstring root = folder_.path();
    const std::wstring with_separator = path(L"dumps") + L"\\";
    const std::wstring no_mask = path(L"sub") + L"\\*";
    const std::wstring wildcard_folder = path(L"backups") + L"\\*\\export.dce";
    const std::wstring dotted = path(L"sub\\..\\c.ini");
    // The expected folder is the item's, not the file's own: the wildcard row names backups for
    // files in backups\1 and backups\2\deep. A closing separator and a sub\.. step must both
    // disappear in the comparable form.
    const struct {
        copy_request request;
        std::wstring folder;
    } rows[] = {
        {{.from = root.c_str(), .mask = L"*.ini"}, root},
        {{.from = with_separator.c_str(), .mask = L"*.txt"}, path(L"dumps")},
        {{.from = no_mask.c_str()}, path(L"sub")},
        {{.from = wildcard_folder.c_str()}, path(L"backups")},
        {{.from = dotted.c_str()}, root},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.request.from));
        batches.clear();
        set_package_batch_adder(&record_batch);
        Files::copyFiles(row.request, nullptr);
        set_package_batch_adder(nullptr);
        ASSERT_EQ(batches.size(), 1u);
        // Without this check an empty batch would pass, as the loop below would compare nothing.
        ASSERT_FALSE(batches[0].empty());
        for (const package_file_request& file : batches[0]) {
            // Only the file's side is converted, so the fixture's folder path must already be in
            // that form, apart from upper and lower case.
            EXPECT_EQ(nocase::compare(files::comparable_folder_path(file.source_folder), row.folder), 0)
                << testing::PrintToString(file.source_folder);
        }
    }
}

TEST_F(copy_files_fixture, UnknownPlaceholderIsAnErrorAndPacksNothing) {
    package_recorder package;
    const auto e = test_support::caught<exceptions::error>(
        [] { Files::copyFiles({.from = L"%NoSuchPlaceholderHere%\\*.log"}, nullptr); });
    // Stops here when nothing was thrown, since the next line reads the exception's text.
    ASSERT_TRUE(e);
    EXPECT_NE(std::string(e->what()).find("unable to expand"), std::string::npos) << e->what();
    EXPECT_TRUE(package.files().empty());
}

TEST(CopyFilesArchiveFolderTest, DriveIsDroppedAndRootFilesGoToTheTop) {
    // Each result ends with a backslash, and a file directly under the drive gets a lone
    // backslash, not an empty text. A path without a drive gets the same, losing its folder:
    // relative\a.txt goes to the top.
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
    } rows[] = {
        {L"C:\\ProgramData\\Sample\\log\\setup.log", L"ProgramData\\Sample\\log\\"},
        {L"C:\\Temp\\a.txt", L"Temp\\"},
        {L"C:\\a.txt", L"\\"},
        {L"relative\\a.txt", L"\\"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Files::archive_folder_of(row.path), row.folder) << row.path;
    }
}

} // namespace
} // namespace zel::support_fwk
