// Resources of this executable (core_test_resources.rc) and whole-file writes.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/cut_short_disk.h"
#include "framework/core/tests/log_test_support.h"

#include "framework/core/files/file_content.h"
#include "framework/core/files/resources.h"
#include "framework/core/handles/scoped_handles.h"

#include <gtest/gtest.h>

#include <functional>

namespace zel::files {
namespace {

using test_support::caught;
using test_support::temp_folder;
using test_support::temp_test_file;

// Loads resources from the test executable and compares their bytes, then writes files whole and
// reads them back. One write function takes a path and creates what is missing, the other takes a
// handle the caller has opened. The failure tests check message and code together, since the text
// shows whether opening or writing failed.
std::string text_of(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(resources, named_and_numbered_types) {
    // A resource type may be given as a name or as a number.
    EXPECT_EQ(text_of(load_resource(200, L"XML")), "<root><items/></root>");
    EXPECT_EQ(load_resource(201, 10), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(resources, a_missing_resource_names_id_and_type) {
    const struct {
        // Held as a function so that each row can carry its own call, to be run later inside
        // caught.
        std::function<void()> load;
        const char* text;
        // A type that does not exist has its own code, apart from an id missing within a known
        // type.
        int32_t code;
    } rows[] = {
        {[] { load_resource(250, L"XML"); }, "resource 250 of type XML was not found", ERROR_RESOURCE_NAME_NOT_FOUND},
        {[] { load_resource(250, 10); }, "resource 250 of type 10 was not found", ERROR_RESOURCE_NAME_NOT_FOUND},
        {[] { load_resource(200, L"NOTYPE"); }, "resource 200 of type NOTYPE was not found",
         ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& row : rows) {
        const auto e = caught<exceptions::error>(row.load);
        ASSERT_TRUE(e) << row.text;
        EXPECT_STREQ(e->what(), row.text);
        EXPECT_EQ(e->code(), row.code) << row.text;
    }
}

TEST(file_content, writes_the_whole_file_creating_its_folders) {
    const temp_folder root;
    const std::wstring path = root.path() + L"\\a\\b\\out.bin";
    const std::string first = "first content";
    set_file_content(path, first.data(), first.size());
    EXPECT_EQ(test_support::read_shared(path), first);
    // Shorter than the 13 bytes before it, so a write that did not truncate would leave old text
    // behind.
    set_file_content(path, "xy", 2);
    EXPECT_EQ(test_support::read_shared(path), "xy") << "the rest of the old content is gone";
    // A null pointer is accepted together with size 0 and empties the file.
    set_file_content(path, nullptr, 0);
    EXPECT_EQ(test_support::read_shared(path), "");
}

TEST(file_content, overwrite_on_an_open_handle) {
    const temp_test_file file(L"zel_overwrite.bin");
    ASSERT_TRUE(file.write("0123456789"));
    const win::ScopedFileHandle handle(CreateFileW(file.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(handle);
    // Moves the handle away from the start on purpose: a write at the current position would give
    // 01234abc.
    SetFilePointer(handle.get(), 5, nullptr, FILE_BEGIN);
    overwrite_file_content(handle.get(), "abc", 3);
    EXPECT_EQ(file.read(), "abc") << "from offset 0, truncated after";
}

TEST(file_content, failures_name_the_step) {
    const temp_folder root;
    const auto create = caught<exceptions::error>([&] { set_file_content(root.path(), "x", 1); });
    ASSERT_TRUE(create) << "a folder is in the way";
    // A failed open names the path, while a failed write, as checked below, gives the function
    // name alone.
    EXPECT_EQ(create->what(), "set_file_content '" + utf16_to_utf8(root.path()) + "'");
    EXPECT_NE(create->code(), 0);

    const temp_test_file file(L"zel_read_only_handle.bin");
    ASSERT_TRUE(file.write("keep"));
    const win::ScopedFileHandle read_only(
        CreateFileW(file.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const auto write = caught<exceptions::error>([&] { overwrite_file_content(read_only.get(), "x", 1); });
    ASSERT_TRUE(write);
    EXPECT_STREQ(write->what(), "set_file_content");
    EXPECT_EQ(write->code(), ERROR_ACCESS_DENIED);
}

// A disk that fills during the write takes a part of it and sets no code: that write has failed
// as one to a full disk has, and so has every later one.
TEST(file_content, a_write_cut_short_fails_as_a_full_disk) {
    const temp_test_file file(L"zel_cut_short.bin");
    // The disk takes room bytes of the ten, and kept is what the file then holds. A failed write
    // is not undone: with room for 4 the first four bytes stay, and with room for 0 the file ends
    // up empty although it held four from the row before.
    const struct {
        uint64_t room;
        size_t kept;
    } rows[] = {{4, 4}, {0, 0}};
    for (const auto& row : rows) {
        const test_support::cut_short_disk disk(row.room);
        const auto failed = caught<exceptions::error>([&] { set_file_content(file.path(), "0123456789", 10); });
        ASSERT_TRUE(failed) << row.room;
        EXPECT_STREQ(failed->what(), "set_file_content");
        EXPECT_EQ(failed->code(), ERROR_DISK_FULL) << row.room;
        EXPECT_EQ(file.read().size(), row.kept) << row.room;
    }
    // Room for exactly the ten bytes written, the smallest disk on which the write succeeds.
    const test_support::cut_short_disk disk(10);
    EXPECT_NO_THROW(set_file_content(file.path(), "0123456789", 10)) << "a write that fits";
    EXPECT_EQ(file.read(), "0123456789");
}

} // namespace
} // namespace zel::files
