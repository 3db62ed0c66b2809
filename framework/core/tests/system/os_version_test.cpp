// The OS version record of the running system: under the prefix's Windows 10, and under other
// Windows versions through Wine's per-executable version setting
// (HKCU\Software\Wine\AppDefaults\<exe name>\Version) on renamed copies of this test executable.
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "framework/core/tests/wine_version_override.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/system/os_version.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/text/utf8.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zel::environment {
namespace {

using test_support::temp_test_file;
using test_support::wine_version_override;

// Used both for the number of threads and for the size of the result array in report_record, so
// each index has its own slot.
constexpr int racing_threads = 8;

// Runs body on racing_threads threads released together by one gate.
template <class Body>
void race(Body body) {
    // The threads hold references to gate and body. Both outlive them because every thread is
    // joined before race returns. The index is captured by value, since the loop variable moves
    // on.
    const test_support::test_event gate;
    std::vector<std::thread> threads;
    for (int index = 0; index < racing_threads; ++index) {
        threads.emplace_back([&gate, &body, index] {
            // The limit keeps a thread from hanging if the gate is never opened. A thread that
            // times out skips body without reporting it, so callers must notice missing work
            // themselves.
            if (gate.wait(10000)) {
                body(index);
            }
        });
    }
    gate.set();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// The record as one line of text; "same" tells whether racing first requests got one record.
std::string describe_record(bool same) {
    // The reference taken next points into this record, so the local has to stay alive until the
    // text is built.
    const auto record = os_version::instance();
    const RTL_OSVERSIONINFOEXW& version = record->version_info;
    // The product type is reduced to asked or not asked, because its value depends on the edition.
    // Any change to this format must be repeated in the expected strings of
    // per_executable_windows_versions.
    return zel::format("%lu.%lu.%lu sp=%u.%u type=%u product_asked=%d native=%u x64=%d win8+=%d win81=%d win81+=%d "
                       "same=%d name=",
                       version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber,
                       unsigned{version.wServicePackMajor}, unsigned{version.wServicePackMinor},
                       unsigned{version.wProductType}, record->product_type != 0 ? 1 : 0,
                       static_cast<unsigned>(record->native_platform), is_x64_system() ? 1 : 0,
                       is_windows8_or_later() ? 1 : 0, is_windows81() ? 1 : 0, is_windows81_or_later() ? 1 : 0,
                       same ? 1 : 0) +
           utf16_to_utf8(os_version::get_name());
}

bool key_exists(const std::wstring& key) {
    registry::unique_key opened;
    // Every failure to open counts as absent, not only a missing key.
    return opened.open(HKEY_CURRENT_USER, key.c_str(), KEY_READ) == ERROR_SUCCESS;
}

TEST(os_version, record_of_the_windows_10_prefix) {
    const auto record = os_version::instance();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, os_version::instance()) << "one record per process";
    const RTL_OSVERSIONINFOEXW& version = record->version_info;
    // 284 is the size of the extended record: five 32-bit fields (20), 128 wide characters (256),
    // three 16-bit fields (6) and two bytes.
    EXPECT_EQ(version.dwOSVersionInfoSize, 284u);
    EXPECT_EQ(version.dwMajorVersion, 10u);
    EXPECT_EQ(version.dwMinorVersion, 0u);
    EXPECT_EQ(version.dwBuildNumber, 18362u);
    EXPECT_EQ(version.dwPlatformId, 2u);  // VER_PLATFORM_WIN32_NT
    EXPECT_EQ(version.wServicePackMajor, 0u);
    EXPECT_EQ(version.wProductType, 1u);  // workstation
    EXPECT_EQ(record->native_platform, platform::x64) << "the machine, not this 32-bit process";
    EXPECT_NE(record->product_type, 0u) << "GetProductInfo is asked from Windows Vista on";

    EXPECT_EQ(native_platform(), platform::x64);
    EXPECT_TRUE(is_x64_system());
    EXPECT_TRUE(is_windows8_or_later());
    EXPECT_TRUE(is_windows81_or_later());
    // This predicate means exactly 6.3, unlike the two "or later" ones, so it is false on 10.0.
    EXPECT_FALSE(is_windows81());
    EXPECT_EQ(os_version::get_name(), L"Windows 10 (10.0.18362) x64");
}

TEST(os_version, names_built_on_many_threads_at_once_stay_whole) {
    // Threads only count mismatches, in an atomic since all eight may add to it at once. The
    // comparison is made on the test's own thread after the joins.
    std::atomic<int> wrong{0};
    race([&wrong](int) {
        for (int call = 0; call < 200; ++call) {
            if (os_version::get_name() != L"Windows 10 (10.0.18362) x64") {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

// Child side of per_executable_windows_versions: the first requests of a fresh process race
// on 8 threads, then the record is reported.
TEST(os_version_child, report_record) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    // In an ordinary run of the whole executable there is no report path, and the test skips
    // itself.
    if (!report) {
        GTEST_SKIP() << "runs only as a child of os_version.per_executable_windows_versions";
    }
    // Slots start as null, so a thread that never got through the gate makes same false. Each
    // thread writes only its own slot and the joins come before the reads, so no lock is needed.
    const os_version::detail::os_version_private* seen[racing_threads] = {};
    race([&seen](int index) { seen[index] = os_version::instance().get(); });
    bool same = true;
    for (const os_version::detail::os_version_private* record : seen) {
        same = same && record != nullptr && record == seen[0];
    }
    ASSERT_TRUE(test_support::write_file(*report, describe_record(same)));
}

// The record is made once per process, so each version needs a fresh process. Wine looks the
// setting up by executable name, hence a copy of this executable per row. The native platform
// stays 2 (x64) throughout, since only the version is overridden. The row for 6.3 sets all three
// version flags, while 6.2 sets just win8+.
TEST(os_version, per_executable_windows_versions) {
    // Wine 8 swaps the records behind "win7" and "win2008r2": "win7" reports the server
    // (product type 3), "win2008r2" the workstation. Both are kept, so both names of 6.1 are
    // seen for real.
    const struct {
        const wchar_t* wine_version;
        const char* expected;
    } rows[] = {
        {L"win2008r2", "6.1.7601 sp=1.0 type=1 product_asked=1 native=2 x64=1 win8+=0 win81=0 win81+=0 same=1 "
                       "name=Windows 7 SP1 x64"},
        {L"win7", "6.1.7601 sp=1.0 type=3 product_asked=1 native=2 x64=1 win8+=0 win81=0 win81+=0 same=1 "
                  "name=Windows Server 2008 R2 SP1 x64"},
        {L"vista", "6.0.6002 sp=2.0 type=1 product_asked=1 native=2 x64=1 win8+=0 win81=0 win81+=0 same=1 "
                   "name=Windows Vista SP2 x64"},
        {L"win8", "6.2.9200 sp=0.0 type=1 product_asked=1 native=2 x64=1 win8+=1 win81=0 win81+=0 same=1 "
                  "name=Windows 8 x64"},
        {L"win81", "6.3.9600 sp=0.0 type=1 product_asked=1 native=2 x64=1 win8+=1 win81=1 win81+=1 same=1 "
                   "name=Windows 8.1 x64"},
        // Below Vista GetProductInfo is not asked.
        {L"winxp", "5.1.2600 sp=3.0 type=1 product_asked=0 native=2 x64=1 win8+=0 win81=0 win81+=0 same=1 "
                   "name=Windows XP SP3 x64"},
    };
    const std::wstring own = test_support::own_executable_path();
    for (const auto& row : rows) {
        SCOPED_TRACE(utf16_to_utf8(row.wine_version));
        // The name of the copy and the name given to the override must be the same, for example
        // osenv_win81.exe, or the child would run under the prefix's own version.
        const std::wstring base = std::wstring(L"osenv_") + row.wine_version;
        const temp_test_file copy(base + L".exe");
        const temp_test_file report(base + L".txt");
        // FALSE lets the copy replace a file left behind by an earlier run.
        ASSERT_TRUE(CopyFileW(own.c_str(), copy.path().c_str(), FALSE)) << GetLastError();
        // Declared outside the block because the key is looked up after the override object is
        // gone.
        std::wstring key;
        {
            // The setting must exist before the child starts and last until it ends; leaving the
            // block removes it, which the key_exists check below relies on.
            const wine_version_override version(base + L".exe", row.wine_version);
            ASSERT_EQ(version.status(), ERROR_SUCCESS);
            key = version.key();
            const auto child =
                test_support::run_child_test(L"os_version_child.report_record", report.path(), copy.path());
            EXPECT_EQ(child.exit_code, 0u) << child.output;
        }
        // The whole line is compared, so a child that wrote no report fails here as well as
        // through its exit code.
        EXPECT_EQ(report.read(), row.expected);
        EXPECT_FALSE(key_exists(key)) << "the override is removed again";
    }
}

} // namespace
} // namespace zel::environment
