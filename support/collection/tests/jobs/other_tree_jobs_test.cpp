// other_tree_jobs_test.cpp: the start-up folders, devices, browser toolbars and the protection
// check in the report tree, over fixture folders and registry keys of the prefix.
#include "support/collection/jobs/device_list_job.h"
#include "support/collection/jobs/protection_check.h"
#include "support/collection/jobs/startup_folders.h"
#include "support/collection/jobs/toolbars_job.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/tests/jobs/job_tree_view.h"
#include "support/collection/tests/machine_state_turn.h"

#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/reg_tool.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::support_fwk {
namespace {

using collection_test::child_titled;
using collection_test::child_titles;
using collection_test::text_of;
using collection_test::win32_code_of;
using titles = std::vector<std::wstring>;

// Runs each job against a fresh parent folder and checks the titles, values and statuses of the
// nodes it hangs there. Input comes from temporary folders, registry keys made for the test,
// hand-filled records or, in a few cases, the machine itself. Fixtures create their state in the
// constructor and remove it in the destructor, so a failed assertion still cleans up. Tests that
// touch the shared company key first take the machine-wide turn. Expected titles are compared as
// whole lists, so an extra, missing or reordered node fails too.
TEST(StartupFoldersJob, FilesBecomeLeavesAndSubfoldersNone) {
    test_support::temp_folder startup;
    test_support::temp_folder empty;
    ASSERT_TRUE(test_support::write_file(startup.file(L"Tool.lnk"), "shortcut"));
    ASSERT_TRUE(CreateDirectoryW(startup.file(L"sub").c_str(), nullptr));
    const std::wstring missing = startup.file(L"missing");
    cFolder parent;
    EXPECT_EQ(autorunsCheck(&parent, listStartupFolders({startup.path(), missing, empty.path()}, list_startup_folder)), 0);
    ASSERT_EQ(child_titles(parent), titles{L"Start menu startup"});
    const cNode& folders = *parent.child(0);
    ASSERT_EQ(child_titles(folders), (titles{startup.path(), empty.path()})) << "a missing folder is left out";
    EXPECT_EQ(child_titles(*folders.child(0)), titles{L"Tool.lnk"});
    const auto* shortcut = dynamic_cast<const cLeaf*>(folders.child(0)->child(0));
    ASSERT_NE(shortcut, nullptr);
    // A plain file is a title without a value; the next test shows that a value marks a link.
    EXPECT_FALSE(shortcut->hasValue());
    EXPECT_EQ(folders.child(1)->childCount(), 0u);
}

// Wine shows no reparse-point attribute on a symbolic link to a file, so the listing plays one.
TEST(StartupFoldersJob, SymbolicLinkIsShownAsLink) {
    // Takes the place of list_startup_folder and returns one link and one plain file. The link
    // also has the archive attribute, so the job has to test the reparse-point bit and not compare
    // the whole attribute value. Paths are full, while the expected titles are only their last
    // part.
    const startup_lister linked = [](const std::wstring& folder) {
        files::directory_entry link;
        link.path = folder + L"\\agent.exe";
        link.attributes = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
        files::directory_entry plain;
        plain.path = folder + L"\\notes.txt";
        plain.attributes = FILE_ATTRIBUTE_ARCHIVE;
        return std::vector<files::directory_entry>{link, plain};
    };
    cFolder parent;
    autorunsCheck(&parent, listStartupFolders({L"C:\\Startup"}, linked));
    const cNode* folder = parent.child(0)->child(0);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(child_titles(*folder), (titles{L"agent.exe", L"notes.txt"}));
    EXPECT_EQ(text_of(child_titled(*folder, L"agent.exe")), L"Link");
    EXPECT_FALSE(dynamic_cast<const cLeaf*>(folder->child(1))->hasValue());
}

TEST(StartupFoldersJob, FoldersTriedFollowTheProfileVariables) {
    const auto paths = startup_folder_paths();
    ASSERT_EQ(paths.size(), 3u);
    // The start of the first two paths depends on the machine's profile, so only their ends are
    // compared.
    EXPECT_TRUE(paths[0].ends_with(L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
    EXPECT_TRUE(paths[1].ends_with(L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
    EXPECT_EQ(paths[2], L"C:\\Documents and Settings\\Default User\\Start Menu\\Programs\\Startup");
    // A percent sign left over would mean that an environment variable was not expanded.
    EXPECT_EQ(paths[0].find(L'%'), std::wstring::npos);
    cFolder parent;
    EXPECT_EQ(autorunsCheck(&parent), 0);
    EXPECT_EQ(child_titles(parent), titles{L"Start menu startup"});
    // With no parent there is nowhere to put results, and the job returns 0 without a tree.
    EXPECT_EQ(autorunsCheck(nullptr), 0);
}

TEST(DevicesJob, OneFolderPerDeviceWithItsFourTexts) {
    sys::device_info disk;
    disk.instance_id = L"SCSI\\DISK&VEN_X\\1";
    disk.description = L"Disk drive";
    disk.device_class = L"DiskDrive";
    disk.hardware_id = L"SCSI\\DiskX";
    // Only the instance id is set. The device must still get all four leaves, with empty texts, so
    // that every device folder has the same shape.
    sys::device_info bare;
    bare.instance_id = L"ROOT\\BARE\\0000";
    cFolder parent;
    EXPECT_EQ(installedDevices(&parent, {disk, bare}), 0);
    ASSERT_EQ(child_titles(parent), (titles{L"SCSI\\DISK&VEN_X\\1", L"ROOT\\BARE\\0000"}));
    const titles leaves{L"Device description", L"Class of a device", L"Friendly name", L"Hardware ID"};
    EXPECT_EQ(child_titles(*parent.child(0)), leaves);
    EXPECT_EQ(text_of(child_titled(*parent.child(0), L"Class of a device")), L"DiskDrive");
    EXPECT_EQ(text_of(child_titled(*parent.child(0), L"Friendly name")), L"");
    EXPECT_EQ(child_titles(*parent.child(1)), leaves);
    EXPECT_EQ(text_of(child_titled(*parent.child(1), L"Hardware ID")), L"");
}

TEST(DevicesJob, AsManyFoldersAsTheSystemHasDevices) {
    cFolder parent;
    EXPECT_EQ(installedDevices(&parent), 0);
    // The devices are listed a second time for the comparison, so the check relies on the set
    // staying the same between the two calls.
    EXPECT_EQ(parent.childCount(), sys::enumerate_devices().size());
}

// Toolbar and class keys of this process's own below HKEY_LOCAL_MACHINE (the 32-bit view, as the
// job reads it), removed afterwards.
class toolbar_fixture {
public:
    // The process id in the path keeps test processes that run side by side out of each other's
    // keys.
    toolbar_fixture()
        : root_(L"SOFTWARE\\CaseloomTests\\Toolbars" + std::to_wstring(GetCurrentProcessId())),
          toolbars_(root_ + L"\\Toolbar"),
          classes_(root_ + L"\\CLSID") {}
    ~toolbar_fixture() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, root_.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CaseloomTests"); // only when no other test holds keys there
    }
    toolbar_fixture(const toolbar_fixture&) = delete;
    toolbar_fixture& operator=(const toolbar_fixture&) = delete;

    toolbar_keys keys() const { return {toolbars_.c_str(), classes_.c_str()}; }
    // A toolbar is a value whose name is the class id; its data is empty because only the name
    // matters to these tests. An ASSERT in here ends only this helper, not the test that called
    // it.
    void add_toolbar(const wchar_t* id) {
        registry::unique_key key;
        ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, toolbars_.c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), id, 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    }
    // The class key with its default value's bytes (none: no default value).
    void add_class(const wchar_t* id, DWORD type, const void* bytes, DWORD size) {
        registry::unique_key key;
        ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, (classes_ + L"\\" + id).c_str(), KEY_SET_VALUE), ERROR_SUCCESS);
        if (bytes != nullptr) {
            ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, type, static_cast<const BYTE*>(bytes), size),
                      ERROR_SUCCESS);
        }
    }

private:
    // Must stay the first member: members are initialised in order of declaration, and the two
    // paths below are built from this one.
    std::wstring root_;
    std::wstring toolbars_;
    std::wstring classes_;
};

TEST(ToolbarsJob, RegisteredClassesBecomeLeavesOfTheItemFolder) {
    toolbar_fixture fixture;
    const wchar_t named[] = L"Search bar";
    const std::wstring unterminated(128, L'U'); // exactly the 256 bytes read, no terminator
    // Four toolbars, four cases: A1 has a class with a terminated name, B2 has no class key, C3
    // has a name that fills the buffer without a terminator, and D4 has a class key without a
    // default value.
    fixture.add_toolbar(L"{00000000-0000-0000-0000-0000000000A1}");
    fixture.add_toolbar(L"{00000000-0000-0000-0000-0000000000B2}");
    fixture.add_toolbar(L"{00000000-0000-0000-0000-0000000000C3}");
    fixture.add_toolbar(L"{00000000-0000-0000-0000-0000000000D4}");
    fixture.add_class(L"{00000000-0000-0000-0000-0000000000A1}", REG_SZ, named, sizeof named);
    // Stored as REG_BINARY, yet expected back as text below: the job goes by the bytes and not by
    // the value's type. 128 characters of 2 bytes make the 256.
    fixture.add_class(L"{00000000-0000-0000-0000-0000000000C3}", REG_BINARY, unterminated.data(), 256);
    fixture.add_class(L"{00000000-0000-0000-0000-0000000000D4}", REG_SZ, nullptr, 0);
    cFolder parent;
    EXPECT_EQ(internetBrowsersToolbars(&parent, fixture.keys()), 1);
    EXPECT_EQ(parent.status(), 0);
    // The leaves hang beside the "Internet Explorer" folder, not inside it, so that folder stays
    // empty. The indexes 1 to 3 used below rely on this order.
    EXPECT_EQ(child_titles(parent), (titles{L"Internet Explorer", L"{00000000-0000-0000-0000-0000000000A1}",
                                            L"{00000000-0000-0000-0000-0000000000C3}",
                                            L"{00000000-0000-0000-0000-0000000000D4}"}))
        << "a class without a key gives no leaf";
    EXPECT_EQ(parent.child(0)->childCount(), 0u);
    EXPECT_EQ(text_of(parent.child(1)), L"Search bar");
    EXPECT_EQ(text_of(parent.child(2)), unterminated) << "bounded by the bytes read";
    const auto* without_default = dynamic_cast<const cLeaf*>(parent.child(3));
    ASSERT_NE(without_default, nullptr);
    // D4 is still listed, but without a value, which keeps it apart from a class whose name is an
    // empty text.
    EXPECT_FALSE(without_default->hasValue());
}

TEST(ToolbarsJob, MissingToolbarKeyIsTheItemFoldersStatus) {
    toolbar_fixture fixture;
    cFolder parent;
    // The fixture has written nothing yet, so neither key exists. The error goes into the parent's
    // status, while the return value stays 1 as in the successful run; only a null parent gives 0.
    EXPECT_EQ(internetBrowsersToolbars(&parent, fixture.keys()), 1);
    EXPECT_EQ(parent.status(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(child_titles(parent), titles{L"Internet Explorer"});
    EXPECT_EQ(internetBrowsersToolbars(nullptr, fixture.keys()), 0);
}

// A report tree whose "ProgramFolder" and "DataFolder" leaves name two fixture folders.
struct product_tree {
    test_support::temp_folder program;
    test_support::temp_folder data;
    cNode root;

    // Puts 5 bytes directly into the program folder and 7 bytes into a subfolder of the data
    // folder, so the two sums differ and the second is right only if subfolders are counted. The
    // checks are EXPECT because a fatal ASSERT cannot be used in a constructor.
    product_tree() {
        EXPECT_TRUE(test_support::write_file(program.file(L"app.exe"), "12345"));
        EXPECT_TRUE(CreateDirectoryW(data.file(L"logs").c_str(), nullptr));
        EXPECT_TRUE(test_support::write_file(data.file(L"logs\\a.log"), "1234567"));
        // The tree owns each node appended, and the raw pointer returned serves only to fill it
        // in. The two leaves sit below "Product", so the job has to look deeper than the root's
        // own children.
        cFolder* product = root.appendChild(std::make_unique<cFolder>());
        product->setShortDesc(L"Product");
        for (const auto& [title, path] : {std::pair{L"ProgramFolder", program.path()}, {L"DataFolder", data.path()}}) {
            cLeaf* leaf = product->appendChild(std::make_unique<cLeaf>());
            leaf->setShortDesc(title);
            leaf->setText(path);
        }
    }
};

TEST(ProtectionCheckJob, FolderSizesAndAFileWriteTestThatCleansUp) {
    product_tree tree;
    cFolder parent;
    EXPECT_EQ(protectionCheck(&parent, &tree.root), 1);
    const cNode* sizes = child_titled(parent, L"Directories size");
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->status(), 0);
    EXPECT_EQ(child_titles(*sizes), (titles{tree.program.path(), tree.data.path()})) << "no write test for data";
    EXPECT_EQ(collection_test::int64_of(sizes->child(0)), 5);
    EXPECT_EQ(collection_test::int64_of(sizes->child(1)), 7);
    const cNode* write = child_titled(parent, L"Write test to install directory");
    ASSERT_NE(write, nullptr);
    // 0 is the Win32 code for success. A missing leaf would give an empty optional, which differs
    // from 0u, so the check also proves that the leaf exists.
    EXPECT_EQ(win32_code_of(child_titled(*write, L"Write Test")), 0u);
    EXPECT_EQ(win32_code_of(child_titled(*write, L"Delete Test")), 0u);
    // The job's write test uses a file named "test" in the program folder; it has to be gone
    // afterwards.
    EXPECT_EQ(GetFileAttributesW(tree.program.file(L"test").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ProtectionCheckJob, ATestFileAlreadyThereKeepsItsBytes) {
    product_tree tree;
    // Occupies the very name the job wants to create. The job must report that the file exists and
    // leave it alone.
    ASSERT_TRUE(test_support::write_file(tree.program.file(L"test"), "someone else's"));
    cFolder parent;
    protectionCheck(&parent, &tree.root);
    const cNode* write = child_titled(parent, L"Write test to install directory");
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(win32_code_of(child_titled(*write, L"Write Test")), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    // No delete step may run, since it would remove a file the job did not make.
    EXPECT_EQ(child_titled(*write, L"Delete Test"), nullptr);
    EXPECT_EQ(test_support::read_shared(tree.program.file(L"test")), "someone else's");
}

TEST(ProtectionCheckJob, FolderNodesThatAreNoLeavesOrMissingGiveStatus3) {
    cNode root;
    // Has the right title but is a folder, so it carries no path, and there is no "DataFolder" at
    // all. Both count as an unknown path.
    cFolder* program = root.appendChild(std::make_unique<cFolder>());
    program->setShortDesc(L"ProgramFolder");
    cFolder parent;
    EXPECT_EQ(protectionCheck(&parent, &root), 1);
    const cNode* sizes = child_titled(parent, L"Directories size");
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->status(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(sizes->childCount(), 0u);
    // Without a program folder there is nowhere to write the test file, so that node is left out.
    // The registry test needs no folder and still runs.
    EXPECT_EQ(child_titled(parent, L"Write test to install directory"), nullptr);
    EXPECT_NE(child_titled(parent, L"Write test to registry"), nullptr);

    // A null root is handled like a tree without the folders: the sizes node is there and has the
    // status 3.
    cFolder without_root;
    protectionCheck(&without_root, nullptr);
    EXPECT_EQ(child_titled(without_root, L"Directories size")->status(), ERROR_PATH_NOT_FOUND);
}

// The first two are relative to HKEY_LOCAL_MACHINE, as the registry functions take them; the third
// begins with the hive's name, as reg_key_exists is given it.
constexpr const wchar_t* company_key = L"SOFTWARE\\Harlune Software";
constexpr const wchar_t* velmora_key = L"SOFTWARE\\Harlune Software\\Velmora";
constexpr const wchar_t* test_key_text = L"HKLM\\SOFTWARE\\Harlune Software\\Velmora\\TEST";

// The company key of the 32-bit view for one test; what the test made there is removed again.
class company_key_fixture {
public:
    company_key_fixture() {
        registry::unique_key company;
        // Has to be asked before the key is created, or the company key would always seem to have
        // been there and would never be removed.
        made_company_ = !test_support::reg_key_exists(L"HKLM\\SOFTWARE\\Harlune Software", L"/reg:32");
        company.create(HKEY_LOCAL_MACHINE, company_key, KEY_READ);
        velmora_existed_ = test_support::reg_key_exists(L"HKLM\\SOFTWARE\\Harlune Software\\Velmora", L"/reg:32");
    }
    ~company_key_fixture() {
        // Goes from the deepest key upwards, because RegDeleteKeyW refuses a key that still has
        // subkeys. The two upper keys go only if they were absent when the fixture was made.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(velmora_key) + L"\\TEST").c_str());
        if (!velmora_existed_) {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, velmora_key);
        }
        if (made_company_) {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, company_key);
        }
    }
    company_key_fixture(const company_key_fixture&) = delete;
    company_key_fixture& operator=(const company_key_fixture&) = delete;

private:
    bool made_company_ = false;
    bool velmora_existed_ = false;
};

// Gives null if either level is missing, so a test needs just one check before it looks at the
// result leaves.
const cNode* company_write_test(const cNode& parent) {
    const cNode* registry_tests = child_titled(parent, L"Write test to registry");
    return registry_tests != nullptr
               ? child_titled(*registry_tests, L"Write test to registry SOFTWARE\\Harlune Software\\Velmora")
               : nullptr;
}

TEST(ProtectionCheckJob, RegistryWriteTestCreatesAndDeletesItsKey) {
    // Declared before the fixture so that it is destroyed after it: the keys are cleaned up while
    // the turn is still held.
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const company_key_fixture company;
    cFolder parent;
    // The null root leaves the folder checks without paths, so no file is written and only the
    // registry part matters here.
    protectionCheck(&parent, nullptr);
    const cNode* test = company_write_test(parent);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(win32_code_of(child_titled(*test, L"Write Test")), 0u);
    EXPECT_EQ(win32_code_of(child_titled(*test, L"Delete Test")), 0u);
    EXPECT_FALSE(test_support::reg_key_exists(test_key_text, L"/reg:32"));
}

TEST(ProtectionCheckJob, ATestKeyAlreadyThereSurvives) {
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const company_key_fixture company;
    registry::unique_key existing;
    // Makes the key the job is about to try. RegCreateKeyExW also creates missing parents, so
    // "Velmora" may come into being here; the fixture noted beforehand whether it existed.
    ASSERT_EQ(existing.create(HKEY_LOCAL_MACHINE, (std::wstring(velmora_key) + L"\\TEST").c_str(), KEY_READ),
              ERROR_SUCCESS);
    // Lets go of the test's own handle, so the job meets just an existing key and not one this
    // test still has open.
    existing.reset();
    cFolder parent;
    protectionCheck(&parent, nullptr);
    const cNode* test = company_write_test(parent);
    ASSERT_NE(test, nullptr);
    // RegCreateKeyExW reports success for an existing key as well, so this code shows that the job
    // tells a key it found from one it made.
    EXPECT_EQ(win32_code_of(child_titled(*test, L"Write Test")), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(child_titled(*test, L"Delete Test"), nullptr);
    // The key has to outlive the job; the fixture's destructor removes it after this check.
    EXPECT_TRUE(test_support::reg_key_exists(test_key_text, L"/reg:32"));
}

} // namespace
} // namespace zel::support_fwk
