// services_test.cpp: the service listing against the Service Control Manager's own registry keys.
#include "framework/core/system/services.h"

#include "framework/core/exceptions/exceptions.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/tests/reg_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace {

// Every service type the manager knows, as the collection engine asks for them.
constexpr DWORD all_service_types = 0x3FF;
constexpr const wchar_t* services_key = L"System\\CurrentControlSet\\Services";
constexpr const wchar_t* stub_name = L"CaseloomStubSvc";
constexpr const wchar_t* oversized_name = L"CaseloomOversizedSvc";

std::wstring service_key(const std::wstring& name) {
    return std::wstring(services_key) + L"\\" + name;
}

std::wstring expanded(const std::wstring& text) {
    std::wstring buffer(32768, L'\0');
    buffer.resize(ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer.empty() ? buffer : buffer.substr(0, buffer.size() - 1);
}

// The names of the registered services: keys below Services that carry a service type.
std::set<std::wstring> registered_service_names() {
    zel::registry::unique_key services;
    EXPECT_EQ(services.open(HKEY_LOCAL_MACHINE, services_key, KEY_ENUMERATE_SUB_KEYS), ERROR_SUCCESS);
    std::set<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0; RegEnumKeyW(services.get(), index, name, 256) == ERROR_SUCCESS; ++index) {
        DWORD type = 0;
        if (zel::registry::get_dword_value(HKEY_LOCAL_MACHINE, service_key(name).c_str(), L"Type", type)) {
            names.insert(name);
        }
    }
    return names;
}

std::map<std::wstring, zel::sys::service_info> by_name(const std::vector<zel::sys::service_info>& services) {
    std::map<std::wstring, zel::sys::service_info> map;
    for (const auto& service : services) {
        map.emplace(service.name, service);
    }
    return map;
}

// Two services registered with sc.exe for the whole suite: a stopped on-demand stub and one
// whose configuration is larger than the listing reads.
class services_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        remove_test_services();
        const std::wstring stub_options = L" binPath= \"C:\\windows\\system32\\caseloom_stub.exe --quiet\""
                                          L" start= demand DisplayName= \"Caseloom stub\"";
        const std::wstring oversized_options = L" binPath= \"C:\\" + std::wstring(4200, L'x') + L".exe\" start= demand";
        EXPECT_EQ(zel::test_support::run_sc(L"create " + std::wstring(stub_name) + stub_options), 0u);
        EXPECT_EQ(zel::test_support::run_sc(L"create " + std::wstring(oversized_name) + oversized_options), 0u);
    }
    static void TearDownTestSuite() { remove_test_services(); }

    static void remove_test_services() {
        zel::test_support::run_sc(std::wstring(L"delete ") + stub_name);
        zel::test_support::run_sc(std::wstring(L"delete ") + oversized_name);
    }
};

TEST_F(services_test, stub_service_matches_its_registry_key) {
    const auto services = by_name(zel::sys::enumerate_services(SERVICE_WIN32));
    ASSERT_EQ(services.count(stub_name), 1u);
    const zel::sys::service_info& stub = services.at(stub_name);

    DWORD type = 0;
    DWORD start = 0;
    std::wstring image_path;
    ASSERT_TRUE(zel::registry::get_dword_value(HKEY_LOCAL_MACHINE, service_key(stub_name).c_str(), L"Type", type));
    ASSERT_TRUE(zel::registry::get_dword_value(HKEY_LOCAL_MACHINE, service_key(stub_name).c_str(), L"Start", start));
    ASSERT_TRUE(
        zel::registry::get_string_value(HKEY_LOCAL_MACHINE, service_key(stub_name).c_str(), L"ImagePath", image_path));

    EXPECT_EQ(stub.display_name, L"Caseloom stub");
    EXPECT_EQ(stub.status.dwServiceType, type);
    EXPECT_EQ(type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(stub.status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    ASSERT_TRUE(stub.configuration_valid);
    EXPECT_EQ(stub.start_type, start);
    EXPECT_EQ(start, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(expanded(stub.binary_path), image_path);
    EXPECT_EQ(image_path, L"C:\\windows\\system32\\caseloom_stub.exe --quiet");
    EXPECT_EQ(stub.process_status.dwServiceType, type);
    EXPECT_EQ(stub.process_status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stub.process_status.dwProcessId, 0u);

    EXPECT_EQ(by_name(zel::sys::enumerate_services(SERVICE_DRIVER)).count(stub_name), 0u);
}

TEST_F(services_test, every_registered_service_is_listed_with_its_configuration) {
    const auto all = by_name(zel::sys::enumerate_services(all_service_types));
    const std::set<std::wstring> registered = registered_service_names();
    ASSERT_FALSE(registered.empty());
    for (const std::wstring& name : registered) {
        SCOPED_TRACE(zel::to_narrow(name));
        ASSERT_EQ(all.count(name), 1u);
        const zel::sys::service_info& service = all.at(name);
        DWORD type = 0;
        DWORD start = 0;
        ASSERT_TRUE(zel::registry::get_dword_value(HKEY_LOCAL_MACHINE, service_key(name).c_str(), L"Type", type));
        EXPECT_EQ(service.status.dwServiceType, type);
        if (name == oversized_name) {
            continue; // its configuration does not fit (below)
        }
        ASSERT_TRUE(service.configuration_valid);
        if (zel::registry::get_dword_value(HKEY_LOCAL_MACHINE, service_key(name).c_str(), L"Start", start)) {
            EXPECT_EQ(service.start_type, start);
        }
        std::wstring image_path;
        if (zel::registry::get_string_value(HKEY_LOCAL_MACHINE, service_key(name).c_str(), L"ImagePath", image_path)) {
            EXPECT_EQ(expanded(service.binary_path), image_path);
        }
    }
}

TEST_F(services_test, type_masks_split_the_full_listing) {
    const std::vector<zel::sys::service_info> all = zel::sys::enumerate_services(all_service_types);
    struct row {
        DWORD mask;
    };
    const row rows[] = {{SERVICE_WIN32}, {SERVICE_DRIVER}, {SERVICE_ADAPTER}};
    std::size_t listed = 0;
    for (const row& r : rows) {
        std::vector<std::wstring> expected;
        for (const auto& service : all) {
            if ((service.status.dwServiceType & r.mask) != 0) {
                expected.push_back(service.name);
            }
        }
        std::vector<std::wstring> names;
        for (const auto& service : zel::sys::enumerate_services(r.mask)) {
            names.push_back(service.name);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected) << std::hex << r.mask;
        listed += names.size();
    }
    // Every service is a Win32 service or a driver; a mask that matches nothing lists nothing.
    EXPECT_EQ(listed, all.size());
    EXPECT_TRUE(zel::sys::enumerate_services(SERVICE_ADAPTER).empty());
}

TEST_F(services_test, oversized_configuration_is_listed_without_it) {
    const auto services = by_name(zel::sys::enumerate_services(SERVICE_WIN32));
    ASSERT_EQ(services.count(oversized_name), 1u);
    const zel::sys::service_info& oversized = services.at(oversized_name);
    EXPECT_FALSE(oversized.configuration_valid);
    EXPECT_TRUE(oversized.binary_path.empty());
    EXPECT_EQ(oversized.process_status.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(oversized.process_status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
}

// A walk that failed with ERROR_INVALID_HANDLE (Wine's answer while another thread uses the
// manager) is done again; any other failure, or one that stays, ends it with that error.
TEST(service_walk, fails_on_an_invalid_handle_are_tried_again) {
    struct row {
        const char* name;
        std::vector<DWORD> failures;  // one per failed walk, before the walk that succeeds
        std::optional<DWORD> error;   // the walk's error, or none: the entry is listed
        int walks;
    };
    const row rows[] = {
        {"at once", {}, std::nullopt, 1},
        {"after one invalid handle", {ERROR_INVALID_HANDLE}, std::nullopt, 2},
        {"after two", {ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE}, std::nullopt, 3},
        {"invalid throughout", {ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE}, ERROR_INVALID_HANDLE,
         3},
        {"access denied", {ERROR_ACCESS_DENIED}, ERROR_ACCESS_DENIED, 1},
    };
    for (const row& r : rows) {
        int walks = 0;
        const auto walk_once = [&] {
            if (walks++ < static_cast<int>(r.failures.size())) {
                throw zel::exceptions::error(static_cast<int32_t>(r.failures[walks - 1]), "Unable to enumerate system services!");
            }
            zel::sys::detail::service_walk walk;
            walk.entries.push_back({L"Dhcp", L"DHCP Client", {SERVICE_WIN32_SHARE_PROCESS, SERVICE_RUNNING}});
            return walk;
        };
        try {
            const zel::sys::detail::service_walk walk = zel::sys::detail::walk_with_attempts(walk_once, 0);
            EXPECT_FALSE(r.error) << r.name;
            ASSERT_EQ(walk.entries.size(), 1u) << r.name;
            EXPECT_EQ(walk.entries[0].name, L"Dhcp") << r.name;
        } catch (const zel::exceptions::error& e) {
            EXPECT_EQ(std::optional<DWORD>(static_cast<DWORD>(e.code())), r.error) << r.name;
        }
        EXPECT_EQ(walks, r.walks) << r.name;
    }
}

// A walk that is no longer wanted (its listing was given up) ends at the visitor's answer, so the
// next walk of the process does not wait for the rest of it.
TEST(service_walk, a_walk_ends_where_its_visitor_says) {
    int visits = 0;
    zel::sys::for_each_service(SERVICE_WIN32, [&visits](SC_HANDLE, const ENUM_SERVICE_STATUSW&) {
        ++visits;
        return false;
    });
    EXPECT_EQ(visits, 1);
    std::vector<zel::sys::service_info> taken;
    zel::sys::enumerate_services(SERVICE_WIN32, [&taken](zel::sys::service_info&& service) {
        taken.push_back(std::move(service));
        return taken.size() < 2;
    });
    EXPECT_EQ(taken.size(), 2u);
}

// The service and driver reports list at the same time on two threads. Under Wine one thread's
// manager calls failed with ERROR_INVALID_HANDLE now and then while the other opened or closed
// its handles (about one walk in forty when both walk without pause).
TEST(service_walk, concurrent_walks_all_succeed) {
    constexpr int walks_per_thread = 60;
    const auto walk_repeatedly = [](DWORD type_mask, std::string& failure) {
        for (int walk = 0; walk < walks_per_thread && failure.empty(); ++walk) {
            try {
                zel::sys::for_each_service(type_mask, [](SC_HANDLE, const ENUM_SERVICE_STATUSW&) { return true; });
            } catch (const zel::exceptions::error& e) {
                failure = std::string(e.what()) + " code " + std::to_string(e.code()) + " in walk " + std::to_string(walk);
            }
        }
    };
    // Two threads of each kind, so walks overlap often.
    const DWORD masks[] = {SERVICE_WIN32, SERVICE_DRIVER, SERVICE_WIN32, SERVICE_DRIVER};
    std::string failures[std::size(masks)];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(masks); ++i) {
        threads.emplace_back(walk_repeatedly, masks[i], std::ref(failures[i]));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
}

} // namespace
