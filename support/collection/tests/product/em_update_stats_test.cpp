// em_update_stats_test.cpp: "EmUpdateStats.txt": the product's key (32-bit view), the port
// probes against a listener on 127.0.0.1:18821 (27275 and 7754 closed), Wine's missing Security
// Center, the file's form, a failing Winsock start, and the Security Center walk over fake WMI
// namespaces, also namespaces that hang or run out of time.
#include <winsock2.h> // first: the port listener uses Windows Sockets

#include "support/collection/product/em_update_stats.h"
#include "support/collection/product/security_center.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/log_test_support.h"
#include "support/collection/tests/machine_state_turn.h"
#include "support/collection/tests/product/fake_wbem.h"
#include "support/collection/tests/product/port_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace zel::support {
namespace {

using keys = std::vector<std::pair<std::string, std::string>>;
using sections = std::vector<std::pair<std::string, keys>>;

// The file's sections and keys in file order; every line must end in CR LF.
sections read_stats(const std::wstring& path) {
    const std::string bytes = test_support::read_shared(path);
    sections found;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "the last line ends in CR LF";
        const std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "no bare line feed: " << line;
        if (!line.empty() && line.front() == '[') {
            found.push_back({line.substr(1, line.size() - 2), {}});
        } else if (!line.empty()) {
            const size_t equals = line.find('=');
            EXPECT_FALSE(found.empty());
            if (!found.empty()) {
                found.back().second.push_back({line.substr(0, equals), line.substr(equals + 1)});
            }
        }
        start = end == std::string::npos ? bytes.size() : end + 2;
    }
    return found;
}

const keys* section(const sections& file, const std::string& name) {
    for (const auto& [title, values] : file) {
        if (title == name) {
            return &values;
        }
    }
    return nullptr;
}

std::vector<std::string> section_names(const sections& file) {
    std::vector<std::string> names;
    for (const auto& [title, values] : file) {
        names.push_back(title);
    }
    return names;
}

// A product key of this process in the 32-bit view, removed again.
class product_key {
public:
    product_key() : subkey_(L"SOFTWARE\\CaseloomTests\\Stats" + std::to_wstring(GetCurrentProcessId())) {
        EXPECT_EQ(key_.create(HKEY_LOCAL_MACHINE, subkey_.c_str(), KEY_SET_VALUE | KEY_WOW64_32KEY), ERROR_SUCCESS);
    }
    ~product_key() {
        key_.reset();
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, subkey_.c_str(), KEY_WOW64_32KEY);
    }
    product_key(const product_key&) = delete;
    product_key& operator=(const product_key&) = delete;

    void set(const wchar_t* name, DWORD type, const void* bytes, size_t size) {
        ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, type, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    void set_version(const std::wstring& text, DWORD setup) {
        set(L"Version", REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        set(L"SetupVersion", REG_DWORD, &setup, sizeof(setup));
    }
    const std::wstring& subkey() const { return subkey_; }

private:
    std::wstring subkey_;
    registry::unique_key key_;
};

TEST(EmUpdateStatsTest, ReportsProductPortsAndErrorsInWriteOrder) {
    // The fixed port is the machine's: one test process at a time.
    const collection_test::machine_state_turn turn;
    ASSERT_TRUE(turn.held());
    const collection_test::port_listener listener(18821);
    ASSERT_TRUE(listener.listening());
    product_key product;
    product.set_version(L"23.10.6086", 1234);
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"EmUpdateStats.txt");

    EXPECT_EQ(write_em_update_stats(path, {product.subkey()}), 0u);

    const std::string bytes = test_support::read_shared(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE");
    const sections file = read_stats(path);
    // The first probe's error opens "Errors" before "Ports" gets its first key.
    EXPECT_EQ(section_names(file), (std::vector<std::string>{"Main", "Errors", "Ports"}));
    const keys* main = section(file, "Main");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->size(), 6u);
    EXPECT_EQ((*main)[0].first, "GUID");
    EXPECT_EQ((*main)[1].first, "Edition");
    EXPECT_EQ((*main)[2], (std::pair<std::string, std::string>{"Version", "23.10.6086.1234"}));
    // Wine has no Security Center namespaces.
    EXPECT_EQ((keys{(*main)[3], (*main)[4], (*main)[5]}), (keys{{"AV", "0"}, {"AS", "0"}, {"FW", "0"}}));
    EXPECT_EQ(*section(file, "Ports"), (keys{{"Port-27275", "0"}, {"Port-18821", "1"}, {"Port-7754", "0"}}));
    EXPECT_EQ(*section(file, "Errors"), (keys{{"connect-27275", "10061"}, {"connect-7754", "10061"}}));
}

TEST(EmUpdateStatsTest, VersionFromTheProductKey) {
    struct row {
        const char* what;
        std::wstring bytes;  // the "Version" value's characters, written without terminator
        DWORD setup;
        const char* version;
        DWORD type = REG_SZ;  // read as text whatever it is; Wine adds a terminator to REG_SZ
    };
    const row rows[] = {
        {"text and setup version", L"23.10.6086", 1234, "23.10.6086.1234"},
        {"cut to 19 characters", L"1234567890.1234567890", 7, "1234567890.12345678"},
        {"a value without terminator ends with its bytes", L"abc", 5, "abc.5"},
        {"a value with a NUL inside ends there", std::wstring(L"ab\0cd", 5), 0, "ab.0"},
        {"a value that fills the read buffer, no terminator", std::wstring(260, L'x'), 3, "xxxxxxxxxxxxxxxxxxx",
         REG_BINARY},
        {"a value too long for the read buffer", std::wstring(261, L'x'), 3, ".3", REG_BINARY},
    };
    for (const row& c : rows) {
        product_key product;
        product.set(L"Version", c.type, c.bytes.data(), c.bytes.size() * sizeof(wchar_t));
        product.set(L"SetupVersion", REG_DWORD, &c.setup, sizeof(c.setup));
        test_support::temp_folder folder;
        const std::wstring path = folder.file(L"EmUpdateStats.txt");
        write_em_update_stats(path, {product.subkey()});
        const sections file = read_stats(path);
        const keys* main = section(file, "Main");
        ASSERT_NE(main, nullptr) << c.what;
        EXPECT_EQ((*main)[2], (std::pair<std::string, std::string>{"Version", c.version})) << c.what;
    }
}

TEST(EmUpdateStatsTest, WithoutProductTheKeyErrorComesFirst) {
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"EmUpdateStats.txt");
    write_em_update_stats(path, {L"SOFTWARE\\CaseloomTests\\NoSuchProduct"});
    const sections file = read_stats(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0].first, "Errors");
    EXPECT_EQ(file[0].second.front(), (std::pair<std::string, std::string>{"RegistryBase", "2"}));
    const keys* main = section(file, "Main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ((*main)[2], (std::pair<std::string, std::string>{"Version", ".0"}));
    // No product-state record either: no GUID, and the edition id -1 written unsigned.
    EXPECT_EQ((*main)[0], (std::pair<std::string, std::string>{"GUID", ""}));
    EXPECT_EQ((*main)[1], (std::pair<std::string, std::string>{"Edition", "4294967295"}));
}

TEST(EmUpdateStatsTest, MissingValuesAreErrorsOfTheirOwn) {
    product_key product;
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"EmUpdateStats.txt");
    write_em_update_stats(path, {product.subkey()});
    const sections file = read_stats(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0].first, "Errors");
    EXPECT_EQ((keys{file[0].second[0], file[0].second[1]}), (keys{{"Version", "2"}, {"SetupVersion", "2"}}));
}

int __stdcall failing_startup(unsigned short, WSAData*) {
    return WSASYSNOTREADY;
}

TEST(EmUpdateStatsTest, WinsockFailureWritesNoFile) {
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"EmUpdateStats.txt");
    EXPECT_EQ(write_em_update_stats(path, {L"SOFTWARE\\CaseloomTests\\NoSuchProduct", &failing_startup}), 0u);
    EXPECT_FALSE(test_support::file_exists(path));
}

std::wstring module_folder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring module(path, length);
    return module.substr(0, module.rfind(L'\\'));
}

TEST(SecurityCenterTest, ProductsOfBothNamespacesAreNumberedPerKind) {
    // The signed program's version resource fills an empty company: this executable's is
    // "Caseloom tests" (it has no product version string).
    ASSERT_TRUE(SetEnvironmentVariableW(L"CASELOOM_FAKE_WBEM_DIR", module_folder().c_str()));
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring signed_exe = L"%CASELOOM_FAKE_WBEM_DIR%\\" + std::wstring(std::wcsrchr(exe, L'\\') + 1);

    using fake_wbem::instance;
    const fake_wbem::class_table first{
        {L"AntiVirusProduct",
         {instance{{L"displayName", L"Other AV 1"}, {L"versionNumber", L"1.0"}, {L"companyName", L"First Co"}},
          instance{{L"displayName", L"velmora Internet Security"}, {L"versionNumber", L"23.10"}},
          instance{{L"displayName", L"WINDOWS DEFENDER Antivirus"}},
          instance{{L"displayName", L""}},
          instance{{L"displayName", 7L}},
          instance{{L"versionNumber", L"9"}}}},
        {L"AntiSpywareProduct",
         {instance{{L"displayName", L"Spy Sweeper"}, {L"pathToSignedProductExe", signed_exe}}}},
    };
    const fake_wbem::class_table second{
        {L"AntiVirusProduct",
         {instance{{L"displayName", L"Other AV 2"}, {L"versionNumber", L"2.0"}, {L"companyName", L"Second Co"}},
          instance{{L"displayName", std::wstring(150, L'n')}, {L"versionNumber", L"3"}, {L"companyName", L"Third"}}}},
        {L"FirewallProduct", {}},
    };
    std::vector<std::wstring> asked;
    const wmi_connector connect = [&](const wchar_t* wmi_namespace) -> Microsoft::WRL::ComPtr<IWbemServices> {
        asked.emplace_back(wmi_namespace);
        return fake_wbem::make_services(asked.size() == 1 ? first : second);
    };
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"EmUpdateStats.txt");
    write_security_center(stats_report(path), connect);

    EXPECT_EQ(asked, (std::vector<std::wstring>{L"\\\\.\\root\\SecurityCenter2", L"\\\\.\\root\\SecurityCenter"}));
    const sections file = read_stats(path);
    EXPECT_EQ(section_names(file), (std::vector<std::string>{"AV-1", "AS-1", "AV-2", "AV-3", "Main"}));
    EXPECT_EQ(*section(file, "AV-1"), (keys{{"Product", "Other AV 1"}, {"Version", "1.0"}, {"Company", "First Co"}}));
    EXPECT_EQ(*section(file, "AS-1"), (keys{{"Product", "Spy Sweeper"}, {"Version", ""}, {"Company", "Caseloom tests"}}));
    EXPECT_EQ(*section(file, "AV-2"), (keys{{"Product", "Other AV 2"}, {"Version", "2.0"}, {"Company", "Second Co"}}));
    EXPECT_EQ(*section(file, "AV-3"), (keys{{"Product", std::string(100, 'n')}, {"Version", "3"}, {"Company", "Third"}}));
    EXPECT_EQ(*section(file, "Main"), (keys{{"AV", "3"}, {"AS", "1"}, {"FW", "0"}}));
    SetEnvironmentVariableW(L"CASELOOM_FAKE_WBEM_DIR", nullptr);
}

TEST(SecurityCenterTest, NamespacesThatCannotBeReachedGiveZeroCounts) {
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"EmUpdateStats.txt");
    write_security_center(stats_report(path), [](const wchar_t*) { return Microsoft::WRL::ComPtr<IWbemServices>(); });
    const sections file = read_stats(path);
    EXPECT_EQ(section_names(file), (std::vector<std::string>{"Main"}));
    EXPECT_EQ(*section(file, "Main"), (keys{{"AV", "0"}, {"AS", "0"}, {"FW", "0"}}));
}

// A clock far from its end, however slow the machine.
walk_clock roomy_clock() {
    return walk_clock(std::chrono::steady_clock::now() + test_support::hang_bound(std::chrono::seconds(20)));
}

// The enumeration is semisynchronous: it returns at once, and each fetch waits a bounded time.
TEST(SecurityCenterTest, EachFetchWaitsABoundedTime) {
    const auto how = std::make_shared<fake_wbem::behaviour>();
    std::vector<std::wstring> names;
    const auto services = fake_wbem::make_services(
        {{L"AntiVirusProduct", {fake_wbem::instance{{L"displayName", L"Other AV"}}}}}, how);
    EXPECT_TRUE(for_each_wmi_instance(
        services.Get(), L"AntiVirusProduct",
        [&](IWbemClassObject* product) { names.push_back(wmi_string_property(product, L"displayName").value_or(L"?")); },
        roomy_clock()));
    EXPECT_EQ(names, std::vector<std::wstring>{L"Other AV"});
    EXPECT_EQ(how->enumeration_flags, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY);
    EXPECT_EQ(how->next_wait, security_center_next_wait.count());
}

// A slow provider: a fetch that runs out of its wait is asked again while the clock lasts, so the
// product that comes after a few waits is still found; the end of the list may be slow as well.
// Only a clock that runs out first leaves the list not whole.
TEST(SecurityCenterTest, SlowFetchIsAskedAgainWhileTheClockLasts) {
    using std::chrono::milliseconds;
    struct row {
        const char* what;
        milliseconds object_delay;
        bool end_is_slow;
        milliseconds clock;
        bool whole;
        std::vector<std::wstring> names;
    };
    const milliseconds roomy = test_support::hang_bound(milliseconds(20000));
    const row rows[] = {
        {"each object after four waits", milliseconds(200), false, roomy, true, {L"Slow AV"}},
        {"every fetch after four waits", milliseconds(200), true, roomy, true, {L"Slow AV"}},
        {"the clock runs out first", roomy, false, milliseconds(300), false, {}},
    };
    for (const row& slow : rows) {
        SCOPED_TRACE(slow.what);
        const auto how = std::make_shared<fake_wbem::behaviour>();
        how->object_delay = slow.object_delay;
        how->end_is_slow = slow.end_is_slow;
        const auto services = fake_wbem::make_services(
            {{L"AntiVirusProduct", {fake_wbem::instance{{L"displayName", L"Slow AV"}}}}}, how);
        std::vector<std::wstring> names;
        EXPECT_EQ(for_each_wmi_instance(
                      services.Get(), L"AntiVirusProduct",
                      [&](IWbemClassObject* product) {
                          names.push_back(wmi_string_property(product, L"displayName").value_or(L"?"));
                      },
                      walk_clock(std::chrono::steady_clock::now() + slow.clock), milliseconds(50)),
                  slow.whole);
        EXPECT_EQ(names, slow.names);
        EXPECT_GE(how->fetches.load(), 2);
    }
}

// A provider that says a fetch ran out at once, before its wait, is asked at most once per wait,
// not over and over until the clock ends.
TEST(SecurityCenterTest, FetchThatRunsOutAtOnceIsNotAskedWithoutPause) {
    const auto how = std::make_shared<fake_wbem::behaviour>();
    how->kind = fake_wbem::misbehaviour::next_times_out_at_once;
    const auto services = fake_wbem::make_services({{L"AntiVirusProduct", {}}}, how);
    EXPECT_FALSE(for_each_wmi_instance(
        services.Get(), L"AntiVirusProduct", [](IWbemClassObject*) {},
        walk_clock(std::chrono::steady_clock::now() + std::chrono::milliseconds(500)), std::chrono::milliseconds(100)));
    EXPECT_LE(how->fetches.load(), 6);
}

// The newer namespace is asked first and holds the answer: when the older one then does not
// answer within the bound, the products are those of the newer one, and the walk left behind
// writes nothing when its answer comes late. Where the walk did not even reach the older
// namespace within the bound (a slow machine), it is made again with a longer one.
TEST(SecurityCenterTest, OlderNamespaceThatRunsOutIsLeftOut) {
    const fake_wbem::class_table newer{
        {L"AntiVirusProduct",
         {fake_wbem::instance{{L"displayName", L"Newer AV"}, {L"versionNumber", L"2.0"}, {L"companyName", L"N"}}}}};
    const fake_wbem::class_table older{{L"AntiVirusProduct", {fake_wbem::instance{{L"displayName", L"Older AV"}}}}};
    for (std::chrono::milliseconds bound(2000);; bound *= 4) {
        const auto hung = std::make_shared<fake_wbem::behaviour>();
        hung->kind = fake_wbem::misbehaviour::hang_next;
        const auto asked = std::make_shared<std::vector<std::wstring>>();
        test_support::temp_folder folder;
        const std::wstring path = folder.file(L"EmUpdateStats.txt");
        write_security_center(stats_report(path),
                              fake_wbem::watched(
                                  [asked, newer, older, hung](const wchar_t* wmi_namespace) {
                                      asked->emplace_back(wmi_namespace);
                                      return asked->size() == 1 ? fake_wbem::make_services(newer)
                                                                : fake_wbem::make_services(older, hung);
                                  },
                                  hung),
                              bound);
        const sections file = read_stats(path);
        if (!fake_wbem::reaches_hang(*hung)) {
            ASSERT_TRUE(hung->walk_ended.wait(10000));
            ASSERT_LT(bound, test_support::hang_bound(std::chrono::milliseconds(32000)))
                << "the walk never reached the older namespace";
            continue;
        }
        ASSERT_EQ(section_names(file), (std::vector<std::string>{"AV-1", "Main"}));
        EXPECT_EQ(*section(file, "AV-1"), (keys{{"Product", "Newer AV"}, {"Version", "2.0"}, {"Company", "N"}}));
        EXPECT_EQ(*section(file, "Main"), (keys{{"AV", "1"}, {"AS", "0"}, {"FW", "0"}}));
        hung->release.set();
        ASSERT_TRUE(hung->returned.wait(10000));
        ASSERT_TRUE(hung->walk_ended.wait(10000));
        EXPECT_EQ(asked->front(), L"\\\\.\\root\\SecurityCenter2");
        EXPECT_EQ(read_stats(path), file);
        return;
    }
}

// A Security Center that does not answer in time: its connection, an enumeration's start or a
// fetch hangs, or a fetch runs out of its wait. The products are not known: "Errors" says so, no
// count claims there are none, and the walk left behind writes nothing when its answer comes late.
TEST(SecurityCenterTest, WalkThatRunsOutLeavesTheProductsNotKnown) {
    using fake_wbem::misbehaviour;
    for (misbehaviour stuck : {misbehaviour::hang_connection, misbehaviour::hang_enumeration,
                               misbehaviour::hang_next, misbehaviour::next_times_out}) {
        SCOPED_TRACE(static_cast<int>(stuck));
        const auto how = std::make_shared<fake_wbem::behaviour>();
        how->kind = stuck;
        const fake_wbem::class_table classes{
            {L"AntiVirusProduct", {fake_wbem::instance{{L"displayName", L"Late AV"}}}}};
        test_support::temp_folder folder;
        const std::wstring path = folder.file(L"EmUpdateStats.txt");
        write_security_center(stats_report(path), fake_wbem::connect_to(classes, how), std::chrono::milliseconds(300));
        const sections file = read_stats(path);
        EXPECT_EQ(section_names(file), (std::vector<std::string>{"Errors"}));
        if (const keys* errors = section(file, "Errors")) {
            EXPECT_EQ(*errors, (keys{{"SecurityCenter", "1460"}}));
        }
        if (stuck == misbehaviour::next_times_out) {
            continue;  // the walk ended by itself, within its bound
        }
        if (fake_wbem::reaches_hang(*how)) {
            how->release.set();
            ASSERT_TRUE(how->returned.wait(10000));
        }
        ASSERT_TRUE(how->walk_ended.wait(10000));
        EXPECT_EQ(read_stats(path), file);
    }
}

} // namespace
} // namespace zel::support
