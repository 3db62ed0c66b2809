// The pre-check's own probes: the name filter of other anti-virus products, the Security Center
// under Wine and in namespaces of the test's own (one whose fetch runs out of its wait), the
// product's keys in their order and views, and a service that is not there.
#include "app/ui/precheck/av_service.h"
#include "app/ui/precheck/installed_product.h"
#include "app/ui/precheck/precheck_lines.h"
#include "app/ui/precheck/security_center.h"

#include "framework/core/files/directories.h"
#include "framework/core/registry/registry.h"
#include "framework/core/system/service_handle.h"
#include "support/collection/tests/product/fake_wbem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(SecurityCenter, WhichNamesAreForeign) {
    const std::pair<const wchar_t*, bool> names[] = {
        {L"Velmora Antivirus", false}, {L"VELMORA", false},       {L"velmorax", false},
        {L"Ostrel Free", false},       {L"OSTREL", false},        {L"Windows Defender", false},
        {L"windows defender", false},  {L"Windows Defender X", true}, {L"Norvex Shield", true},
        // Shorter than the brand word: reported, although it is a part of it.
        {L"Ostre", true},              {L"Velm", true},           {L"My Velmora", true},
    };
    for (const auto& [name, foreign] : names) {
        EXPECT_EQ(zel::app::is_foreign_antivirus(name), foreign) << testing::PrintToString(std::wstring(name));
    }
}

using std::chrono::milliseconds;

// Far above what a walk of namespaces in memory takes, however slow the machine.
const milliseconds roomy_bound = zel::test_support::hang_bound(milliseconds(20000));

TEST(SecurityCenter, WineHasNoSecurityCenter) {
    std::wstring names;
    EXPECT_EQ(zel::app::query_security_center_products(names, roomy_bound), zel::app::other_antivirus::none);
    EXPECT_TRUE(names.empty());
}

// Both namespaces are asked, the newer one first. A newer namespace that does not answer within
// the bound leaves the answer not known, even after a foreign product was found; an older one
// that does not is left out, once the newer one has answered.
TEST(SecurityCenter, AnswersOfTheNamespaces) {
    using fake_wbem::instance;
    using fake_wbem::misbehaviour;
    const fake_wbem::class_table classes{
        {L"AntiVirusProduct",
         {instance{{L"displayName", L"Norvex Shield"}}, instance{{L"displayName", L"Velmora Antivirus"}},
          instance{{L"displayName", 7L}}}}};
    struct row {
        const char* what;
        misbehaviour newer;
        misbehaviour older;
        milliseconds bound;
        zel::app::other_antivirus answer;
        const wchar_t* names;
    };
    const row rows[] = {
        {"both answer", misbehaviour::none, misbehaviour::none, roomy_bound, zel::app::other_antivirus::found,
         L"Norvex Shield,Norvex Shield,"},
        {"the newer runs out", misbehaviour::next_times_out, misbehaviour::none, milliseconds(300),
         zel::app::other_antivirus::not_known, L""},
        // The older never answers; the newer, in memory, answers well within the bound.
        {"the older runs out", misbehaviour::none, misbehaviour::next_times_out,
         zel::test_support::hang_bound(milliseconds(1000)), zel::app::other_antivirus::found, L"Norvex Shield,"},
    };
    for (const row& answer : rows) {
        SCOPED_TRACE(answer.what);
        const auto newer = std::make_shared<fake_wbem::behaviour>();
        newer->kind = answer.newer;
        const auto older = std::make_shared<fake_wbem::behaviour>();
        older->kind = answer.older;
        const zel::support::wmi_connector connect = [classes, newer, older](const wchar_t* wmi_namespace) {
            const bool is_newer = std::wstring(wmi_namespace) == L"\\\\.\\root\\SecurityCenter2";
            return fake_wbem::make_services(classes, is_newer ? newer : older);
        };
        std::wstring names;
        EXPECT_EQ(zel::app::query_security_center_products(names, answer.bound, connect), answer.answer);
        EXPECT_EQ(names, answer.names);
    }
    std::wstring names;
    EXPECT_EQ(zel::app::query_security_center_products(names, roomy_bound, fake_wbem::connect_to({})),
              zel::app::other_antivirus::none);
}

TEST(AvService, AServiceThatIsNotThereIsAFailureNotAStop) {
    const zel::app::service_status status = zel::app::query_service(L"Caseloom No Such Service");
    EXPECT_EQ(status.error, static_cast<uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(zel::app::start_service_within(L"Caseloom No Such Service", 30000).result,
              static_cast<uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// A stand-in service of the test's own (tools/stub_service), registered for one test and
// removed after it.
class StubService : public testing::Test {
protected:
    void TearDown() override {
        if (!service_) {
            return;
        }
        SERVICE_STATUS status{};
        ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
        // The stand-in ends at once when told; its process must be gone before the next test.
        zel::test_support::holds_within(10000, [&] {
            return !QueryServiceStatus(service_.get(), &status) || status.dwCurrentState == SERVICE_STOPPED;
        });
        DeleteService(service_.get());
    }

    // The service's key name is its display name unless a key name is given.
    void install(bool stuck, const std::wstring& key_name = {}) {
        const std::wstring key = key_name.empty() ? name_ : key_name;
        std::wstring program = L"Z:" + std::wstring(STUB_SERVICE_EXE, STUB_SERVICE_EXE + sizeof(STUB_SERVICE_EXE) - 1);
        std::replace(program.begin(), program.end(), L'/', L'\\');
        const std::wstring command = L"\"" + program + L"\" \"" + key + L"\"" + (stuck ? L" --stuck" : L"");
        manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_TRUE(manager_);
        service_.reset(CreateServiceW(manager_.get(), key.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                      command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(service_) << GetLastError();
    }

    // A name of its own for every test: a start that timed out may still hold the previous
    // service open for a while, which keeps it marked for deletion.
    static inline int count_ = 0;
    const std::wstring name_ =
        L"Caseloom Stub " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count_);
    zel::sys::service_handle manager_;
    zel::sys::service_handle service_;
};

TEST_F(StubService, StoppedServiceIsStartedForReal) {
    install(false);
    const zel::app::service_status before = zel::app::query_service(name_);
    EXPECT_EQ(before.error, 0u);
    EXPECT_FALSE(before.running);
    const zel::app::service_start start =
        zel::app::start_service_within(name_, zel::test_support::hang_bound_ms(20000));
    EXPECT_FALSE(start.timed_out);
    EXPECT_EQ(start.result, 0u);
    EXPECT_TRUE(zel::app::query_service(name_).running);
}

// The product may register a key name other than the display name the pre-check knows.
TEST_F(StubService, ServiceWhoseKeyNameDiffersIsFoundByItsDisplayName) {
    install(false, L"CaseloomStubKey" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(count_));
    const zel::app::service_status before = zel::app::query_service(name_);
    EXPECT_EQ(before.error, 0u);
    EXPECT_FALSE(before.running);
    EXPECT_EQ(zel::app::start_service_within(name_, zel::test_support::hang_bound_ms(20000)).result, 0u);
    EXPECT_TRUE(zel::app::query_service(name_).running);
}

TEST_F(StubService, StartStuckPendingDoesNotRespondWithinTheWait) {
    install(true);
    EXPECT_TRUE(zel::app::start_service_within(name_, 1000).timed_out);
    EXPECT_FALSE(zel::app::query_service(name_).running);
}

TEST(PrecheckLines, TextsAreEscapedForRtf) {
    EXPECT_EQ(zel::app::rtf_escaped(L"a{b}\\c \u00fc\u0416"), L"a\\{b\\}\\\\c \\u252?\\u1046?");
    EXPECT_EQ(zel::app::rtf_escaped(L"\uFFFD"), L"\\u-3?");
}

class InstalledProduct : public testing::Test {
protected:
    void SetUp() override {
        root_ = L"Software\\CaseloomPrecheckTest-" + std::to_wstring(GetCurrentProcessId());
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"caseloom-precheck-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(zel::files::create_directories(folder_ + L"\\setup"));
        for (const wchar_t* name : {L"own", L"company", L"company\\5.0", L"company\\4.0"}) {
            keys_.push_back(root_ + L"\\" + name);
        }
    }

    void TearDown() override {
        for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}}) {
            zel::registry::delete_key_tree(HKEY_LOCAL_MACHINE, root_.c_str(), view);
        }
        DeleteFileW((folder_ + L"\\setup\\setup.ini").c_str());
        DeleteFileW((folder_ + L"\\setup.ini").c_str());
        RemoveDirectoryW((folder_ + L"\\setup").c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    void write_setup_ini(const std::wstring& folder) {
        std::ofstream(std::filesystem::path(folder + L"\\setup.ini")) << "[Setup]\n";
    }

    void set(const std::wstring& key, const wchar_t* value, const std::wstring& text, REGSAM view = 0) {
        ASSERT_TRUE(zel::registry::set_string_value(HKEY_LOCAL_MACHINE, key.c_str(), value, text, view));
    }

    bool installed() { return zel::app::detect_installed_product(HKEY_LOCAL_MACHINE, keys_); }

    std::wstring root_;
    std::wstring folder_;
    std::vector<std::wstring> keys_;
};

TEST_F(InstalledProduct, LegacyKeyWithItsSetupIni) {
    set(keys_[3], L"SetupFolder", folder_);
    EXPECT_FALSE(installed());
    write_setup_ini(folder_);
    EXPECT_TRUE(installed());
}

TEST_F(InstalledProduct, ProgramFolderWhenThereIsNoSetupFolder) {
    set(keys_[1], L"ProgramFolder", folder_);
    write_setup_ini(folder_ + L"\\setup");
    EXPECT_TRUE(installed());
}

TEST_F(InstalledProduct, AKeyWithoutSetupIniLeadsToTheNext) {
    set(keys_[0], L"Version", L"1");
    set(keys_[1], L"SetupFolder", folder_ + L"\\missing");
    set(keys_[3], L"SetupFolder", folder_);
    write_setup_ini(folder_);
    EXPECT_TRUE(installed());
}

TEST_F(InstalledProduct, SixtyFourBitViewAfterTheProcessView) {
    set(keys_[2], L"SetupFolder", folder_, KEY_WOW64_64KEY);
    write_setup_ini(folder_);
    EXPECT_TRUE(installed());
}

TEST_F(InstalledProduct, NoKeyNoProduct) {
    write_setup_ini(folder_);
    EXPECT_FALSE(installed());
}

} // namespace
