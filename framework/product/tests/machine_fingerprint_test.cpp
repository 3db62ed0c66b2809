// The machine fingerprint: its two digests, the cache that asks the devices once (and not at
// all for nothing), and the exact value under Wine, the same in every process.
//
// Under Wine the disk gives no serial (a storage descriptor without one, no SMART, no SCSI
// miniport) and the firmware table holds only types 1 to 3 without strings, so the parsers run
// here on hand-built bytes. Only real hardware exercises the device queries returning serials,
// the majority among real answers, and firmware tables with strings and types 4, 17, 22 and 39.
#include "framework/product/machine/machine_fingerprint.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"
#include "framework/product/tests/product_fixtures.h"
#include "framework/hashing/digests/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using zel::machine::fingerprint_bytes;
using zel::machine::smbios_info;

std::string hex(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[3];
    for (std::size_t index = 0; index < count; ++index) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[index]);
        text += pair;
    }
    return text;
}

std::string hex(const fingerprint_bytes& bytes) {
    return hex(bytes.data(), bytes.size());
}

const std::string zeros(32, '0');

smbios_info sample_smbios(uint32_t result) {
    smbios_info info;
    info.result = result;
    info.system_serial = "SYS1";
    info.board_serial = "BRD";
    info.chassis_asset_tag = "CHA";
    info.memory_part_numbers = "ABCD";
    for (uint8_t index = 0; index < 16; ++index) {
        info.system_uuid[index] = index;
    }
    for (uint8_t index = 0; index < 8; ++index) {
        info.processor_id[index] = static_cast<uint8_t>(0xA0 + index);
    }
    return info;
}

TEST(machine_fingerprint, digests_of_disk_and_smbios) {
    smbios_info nothing;
    nothing.result = 1168;
    smbios_info table_without_strings;
    table_without_strings.result = 0;
    struct row {
        const char* name;
        std::string serial;
        smbios_info smbios;
        std::string expected; // MD5 values from Python's hashlib
        bool has_data;
    };
    const row rows[] = {
        {"disk and SMBIOS", "WD-1234", sample_smbios(0),
         "459adc4fc5fcc902ecc0976f7b806bc9"
         "f84e8811a7346d892ccff0153f1d1e89",
         true},
        {"SMBIOS texts of a failed table", "", sample_smbios(1168), zeros + "abe3f21f674bc1a69c79756b78be255d", true},
        {"a table without strings", "", table_without_strings, zeros + "1681ffc6e046c7af98c9e6c232a3fe0a", true},
        {"disk alone", "WD-1234", nothing, "459adc4fc5fcc902ecc0976f7b806bc9" + zeros, true},
        {"nothing", "", nothing, zeros + zeros, false},
    };
    for (const row& r : rows) {
        bool has_data = !r.has_data;
        EXPECT_EQ(hex(zel::machine::detail::compute_fingerprint(r.serial, r.smbios, has_data)), r.expected) << r.name;
        EXPECT_EQ(has_data, r.has_data) << r.name;
    }
}

// Sources that count how often they are asked.
struct counting_sources {
    int disk_reads = 0;
    int smbios_reads = 0;
    std::string serial;
    uint32_t smbios_result = 1168;

    zel::machine::detail::fingerprint_sources sources() {
        return {[this] {
                    ++disk_reads;
                    zel::machine::disk_serials serials;
                    serials.result = 0;
                    serials.smart_serial = serial;
                    return serials;
                },
                [this](smbios_info&) {
                    ++smbios_reads;
                    return smbios_result;
                }};
    }
};

TEST(machine_fingerprint, asked_once_when_there_is_data) {
    zel::machine::detail::fingerprint_cache cache;
    counting_sources counter;
    counter.serial = "WD-1234";
    uint8_t first[32] = {};
    uint8_t second[32] = {};
    EXPECT_EQ(cache.get(counter.sources(), first), 0u);
    EXPECT_EQ(cache.get(counter.sources(), second), 0u);
    EXPECT_EQ(cache.get(counter.sources(), nullptr), 0u);
    EXPECT_EQ(counter.disk_reads, 1);
    EXPECT_EQ(counter.smbios_reads, 1);
    EXPECT_EQ(hex(first, 32), "459adc4fc5fcc902ecc0976f7b806bc9" + zeros);
    EXPECT_EQ(std::memcmp(first, second, 32), 0);
}

TEST(machine_fingerprint, nothing_is_cached_without_data) {
    zel::machine::detail::fingerprint_cache cache;
    counting_sources counter;
    uint8_t bytes[32];
    std::memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_EQ(cache.get(counter.sources(), bytes), 0u);
    EXPECT_EQ(hex(bytes, 32), zeros + zeros);
    cache.get(counter.sources(), bytes);
    EXPECT_EQ(counter.disk_reads, 2) << "asked again";
    // Data that turns up later is taken and then kept.
    counter.smbios_result = 0;
    cache.get(counter.sources(), bytes);
    cache.get(counter.sources(), bytes);
    EXPECT_EQ(counter.smbios_reads, 3);
    EXPECT_EQ(hex(bytes, 32), zeros + "1681ffc6e046c7af98c9e6c232a3fe0a");
}

// A disk that does not answer the fingerprint's queries (in a check the first page left at its
// bound) holds every other caller only for the lock's wait: that caller gets 1460 and no bytes.
TEST(machine_fingerprint, a_hung_computation_holds_other_callers_only_for_the_wait) {
    zel::machine::detail::fingerprint_cache cache(std::chrono::milliseconds(300));
    zel::test_support::test_event entered, release;
    counting_sources counter;
    counter.serial = "WD-1234";
    zel::machine::detail::fingerprint_sources hanging = counter.sources();
    hanging.read_disks = [&] {
        entered.set();
        release.wait(INFINITE);
        return zel::machine::disk_serials{};
    };
    uint8_t bytes[32];
    std::memset(bytes, 0xEE, sizeof(bytes));
    uint32_t result = 0;
    {
        zel::test_support::background_call hung([&] { cache.get(hanging, nullptr); });
        ASSERT_TRUE(entered.wait(10000));
        zel::test_support::background_call other([&] { result = cache.get(counter.sources(), bytes); });
        const bool left = other.finished_within(20000);
        EXPECT_TRUE(left) << "the caller waits for the hung computation";
        release.set();
        ASSERT_TRUE(hung.finished_within(10000));
    }
    EXPECT_EQ(result, static_cast<uint32_t>(ERROR_TIMEOUT));
    EXPECT_EQ(bytes[0], 0xEE) << "no bytes are written";
    EXPECT_EQ(counter.disk_reads, 0);
}

constexpr DWORD firmware_smbios = 0x52534D42; // 'RSMB'

TEST(machine_fingerprint, out_of_memory_is_an_error_and_caches_nothing) {
    zel::machine::detail::fingerprint_cache cache;
    counting_sources counter;
    counter.serial = "WD-1234";
    zel::machine::detail::fingerprint_sources failing = counter.sources();
    failing.read_disks = []() -> zel::machine::disk_serials { throw std::bad_alloc(); };
    uint8_t bytes[32] = {};
    try {
        cache.get(failing, bytes);
        ADD_FAILURE() << "no error";
    } catch (const zel::exceptions::error& e) {
        EXPECT_EQ(e.code(), static_cast<int32_t>(E_OUTOFMEMORY));
    }
    EXPECT_EQ(cache.get(counter.sources(), bytes), 0u) << "the lock was left";
    EXPECT_EQ(hex(bytes, 32), "459adc4fc5fcc902ecc0976f7b806bc9" + zeros);
}

// The system UUID of the firmware's SMBIOS table, found here without the product's walker.
std::vector<uint8_t> firmware_system_uuid() {
    const UINT size = GetSystemFirmwareTable(firmware_smbios, 0, nullptr, 0);
    std::vector<uint8_t> raw(size);
    if (size == 0 || GetSystemFirmwareTable(firmware_smbios, 0, raw.data(), size) != size) {
        return {};
    }
    for (std::size_t at = 8; at + 4 <= raw.size();) {
        const uint8_t type = raw[at];
        const uint8_t length = raw[at + 1];
        if (type == 1 && length >= 0x18) {
            return std::vector<uint8_t>(raw.begin() + at + 8, raw.begin() + at + 24);
        }
        at += length;
        while (at + 1 < raw.size() && (raw[at] != 0 || raw[at + 1] != 0)) {
            ++at;
        }
        at += 2;
    }
    return {};
}

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string process_fingerprint() {
    uint8_t bytes[32] = {};
    EXPECT_EQ(zel::machine::get_machine_fingerprint(bytes), 0u);
    return hex(bytes, 32);
}

TEST(machine_fingerprint_child, reports_the_fingerprint) {
    const std::optional<std::wstring> report = zel::test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child";
    }
    ASSERT_TRUE(zel::test_support::write_file(*report, process_fingerprint()));
}

TEST(machine_fingerprint, wine_value_in_every_call_and_process) {
    if (!under_wine()) {
        GTEST_SKIP() << "the exact value is Wine's: no disk serial, an SMBIOS table with a UUID and no strings";
    }
    // Under Wine: no disk serial (16 zero bytes), then MD5 of the UUID and 8 zero bytes.
    const std::vector<uint8_t> uuid = firmware_system_uuid();
    ASSERT_EQ(uuid.size(), 16u);
    zel::crypto::md5 context;
    zel::crypto::md5::init(&context);
    zel::crypto::md5::update(&context, uuid.data(), 16);
    const uint8_t processor_id[8] = {};
    zel::crypto::md5::update(&context, processor_id, 8);
    uint8_t digest[16];
    zel::crypto::md5::final(&context, digest);
    const std::string expected = zeros + hex(digest, 16);

    EXPECT_EQ(process_fingerprint(), expected);
    EXPECT_EQ(process_fingerprint(), expected);
    EXPECT_EQ(zel::machine::get_machine_fingerprint(nullptr), 0u);
    EXPECT_EQ(
        zel::test_support::child_test_report(L"machine_fingerprint_child.reports_the_fingerprint",
                                             zel::test_support::unique_test_name(L"machine_fingerprint") + L".txt"),
        expected);
}

} // namespace
