// The read-only file mapping: empty files, the file's end, aligned and unaligned windows, a
// sparse file beyond 4 GiB, and who owns which handle.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"

#include "framework/core/files/file_mapping.h"

#include <gtest/gtest.h>

#include <gsl/narrow>

#include <cstring>

namespace zel::files {
namespace {

using test_support::caught;
using test_support::temp_folder;

// Drives file_mapping through its public calls on real files in a temporary folder, and the
// protection table through detail::view_access. open takes a path and open_handle a caller's
// handle; both learn the file's size, and map_view then replaces the one current view, which
// view_bytes copies out for comparison. A view needs an earlier open, and its offset must be a
// multiple of this granularity, 0x10000 or 65536 bytes, as Windows demands.
constexpr uint32_t granularity = 0x10000;

// Bytes whose value depends on their offset, so a misplaced window shows.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // A plain i * 31 repeats every 256 bytes, so windows 0x10000 apart would look alike. The i
        // / 251 term shifts them: offset 0 gives 0, while offset 65536 gives 0 + 261, which is 5
        // after the mask.
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

std::string view_bytes(const file_mapping& mapping) {
    return std::string(reinterpret_cast<const char*>(mapping.view().base()), mapping.view().size());
}

win::ScopedFileHandle open_read(const std::wstring& path, DWORD access = GENERIC_READ) {
    return win::ScopedFileHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
}

class file_mapping_test : public ::testing::Test {
protected:
    std::wstring file(const wchar_t* name, const std::string& content) const {
        const std::wstring path = folder_.file(name);
        EXPECT_TRUE(test_support::write_file(path, content));
        return path;
    }

    temp_folder folder_;
};

TEST_F(file_mapping_test, an_empty_file_has_no_mapping_object_and_an_empty_view) {
    file_mapping mapping;
    EXPECT_EQ(mapping.open(file(L"empty", "")), 0u);
    EXPECT_TRUE(mapping.initialised());
    // Windows refuses to create a mapping object for a file of length zero, so the open succeeds
    // without one. The mapping handle therefore does not tell whether a file is open;
    // initialised() does.
    EXPECT_EQ(mapping.mapping_handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(mapping.file_size(), 0u);
    EXPECT_EQ(mapping.protection(), uint32_t{PAGE_READONLY});
    EXPECT_TRUE(mapping.view().mapped());
    EXPECT_EQ(mapping.view().base(), nullptr);
    EXPECT_EQ(mapping.view().size(), 0u);
}

TEST_F(file_mapping_test, open_maps_the_whole_file) {
    const std::string content = patterned(3 * granularity + 5);
    file_mapping mapping;
    EXPECT_EQ(mapping.open(file(L"whole", content)), content.size());
    EXPECT_EQ(view_bytes(mapping), content);
    EXPECT_NE(mapping.mapping_handle(), INVALID_HANDLE_VALUE);
}

TEST_F(file_mapping_test, windows_along_the_file_and_at_its_end) {
    const std::string content = patterned(3 * granularity + 4);
    file_mapping mapping;
    mapping.open(file(L"windows", content));
    std::string read;
    uint64_t offset = 0;
    // The 196612 bytes give three windows of 65536 and one of 4; then the offset equals the file
    // size, map_view returns 0 and the loop ends. Each full step keeps the offset aligned.
    for (uint32_t size = mapping.map_view(offset, granularity); size != 0; size = mapping.map_view(offset, granularity)) {
        EXPECT_LE(size, granularity);
        read += view_bytes(mapping);
        offset += size;
    }
    EXPECT_EQ(read, content);
    EXPECT_EQ(mapping.map_view(3 * granularity, 10), 4u) << "cut to what is left";
    EXPECT_EQ(view_bytes(mapping), content.substr(3 * granularity));
    EXPECT_EQ(mapping.map_view(content.size(), 0), 0u) << "the end of the file maps nothing";
    EXPECT_TRUE(mapping.view().mapped());
    EXPECT_EQ(mapping.view().base(), nullptr);
}

TEST_F(file_mapping_test, offsets_beyond_the_end_or_unaligned_are_refused) {
    file_mapping mapping;
    mapping.open(file(L"small", patterned(100)));
    const auto beyond = caught<exceptions::error>([&] { mapping.map_view(101, 1); });
    ASSERT_TRUE(beyond);
    EXPECT_STREQ(beyond->what(), "Unable to map a view outside of the file mapping!");
    EXPECT_EQ(beyond->code(), ERROR_ACCESS_DENIED);
    // Offset 1 lies inside the file, so the range check lets it through and the refusal comes from
    // the system, with the system's code.
    const auto unaligned = caught<exceptions::error>([&] { mapping.map_view(1, 10); });
    ASSERT_TRUE(unaligned);
    EXPECT_STREQ(unaligned->what(), "Unable to create mapping view!");
    EXPECT_EQ(unaligned->code(), ERROR_MAPPED_ALIGNMENT);
    EXPECT_FALSE(mapping.view().mapped()) << "the old view went first";
}

TEST_F(file_mapping_test, a_view_before_any_open_is_refused) {
    file_mapping mapping;
    const auto e = caught<exceptions::error>([&] { mapping.map_view(0, 0); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to map a view of uninitialized mapping!");
    EXPECT_EQ(e->code(), exceptions::no_code);
}

TEST_F(file_mapping_test, open_failures) {
    file_mapping mapping;
    const std::wstring missing = folder_.file(L"missing");
    const auto open = caught<exceptions::error>([&] { mapping.open(missing); });
    ASSERT_TRUE(open);
    EXPECT_EQ(open->what(), "Unable to open file '" + utf16_to_utf8(missing) + "'!");
    EXPECT_EQ(open->code(), ERROR_FILE_NOT_FOUND);

    const auto size = caught<exceptions::error>([&] { mapping.open_handle(INVALID_HANDLE_VALUE, false); });
    ASSERT_TRUE(size);
    EXPECT_STREQ(size->what(), "Unable to get file size!");

    // The file needs content: an empty one gets no mapping object, and the failing step would not
    // be reached. A read-only mapping needs read access, which this handle lacks.
    const win::ScopedFileHandle write_only = open_read(file(L"write_only", "data"), GENERIC_WRITE);
    ASSERT_TRUE(write_only);
    const auto create = caught<exceptions::error>([&] { mapping.open_handle(write_only.get(), false); });
    ASSERT_TRUE(create);
    EXPECT_STREQ(create->what(), "Unable to create file mapping!");
    EXPECT_EQ(create->code(), ERROR_ACCESS_DENIED);
}

TEST_F(file_mapping_test, a_second_open_releases_the_first_file) {
    const std::wstring first = file(L"first", "one");
    file_mapping mapping;
    mapping.open(first);
    mapping.open(file(L"second", "two"));
    EXPECT_EQ(view_bytes(mapping), "two");
    // Share mode 0 fails while another handle to the file is open. The mapping object is still
    // alive here, so the release is the work of the second open and not of the destructor.
    const win::ScopedFileHandle exclusive(CreateFileW(first.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(exclusive) << "no handle, mapping or view holds the first file: " << GetLastError();
}

TEST_F(file_mapping_test, a_callers_handle_stays_open_and_stays_the_callers) {
    const win::ScopedFileHandle handle = open_read(file(L"callers", "caller data"));
    ASSERT_TRUE(handle);
    {
        file_mapping mapping;
        mapping.open_handle(handle.get(), false);
        EXPECT_FALSE(mapping.view().mapped()) << "no first view unless asked";
        mapping.open_handle(handle.get(), true);
        EXPECT_EQ(view_bytes(mapping), "caller data");
        mapping.close();
        EXPECT_FALSE(mapping.initialised());
        EXPECT_EQ(mapping.file_size(), 0u);
        EXPECT_EQ(mapping.protection(), 0u);
        // Opened again after the close, so the destructor at the end of this block also meets a
        // borrowed handle and must leave it open.
        mapping.open_handle(handle.get(), true);
    }
    char buffer[6] = {};
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(handle.get(), buffer, 6, &done, nullptr));
    EXPECT_STREQ(buffer, "caller");
}

TEST_F(file_mapping_test, a_sparse_file_beyond_4_gib) {
    const std::wstring path = folder_.file(L"sparse");
    {
        const win::ScopedFileHandle file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end;
        end.QuadPart = 0x100000000LL;
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "Z", 1, &written, nullptr));
    }
    file_mapping mapping;
    // The size is stored before the first view is attempted, so the object stays usable after this
    // exception and map_view can take smaller windows.
    EXPECT_THROW(mapping.open(path), gsl::narrowing_error) << "one view cannot cover 4 GiB";
    EXPECT_EQ(mapping.file_size(), 0x100000001u);
    // Size 0 means up to the end: 0x100000001 - 0x100000000 = 1. With just the low half the offset
    // would be 0, and the byte read a zero instead of Z.
    EXPECT_EQ(mapping.map_view(0x100000000u, 0), 1u) << "the high half of the offset reaches the system";
    EXPECT_EQ(view_bytes(mapping), "Z");
    // Starts 0x10000 below 4 GiB and crosses it: 0x100000001 - 0xFFFF0000 = 0x10001 bytes are
    // left, fewer than the 0x20000 asked for, so Z sits at index 0x10000.
    EXPECT_EQ(mapping.map_view(0xFFFF0000u, 0x20000), 0x10001u);
    EXPECT_EQ(mapping.view().base()[0x10000], 'Z');
    // Windows does not delete a file that still has a mapped view, so the close comes first.
    mapping.close();
    DeleteFileW(path.c_str());
}

TEST(file_mapping, view_access_of_each_protection) {
    // The executable rows are the plain ones plus 0x20: 4 becomes 0x24, 6 becomes 0x26 and 1
    // becomes 0x21. No access and a protection of 0 both give 0.
    const struct {
        uint32_t protection;
        DWORD access;
    } rows[] = {
        {PAGE_READONLY, 4},         {PAGE_READWRITE, 6},         {PAGE_WRITECOPY, 1}, {PAGE_EXECUTE_READ, 0x24},
        {PAGE_EXECUTE_READWRITE, 0x26}, {PAGE_EXECUTE_WRITECOPY, 0x21}, {PAGE_NOACCESS, 0},  {0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::view_access(row.protection), row.access) << row.protection;
    }
}

} // namespace
} // namespace zel::files
