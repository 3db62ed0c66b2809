// Listings with sizes, versions and platforms: the prefix's real system files, a DLL of our own
// with a known version resource (version_fixture.dll beside this executable), copies of it
// under other names, folder sizes, the order of write times, and file identities.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/files/directory_listing.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zel::files {
namespace {

using environment::platform;
using test_support::caught;
using test_support::temp_folder;

// The version resource of version_fixture.dll must carry exactly 1.2.3.4. A fixture built with
// another version fails the tests here, so the two change together.
const file_version fixture_version{1, 2, 3, 4};
// The version expected of the prefix's kernel32.dll, in its 32-bit and its 64-bit form alike. A
// prefix whose kernel32.dll carries another number fails the tests that compare with it.
const file_version wine_version{10, 0, 18362, 1350};

std::wstring fixture_dll() {
    return test_support::beside_own_executable(L"version_fixture.dll");
}

// A string of the file's version resource (first translation), or "" when it has none.
std::wstring version_string(const std::wstring& path, const wchar_t* name) {
    DWORD ignored = 0;
    // The size function returns 0 on failure, which leaves the block empty. The check that follows
    // then returns before an empty buffer is handed on.
    std::vector<uint8_t> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
        return L"";
    }
    // One entry of the translation table. VerQueryValueW gives a pointer into block, so nothing is
    // freed here and the pointer holds just as long as block does.
    struct translation {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    UINT length = 0;
    // For this value the length counts bytes, so anything under the 4 bytes of two WORDs holds no
    // complete entry to read.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(translation)) {
        return L"";
    }
    wchar_t query[64];
    // Language 0x0409 with code page 0x04B0 and the name ProductId gives
    // \StringFileInfo\040904b0\ProductId. The part before the name takes 25 characters, so the 11
    // of ProductName fit well within 64.
    _snwprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language, translations->code_page, name);
    wchar_t* value = nullptr;
    // The value lies inside block, and the returned string copies it before block is destroyed.
    return VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) ? value : L"";
}

// The opened folder is a temporary of the call's full expression, so it stays open until the
// listing is complete. Folders remain in the result, which the sub.dll case below depends on.
std::vector<directory_entry> listing_of(const std::wstring& folder, const std::wstring& mask, bool recursive = false) {
    return list_directory_entries(mask, recursive, false, open_foreign_folder(folder, foreign_use::list));
}

// The listing of one file by its name.
directory_entry entry_of(const std::wstring& folder, const std::wstring& name) {
    const std::vector<directory_entry> entries = listing_of(folder, name);
    // No match, or more than one, gives a default entry. Its path then differs from the expected
    // one, so the caller's comparison fails instead of reading an element that is not there.
    return entries.size() == 1 ? entries.front() : directory_entry{};
}

TEST(file_version, of_our_fixture_and_of_wine_kernel32) {
    EXPECT_EQ(get_version(fixture_dll()), fixture_version);
    EXPECT_EQ(version_string(fixture_dll(), L"ProductId"), L"zel-fixture");
    EXPECT_EQ(get_version(L"C:\\windows\\system32\\kernel32.dll"), wine_version);
    EXPECT_EQ(version_string(L"C:\\windows\\system32\\kernel32.dll", L"ProductName"), L"Wine");
}

// The error has two layers: the outer one names the file and carries no code, the nested one names
// the failing call and carries the Windows code.
TEST(file_version, a_file_without_version_resource_nests_the_cause) {
    const std::wstring notepad = L"C:\\windows\\system32\\notepad.exe";
    try {
        get_version(notepad);
        FAIL() << "no error";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "get_version: 'C:\\windows\\system32\\notepad.exe'");
        EXPECT_EQ(e.code(), exceptions::no_code);
        // rethrow_if_nested does nothing when no exception is nested. The ASSERT below then ends
        // the test before cause is dereferenced.
        const auto cause = caught<exceptions::error>([&] { std::rethrow_if_nested(e); });
        ASSERT_TRUE(cause) << "the cause is nested";
        EXPECT_STREQ(cause->what(), "GetFileVersionInfoSizeW");
        // The system's reader by path reports missing resource data, whereas the reader of an open
        // file reports a missing resource type for the same lack, as the notepad row further down
        // expects.
        EXPECT_EQ(cause->code(), ERROR_RESOURCE_DATA_NOT_FOUND);
    }
}

// The version and the platform come from the file as the door opened it (the image's own
// resource tree and headers) and agree with the system's own readers by path.
// The version read from an open file, by the image's own resource tree, is the one the system's
// readers give by path: a 32-bit and a 64-bit image, and our fixture with its known version.
TEST(file_version, from_an_open_file_as_the_system_reads_it_by_path) {
    // With redirection on, a 32-bit process that names system32 gets the syswow64 file. The view
    // must therefore be switched before the first open, or the 64-bit resource trees would not be
    // read at all.
    const fs_redirection_auto native_view;
    for (const std::wstring& path : {fixture_dll(), std::wstring(L"C:\\windows\\syswow64\\kernel32.dll"),
                                     std::wstring(L"C:\\windows\\system32\\kernel32.dll"),
                                     std::wstring(L"C:\\windows\\system32\\ntdll.dll")}) {
        SCOPED_TRACE(utf16_to_utf8(path));
        // Sharing for reading lets get_version(path) open the same file while this handle is still
        // held.
        const win::unique_handle file(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        EXPECT_EQ(get_version(file.get(), path), get_version(path));
    }
}

// A file without a version resource, or no image at all, or one whose headers lead outside it,
// fails with the cause nested, and nothing is read beyond the file.
TEST(file_version, from_an_open_file_that_has_none) {
    const temp_folder folder;
    std::string image = test_support::read_shared(fixture_dll());
    // This bound covers the read at offset 60 below and ensures that cutting the image to 0x100
    // bytes really removes something.
    ASSERT_GT(image.size(), 0x200u);
    std::string far_tree = image;
    // Offset 60 of the DOS header holds the file position of the PE signature. From there come 4
    // bytes of signature, 20 of file header, 96 of a 32-bit optional header before its data
    // directories, and two directories of 8 bytes, 136 in all. With a signature at 128 the
    // resource address is at 264. The 96 fits because the fixture is a 32-bit image; a 64-bit one
    // has 112 there.
    const auto nt = *reinterpret_cast<const int32_t*>(image.data() + 60);
    // The resource directory's address, moved far beyond every section.
    const size_t resource_directory = static_cast<size_t>(nt) + 4 + 20 + 96 + 2 * 8;
    *reinterpret_cast<uint32_t*>(far_tree.data() + resource_directory) = 0x7FFF0000;
    // Damaged or foreign content gives ERROR_BAD_EXE_FORMAT, while a sound image that merely lacks
    // a version gives ERROR_RESOURCE_TYPE_NOT_FOUND. The text row is longer than 64 bytes, so a
    // check of the length alone would not refuse it.
    const struct {
        const char* name;
        std::string bytes;
        int32_t code;
    } rows[] = {
        {"an empty file", "", ERROR_BAD_EXE_FORMAT},
        {"text", "not a PE file at all, but long enough to hold a DOS header's sixty-four bytes", ERROR_BAD_EXE_FORMAT},
        {"a cut image", image.substr(0, 0x100), ERROR_BAD_EXE_FORMAT},
        {"a resource tree outside the image", far_tree, ERROR_BAD_EXE_FORMAT},
        {"notepad, without a version", test_support::read_shared(L"C:\\windows\\syswow64\\notepad.exe"),
         ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one file name. The handle closes at the end of each pass, which matters
        // because it does not share writing and would block the next row's write_file.
        const std::wstring path = folder.file(L"image.dll");
        ASSERT_TRUE(test_support::write_file(path, row.bytes));
        const win::unique_handle file(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        try {
            get_version(file.get(), path);
            // ADD_FAILURE records the failure and lets the remaining rows run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no error";
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.what(), "get_version: '" + utf16_to_utf8(path) + "'");
            const auto cause = caught<exceptions::error>([&] { std::rethrow_if_nested(e); });
            ASSERT_TRUE(cause) << "the cause is nested";
            EXPECT_STREQ(cause->what(), "read_version_resource");
            EXPECT_EQ(cause->code(), row.code);
        }
    }
}

TEST(directory_listing, real_system_files) {
    const std::wstring syswow64 = L"C:\\windows\\syswow64";
    const directory_entry kernel32 = entry_of(syswow64, L"kernel32.dll");
    EXPECT_EQ(kernel32.path, syswow64 + L"\\kernel32.dll");
    // The size is compared with a second query on the path that the listing returned, so a wrong
    // path would show here too.
    EXPECT_EQ(kernel32.size, stamp_of(kernel32.path)->size);
    EXPECT_EQ(kernel32.version, wine_version);
    EXPECT_EQ(kernel32.version, get_version(kernel32.path));
    EXPECT_EQ(kernel32.platform, platform::x86);
    EXPECT_EQ(kernel32.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    const directory_entry notepad = entry_of(syswow64, L"notepad.exe");
    EXPECT_EQ(notepad.version, file_version{}) << "no version resource";
    EXPECT_EQ(notepad.platform, platform::x86) << "but a platform";
    EXPECT_NE(notepad.size, UINT64_MAX);

    // The checks above run with redirection as it was; from here to the end of the test system32
    // means the 64-bit folder. The view must outlive get_version(native.path) as well, or that
    // call would read the 32-bit file.
    const fs_redirection_auto native_view;
    const directory_entry native = entry_of(L"C:\\windows\\system32\\", L"kernel32.dll");
    EXPECT_EQ(native.platform, platform::x64);
    EXPECT_EQ(native.version, get_version(native.path)) << "a 64-bit image's resource tree";
}

TEST(directory_listing, our_fixture_and_copies_under_other_names) {
    const temp_folder folder;
    // platform{0} and an empty version stand for an entry whose image was not read. The
    // noversion.exe row expects x86 although it names system32, because no native view is in force
    // and a 32-bit process is redirected to syswow64.
    const struct {
        const wchar_t* name;
        std::wstring source;
        file_version version;
        platform image;
    } rows[] = {
        {L"fixture.dll", fixture_dll(), fixture_version, platform::x86},
        {L"FIXTURE.DLL", fixture_dll(), file_version{}, platform{0}},  // exact lower-case extensions only
        {L"fixture.bin", fixture_dll(), file_version{}, platform{0}},
        {L"noversion.exe", L"C:\\windows\\system32\\notepad.exe", file_version{}, platform::x86},
    };
    for (const auto& row : rows) {
        const std::wstring copy = folder.file(row.name);
        ASSERT_TRUE(CopyFileW(row.source.c_str(), copy.c_str(), FALSE)) << row.name;
        const directory_entry entry = entry_of(folder.path(), row.name);
        EXPECT_EQ(entry.path, copy);
        // The size must be right in the rows without version and platform too: the extension
        // decides about reading the image, not about listing the file.
        EXPECT_EQ(entry.size, stamp_of(row.source)->size) << row.name;
        EXPECT_EQ(entry.version, row.version) << row.name;
        EXPECT_EQ(entry.platform, row.image) << row.name;
        // fixture.dll and FIXTURE.DLL are one name to the file system. If the first copy stayed,
        // the second would overwrite it and keep the old spelling, and the path comparison would
        // fail.
        DeleteFileW(copy.c_str());
    }
}

// A name ending in .dll promises an image that neither entry delivers: one is text, the other a
// folder. Both must still be listed, with empty version data and without an error.
TEST(directory_listing, a_dll_that_is_no_image_keeps_its_size) {
    const temp_folder folder;
    ASSERT_TRUE(test_support::write_file(folder.file(L"text.dll"), "not a PE file"));
    ASSERT_TRUE(CreateDirectoryW(folder.file(L"sub.dll").c_str(), nullptr));
    std::vector<directory_entry> entries = listing_of(folder.path(), L"*");
    // The order of a listing is not relied on. Sorting by path puts sub.dll at index 0 and
    // text.dll at index 1.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, folder.file(L"sub.dll"));
    EXPECT_NE(entries[0].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(entries[0].size, 0u) << "a directory's";
    // The text "not a PE file" has 13 characters.
    EXPECT_EQ(entries[1].size, 13u);
    EXPECT_EQ(entries[1].version, file_version{});
    EXPECT_EQ(entries[1].platform, platform{0});
}

TEST(directory_listing, empty_folder_text_and_missing_folder) {
    // Folder text that is empty or a lone separator lists nothing, even when recursion is asked
    // for, instead of walking a drive from its root.
    EXPECT_TRUE(listing_of(L"", L"*", true).empty());
    EXPECT_TRUE(listing_of(L"\\", L"*", true).empty());
    // A folder that is missing raises an error here, unlike list_directory, which returns an empty
    // list for one.
    EXPECT_EQ(test_support::error_code_of([] { listing_of(L"C:\\no\\such\\folder", L"*"); }), ERROR_PATH_NOT_FOUND);
}

// root: a.log, b.txt, old\c.log, x.log\d.log, x.log\e.txt, five bytes each.
TEST(directory_listing, folder_size_adds_every_file) {
    const temp_folder root;
    for (const wchar_t* folder : {L"old", L"x.log"}) {
        ASSERT_TRUE(CreateDirectoryW(root.file(folder).c_str(), nullptr));
    }
    for (const wchar_t* file : {L"a.log", L"b.txt", L"old\\c.log", L"x.log\\d.log", L"x.log\\e.txt"}) {
        ASSERT_TRUE(test_support::write_file(root.file(file), "12345"));
    }
    const foreign_folder folder = open_foreign_folder(root.path(), foreign_use::read);
    // Five files of 5 bytes make 25. Without recursion a.log and b.txt remain, which makes 10; the
    // folder x.log matches the mask but adds nothing.
    EXPECT_EQ(get_directory_size(folder, L"*", true), 25u);
    EXPECT_EQ(get_directory_size(folder, L"*", false), 10u);
    EXPECT_EQ(test_support::error_code_of([] {
                  // The folder is opened inside the lambda, so an error from opening it and one
                  // from measuring it would both be caught.
                  get_directory_size(open_foreign_folder(L"C:\\no\\such\\folder", foreign_use::read), L"*", true);
              }),
              ERROR_PATH_NOT_FOUND);
}

TEST(directory_listing, image_extensions_are_compared_exactly) {
    // The match is on the last four characters, dot included: .sys alone passes, dll without a dot
    // does not. Text shorter than an extension must give false without a read before its start.
    const struct {
        const wchar_t* path;
        bool image;
    } rows[] = {
        {L"a.dll", true}, {L"a.exe", true}, {L"a.sys", true},  {L".sys", true},    {L"a.DLL", false},
        {L"a.Exe", false}, {L"a.dl", false}, {L"dll", false}, {L"a.dllx", false}, {L"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::has_image_extension(row.path), row.image) << row.path;
    }
}

// One file reached in other letter case is one identity; another file is another, also when a
// program holds it without sharing; a missing file has none.
TEST(file_info, identities_tell_whether_two_paths_name_one_file) {
    const temp_folder folder;
    // Both files hold the same three bytes, so an identity built from size or content could not
    // tell them apart.
    ASSERT_TRUE(test_support::write_file(folder.file(L"Case.log"), "one"));
    ASSERT_TRUE(test_support::write_file(folder.file(L"other.log"), "one"));
    // Share mode 0 makes any further open for reading fail with a sharing violation. identity_of
    // must succeed all the same, so it cannot depend on read access to the data.
    const win::unique_handle held(
        CreateFileW(folder.file(L"other.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const std::optional<file_identity> file = identity_of(folder.file(L"Case.log"));
    ASSERT_TRUE(file);
    // Both sides are optional values, and file is known to be set, so a missing identity for
    // CASE.LOG would count as unequal and fail.
    EXPECT_EQ(identity_of(folder.file(L"CASE.LOG")), file);
    const std::optional<file_identity> other = identity_of(folder.file(L"other.log"));
    ASSERT_TRUE(other);
    EXPECT_NE(other, file);
    EXPECT_FALSE(identity_of(folder.file(L"none.log")));
}

TEST(file_info, sorting_read_times_orders_newest_first_with_ties) {
    std::vector<std::pair<uint64_t, std::wstring>> timed;
    for (uint64_t i = 0; i < 200; ++i) {
        // 7919 leaves 2 when divided by 13, so the times run 0, 2, 4 up to 12, then 1, 3 and so
        // on, and repeat after 13 entries. Over 200 entries each time occurs 15 or 16 times.
        timed.emplace_back((i * 7919) % 13, std::to_wstring(i));  // many equal times
    }
    detail::sort_newest_first(timed);
    // The order is strict on the time alone, so entries with equal times may stand in any order
    // among themselves.
    EXPECT_TRUE(std::is_sorted(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; }));
    std::set<std::wstring> names;
    for (const auto& entry : timed) {
        names.insert(entry.second);
    }
    // The names 0 to 199 are distinct. An entry lost or overwritten by another during the sort
    // would leave fewer than 200 in the set.
    EXPECT_EQ(names.size(), 200u) << "a permutation of the input";
}

} // namespace
} // namespace zel::files
