// PE image platforms: the prefix's real system files (both views of system32), this test
// executable, and hand-made headers for every way a file can fail to be an image.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/system/platform_machines.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/system/environment_errors.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/handles/handle.h"
#include "framework/core/system/image_platform.h"
#include "framework/core/text/utf8.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::environment {
namespace {

using test_support::caught;
using test_support::temp_test_file;

// A DOS header ("MZ" unless told otherwise) whose NT header offset is nt_offset, followed by
// the tail bytes.
std::string image_bytes(int32_t nt_offset, const std::string& tail, uint16_t dos_signature = 0x5A4D) {
    // The 64 bytes are the full size of a DOS header, and its last field, at byte 60, is the
    // 32-bit offset of the NT header. The tail therefore starts at file offset 64, so an nt_offset
    // of 64 points exactly at the first tail byte.
    std::string bytes(64, '\0');
    std::memcpy(bytes.data(), &dos_signature, 2);
    std::memcpy(bytes.data() + 60, &nt_offset, 4);
    return bytes + tail;
}

// "PE\0\0" and a 20-byte file header for the machine.
std::string nt_headers(uint16_t machine) {
    // Machine is the first field of the file header, so the two bytes copied to offset 0 set it.
    // The other 18 bytes stay zero.
    std::string header(20, '\0');
    std::memcpy(header.data(), &machine, 2);
    // The explicit length 4 keeps both zero bytes of the signature; built from the literal alone,
    // the string would end after "PE".
    return std::string("PE\0\0", 4) + header;
}

// The two redirected lookups must come before native_view, which turns redirection off until the
// end of the test. After that the same system32 path names the 64-bit file.
TEST(image_platform, system_files_of_both_views) {
    EXPECT_EQ(get_image_platform(L"C:\\windows\\syswow64\\kernel32.dll"), platform::x86);
    EXPECT_EQ(get_image_platform(L"C:\\windows\\system32\\kernel32.dll"), platform::x86)
        << "a 32-bit process is redirected to syswow64";
    const files::fs_redirection_auto native_view;
    ASSERT_TRUE(native_view.disabled()) << GetLastError();
    EXPECT_EQ(get_image_platform(L"C:\\windows\\system32\\kernel32.dll"), platform::x64);
}

TEST(image_platform, this_test_executable_is_x86) {
    EXPECT_EQ(get_image_platform(test_support::own_executable_path()), platform::x86);
}

TEST(image_platform, made_up_headers_of_each_platform) {
    const temp_test_file fixture(L"osenv_image.bin");
    for (const auto& row : test_support::platform_machines) {
        // The 64-byte DOS header and 0x40 filler bytes put the signature at 64 + 64 = 128 = 0x80,
        // so a reader that ignored the offset and looked right behind the DOS header would find
        // filler.
        ASSERT_TRUE(fixture.write(image_bytes(0x80, std::string(0x40, '\x90') + nt_headers(row.machine))));
        EXPECT_EQ(get_image_platform(fixture.path()), row.platform) << row.machine;
    }
}

// Each row stops the reader one step later than an empty file does. 0x4D5A is stored low byte
// first and reads "ZM". Offset 4096 can be sought in a 64-byte file but yields nothing to read,
// while -8 already fails in the seek and keeps the system's own error code. Nineteen bytes are one
// short of a file header, and 0x1234 is printed in decimal as 4660.
TEST(image_platform, files_that_are_not_images) {
    const struct {
        const char* name;
        std::string bytes;
        const char* text;
        int32_t code;
    } rows[] = {
        {"empty file", "", "Unable to read DOS header of file '%s'!", 193},
        {"shorter than a DOS header", "MZ", "Unable to read DOS header of file '%s'!", 193},
        {"no MZ", image_bytes(64, nt_headers(0x014C), 0x4D5A), "Unable to read DOS header of file '%s'!", 193},
        {"MZ without PE", image_bytes(64, std::string("NE\0\0", 4) + std::string(20, '\0')),
         "Unable to read NT signature of file '%s'!", 193},
        {"header offset past the end", image_bytes(4096, ""), "Unable to read NT signature of file '%s'!", 193},
        {"negative header offset", image_bytes(-8, nt_headers(0x014C)), "Unable to move to NT header of file '%s'!",
         ERROR_NEGATIVE_SEEK},
        {"short file header", image_bytes(64, std::string("PE\0\0", 4) + std::string(19, '\0')),
         "Unable to read NT file header of file '%s'!", 193},
        {"unknown machine", image_bytes(64, nt_headers(0x1234)),
         "Unable to convert image machine (4660) to platform enumeration!", 1630},
    };
    const temp_test_file fixture(L"osenv_not_an_image.bin");
    const std::string path = utf16_to_utf8(fixture.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(fixture.write(row.bytes));
        const auto e = caught<exceptions::error>([&] { get_image_platform(fixture.path()); });
        ASSERT_TRUE(e) << "no error";
        // The last row's text has no %s, so the path argument goes unused there.
        EXPECT_STREQ(e->what(), zel::format(row.text, path.c_str()).c_str());
        EXPECT_EQ(e->code(), row.code);
        // Share mode 0 makes this open fail while another handle still reads the file, so a handle
        // leaked on the throwing path shows up here. The handle closes at the end of each turn,
        // before the next row rewrites the file.
        const win::unique_handle exclusive(
            CreateFileW(fixture.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(exclusive) << "the file is closed again";
    }
}

TEST(image_platform, missing_files_report_the_open_failure) {
    // The file is named but never written. The u-umlaut in its name makes the comparison below
    // also check that the path enters the message as UTF-8.
    const temp_test_file absent(L"osenv_absent_\u00fc.dll");
    const struct {
        std::wstring path;
        int32_t code;
    } rows[] = {
        {absent.path(), ERROR_FILE_NOT_FOUND},
        {L"C:\\osenv no such folder\\x.dll", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& row : rows) {
        const std::string path = utf16_to_utf8(row.path);
        const auto e = caught<exceptions::error>([&] { get_image_platform(row.path); });
        ASSERT_TRUE(e) << "no error for " << path;
        EXPECT_EQ(e->what(), "Unable to open file '" + path + "'!");
        EXPECT_EQ(e->code(), row.code) << path;
    }
}

} // namespace
} // namespace zel::environment
