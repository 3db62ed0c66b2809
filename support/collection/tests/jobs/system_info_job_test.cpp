// system_info_job_test.cpp: the system-information job: the processor leaves each CPUID leaf
// allows, the volume folders, and a run on this machine with a Windows Update time and a
// keyboard layout text of the test's own.
#include "support/collection/jobs/processor_info.h"
#include "support/collection/jobs/system_facts.h"
#include "support/collection/jobs/system_info_job.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/tests/jobs/job_tree_view.h"
#include "support/collection/tests/jobs/registry_fixture_value.h"
#include "support/collection/tests/machine_state_turn.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/registry/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace zel::support_fwk {
namespace {

using collection_test::child_titled;
using collection_test::child_titles;
using collection_test::int32_of;
using collection_test::int64_of;
using collection_test::text_of;
using titles = std::vector<std::wstring>;

// A made-up processor: nothing answers CPUID, the fields are set by hand.
ProcessorFacts made_up_processor(uint32_t standard, uint32_t extended) {
    // The reader passed to cpu_info returns zeroed registers for any leaf, so nothing of the
    // processor that runs the test gets into the facts. SYSTEM_INFO starts zeroed too, and a test
    // that needs it fills it in.
    ProcessorFacts facts{SYSTEM_INFO{}, environment::cpu_info([](uint32_t) { return crypto::cpuid_registers{}; })};
    environment::cpu_info& cpu = facts.cpu;
    // strcpy checks no length, so another text must fit the field together with its terminator.
    // This one has 12 characters, the length of a CPUID vendor name.
    std::strcpy(cpu.vendor, "MadeUpVendor");
    std::strcpy(cpu.brand_string, "Made-up CPU @ 1 GHz");
    // The two highest leaves decide which groups of leaves addProcessorIds may add, whatever the
    // fields below hold.
    cpu.highest_standard_leaf = standard;
    cpu.highest_extended_leaf = extended;
    cpu.stepping = 3;
    cpu.model = 0; // a zero field has no leaf
    cpu.family = 6;
    cpu.processor_type = 0;
    cpu.extended_model = 9;
    cpu.extended_family = 0;
    cpu.brand_index = 0;
    cpu.clflush_line_size = 64;
    cpu.initial_apic_id = 0;
    // The cache fields do not follow the rule that zero has no leaf: in the all_leaves row all
    // three are zero and still listed.
    cpu.cache_line_size = 0;
    cpu.l2_associativity = 0;
    cpu.l2_size_kb = 0;
    return facts;
}

// One row of the table: the two highest CPUID leaves offered and the exact titles, in order, that
// they allow.
struct processor_case {
    const char* name;
    uint32_t standard;
    uint32_t extended;
    titles expected;
};

class ProcessorIds : public testing::TestWithParam<processor_case> {};

// The made-up fields are the same in each row, so a difference between two results comes from the
// highest leaves alone.
TEST_P(ProcessorIds, EachGroupNeedsItsCpuidLeaf) {
    const processor_case& c = GetParam();
    cFolder folder;
    EXPECT_EQ(addProcessorIds(&folder, made_up_processor(c.standard, c.extended)), 0);
    EXPECT_EQ(child_titles(folder), c.expected);
    EXPECT_EQ(text_of(child_titled(folder, L"CPU String")), L"MadeUpVendor");
    // Whether the leaf belongs here is settled by the comparison of titles above; this checks its
    // text in the rows that have it.
    if (const cNode* brand = child_titled(folder, L"CPU Brand String")) {
        EXPECT_EQ(text_of(brand), L"Made-up CPU @ 1 GHz");
    }
    if (const cNode* cache = child_titled(folder, L"Cache Size")) {
        EXPECT_EQ(int32_of(cache), 0);
    }
}

// What standard leaf 1 adds to the vendor name: the fields set to 3, 6, 9 and 64. Model, processor
// type, extended family, brand index and APIC id are zero and so are missing.
const titles signature{L"CPU String", L"Stepping ID", L"Family", L"Extended model", L"CLFLUSH cache line size"};

// The rows stand on both sides of a limit: the brand string appears with highest extended leaf
// 0x80000004 and not with 0x80000003, since its text is spread over 0x80000002 to 0x80000004. The
// second row shows that it does not depend on standard leaf 1. The lambda turns the row's name
// into the test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    table, ProcessorIds,
    testing::Values(processor_case{"nothing_offered", 0, 0, {L"CPU String"}},
                    processor_case{"brand_without_leaf_1", 0, 0x80000004, {L"CPU String", L"CPU Brand String"}},
                    processor_case{"leaf_1_only", 1, 0x80000003, signature},
                    processor_case{"all_leaves",
                                   0x16,
                                   0x80000008,
                                   {L"CPU String", L"Stepping ID", L"Family", L"Extended model",
                                    L"CLFLUSH cache line size", L"CPU Brand String", L"Cache Line Size",
                                    L"L2 Associativity", L"Cache Size"}}),
    [](const testing::TestParamInfo<processor_case>& info) { return info.param.name; });

TEST(ProcessorInfo, AnArchitectureWithoutNameIsMarkedOnItsLeafOnly) {
    cFolder folder;
    // With both highest leaves at 0 the vendor name is all that CPUID adds, which leaves the two
    // SYSTEM_INFO leaves easy to see.
    ProcessorFacts facts = made_up_processor(0, 0);
    facts.system.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
    facts.system.dwNumberOfProcessors = 4;
    add_processor_info(&folder, facts);
    EXPECT_EQ(child_titles(folder), (titles{L"Architecture", L"Number of processors", L"CPU String"}));
    EXPECT_EQ(text_of(child_titled(folder, L"Architecture")), L"PROCESSOR_ARCHITECTURE_UNKNOWN");
    // The fallback text comes with status -1 on the same leaf, and the leaves that follow are
    // still added.
    EXPECT_EQ(child_titled(folder, L"Architecture")->status(), -1);
    EXPECT_EQ(int32_of(child_titled(folder, L"Number of processors")), 4);
}

TEST(DiskDrives, RemovableAndUnmountedVolumes) {
    // The fields go by position: drive path, device name, volume name, file system, drive type,
    // bootable, free space and total size. The device name becomes the folder's title.
    VolumeEntry fixed{L"C:\\", L"\\Device\\HarddiskVolume2", L"\\\\?\\Volume{1}\\", L"NTFS", DRIVE_FIXED, true, 5, 100};
    // Stands for a drive without a medium: no file system and both sizes 0. Its folder must lack
    // those three leaves, not show them empty or as zero.
    VolumeEntry removable{L"E:\\", L"\\Device\\HarddiskVolume7", L"\\\\?\\Volume{2}\\", L"", DRIVE_REMOVABLE, false, 0, 0};
    // A volume that is mounted nowhere has no path, and its drive type 0 is DRIVE_UNKNOWN.
    VolumeEntry hidden{L"", L"\\Device\\HarddiskVolume1", L"\\\\?\\Volume{3}\\", L"FAT32", 0, false, 1, 2};
    cFolder folder;
    addDiskDrives(&folder, {fixed, removable, hidden});
    ASSERT_EQ(child_titles(folder),
              (titles{L"\\Device\\HarddiskVolume2", L"\\Device\\HarddiskVolume7", L"\\Device\\HarddiskVolume1"}));

    const cNode& c = *folder.child(0);
    EXPECT_EQ(child_titles(c), (titles{L"File System", L"Bootable", L"Volume name", L"Free space", L"Total size",
                                       L"Paths", L"Drive type"}));
    EXPECT_EQ(text_of(child_titled(c, L"Bootable")), L"YES");
    EXPECT_EQ(int64_of(child_titled(c, L"Free space")), 5);
    EXPECT_EQ(int64_of(child_titled(c, L"Total size")), 100);
    EXPECT_EQ(text_of(child_titled(c, L"Paths")), L"C:\\");
    EXPECT_EQ(text_of(child_titled(c, L"Drive type")), L"FIXED");

    const cNode& e = *folder.child(1);
    EXPECT_EQ(child_titles(e), (titles{L"Bootable", L"Volume name", L"Paths", L"Drive type"}));
    EXPECT_EQ(text_of(child_titled(e, L"Bootable")), L"NO");
    EXPECT_EQ(text_of(child_titled(e, L"Drive type")), L"REMOVABLE");

    const cNode& unmounted = *folder.child(2);
    // The Paths leaf stays even without a mount point, but holds no value; an empty text would not
    // pass.
    const auto* paths = dynamic_cast<const cLeaf*>(child_titled(unmounted, L"Paths"));
    ASSERT_NE(paths, nullptr);
    EXPECT_FALSE(paths->hasValue());
    EXPECT_EQ(text_of(child_titled(unmounted, L"Drive type")), L"UNKNOWN");
}

using collection_test::registry_fixture_value;

// Windows Update's time of the last installation, as the job reads it (64-bit view).
registry_fixture_value last_success_time(const wchar_t* text) {
    // The fixture cannot be copied, so it has to be returned as a temporary: it is then built
    // directly in the caller's variable, and its destructor puts the old value back once, at the
    // end of the test.
    return registry_fixture_value(collection_test::update_results_key, L"LastSuccessTime", text, KEY_WOW64_64KEY);
}

// The substitute text matches none of the patterns used below, so a leaf without a text fails its
// check instead of ending the test with an exception.
std::wstring text_or_empty(const cNode* node) { return text_of(node).value_or(L"(no value)"); }

TEST(SystemInfoJob, DescribesThisMachineInSevenFolders) {
    // Declared before the registry fixtures and therefore destroyed after them: the old values are
    // back in place before the turn is given up.
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const registry_fixture_value update = last_success_time(L"2023-11-14 22:13:20");
    // The layout text is changed under the key of the layout this thread uses, so the job must
    // come across it when it lists the installed keyboards.
    const registry_fixture_value layout(collection_test::active_layout_key(), L"Layout Text", L"Caseloom test layout", 0);

    cFolder parent;
    ASSERT_EQ(systemInfo(&parent), 0u);
    ASSERT_EQ(child_titles(parent), (titles{L"OS information", L"Times", L"Locales", L"Installed Keyboards",
                                            L"Processor info", L"Memory status", L"Disk drives"}));
    for (size_t i = 0; i < parent.childCount(); ++i) {
        // A folder filled without a failure has status -1; a failed listing would have left its
        // error code here.
        EXPECT_EQ(parent.child(i)->status(), -1) << i;
    }

    const cNode& os = *parent.child(0);
    // A missing number counts as 0 and so fails the comparison.
    EXPECT_GE(int32_of(child_titled(os, L"Major version")).value_or(0), 6);
    EXPECT_TRUE(text_of(child_titled(os, L"Product name")).has_value());
    EXPECT_EQ(text_of(child_titled(os, L"Latest Update")), L"2023-11-14 22:13:20");
    EXPECT_NE(child_titled(os, L"Windows directory"), nullptr);

    const cNode& times = *parent.child(1);
    // The last field holds the milliseconds, and these three dates must have none, so it is always
    // 00. An example that matches is 14/11/2023  22:13:20:00.
    const std::wregex date(L"\\d\\d/\\d\\d/\\d{4}  \\d\\d:\\d\\d:\\d\\d:00");
    for (const wchar_t* title : {L"Install date", L"System date", L"Local date"}) {
        EXPECT_TRUE(std::regex_match(text_or_empty(child_titled(times, title)), date)) << title;
    }
    // The machine's running time has a form of its own, with unit letters and any number of days,
    // for example 12d:03h:04m:05s.
    EXPECT_TRUE(std::regex_match(text_or_empty(child_titled(times, L"Running time")),
                                 std::wregex(L"\\d+d:\\d\\dh:\\d\\dm:\\d\\ds")));

    EXPECT_EQ(child_titles(*parent.child(2)),
              (titles{L"Native name of the country/region", L"Native name of the language"}));
    const titles keyboards = child_titles(*parent.child(3));
    // The machine may have further layouts, so the text is searched for and the list is not
    // compared as a whole.
    EXPECT_NE(std::find(keyboards.begin(), keyboards.end(), L"Caseloom test layout"), keyboards.end());

    const cNode& processor = *parent.child(4);
    EXPECT_TRUE(text_of(child_titled(processor, L"Architecture")).has_value());
    EXPECT_GE(int32_of(child_titled(processor, L"Number of processors")).value_or(0), 1);
    EXPECT_NE(child_titled(processor, L"CPU String"), nullptr);

    const cNode& memory = *parent.child(5);
    EXPECT_EQ(memory.childCount(), 5u);
    EXPECT_GT(int64_of(child_titled(memory, L"Total physical memory (B)")).value_or(0), 0);

    const cNode& disks = *parent.child(6);
    ASSERT_GE(disks.childCount(), 1u);
    bool drive_c = false;
    for (size_t i = 0; i < disks.childCount(); ++i) {
        // At least one volume must give exactly this path; which device it sits on differs between
        // machines.
        drive_c = drive_c || text_of(child_titled(*disks.child(i), L"Paths")) == L"C:\\";
    }
    EXPECT_TRUE(drive_c);
}

TEST(SystemInfoJob, WithoutUpdateTimeTheLatestUpdateIs1970) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    // The value is there but cannot be read as a time. The job must still succeed and show the
    // start of Unix time.
    const registry_fixture_value update = last_success_time(L"not a time");
    cFolder parent;
    ASSERT_EQ(systemInfo(&parent), 0u);
    EXPECT_EQ(text_of(child_titled(*parent.child(0), L"Latest Update")), L"1970-01-01 00:00:00");
}

// Finds the limit from both sides. 63 characters and the terminator make 64 and are read whole; 64
// characters make 65 and must raise ERROR_MORE_DATA, not return a shortened name.
TEST(SystemInfoJob, AProductNameOf64CharactersDoesNotFit) {
    // The key lies under the current user and carries the process id, so test runs at the same
    // time do not meet, and no machine-wide value is changed.
    const std::wstring key = L"Software\\CaseloomProductNameTest" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, key.c_str(), L"ProductName", std::wstring(63, L'w')));
    EXPECT_EQ(read_product_name(HKEY_CURRENT_USER, key.c_str()), std::wstring(63, L'w'));
    ASSERT_TRUE(registry::set_string_value(HKEY_CURRENT_USER, key.c_str(), L"ProductName", std::wstring(64, L'w')));
    try {
        read_product_name(HKEY_CURRENT_USER, key.c_str());
        // Reached when the read did not throw. ADD_FAILURE records this without leaving the test,
        // so the key is still deleted at the end.
        ADD_FAILURE() << "a name of 64 characters was read";
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), ERROR_MORE_DATA);
    }
    registry::delete_key_tree(HKEY_CURRENT_USER, key.c_str());
}

// 87 is ERROR_INVALID_PARAMETER.
TEST(SystemInfoJob, NothingWithoutAFolder) { EXPECT_EQ(systemInfo(nullptr), 87u); }

// A listing that fails drops every volume; the folder keeps the failure's code as its STATUS, so
// an empty "Disk drives" is not read as a machine without volumes.
TEST(SystemInfoJob, AFailedVolumeListingLeavesItsCodeInDiskDrives) {
    cFolder failed;
    // The return type has to be written out: the body only throws, so the compiler would deduce
    // void.
    listDiskDrives(&failed, []() -> std::vector<VolumeEntry> {
        throw exceptions::error(ERROR_NOT_READY, "FindNextVolumeW failed");
    });
    EXPECT_EQ(failed.childCount(), 0u);
    EXPECT_EQ(failed.status(), static_cast<int32_t>(ERROR_NOT_READY));

    // The second half is the counterpart: a listing that works leaves status -1, so an error code
    // can be told from success.
    VolumeEntry volume;
    volume.deviceName = L"\\Device\\HarddiskVolume7";
    cFolder listed;
    listDiskDrives(&listed, [&] { return std::vector<VolumeEntry>{volume}; });
    EXPECT_EQ(child_titles(listed), (titles{L"\\Device\\HarddiskVolume7"}));
    EXPECT_EQ(listed.status(), -1);
}

} // namespace
} // namespace zel::support_fwk
