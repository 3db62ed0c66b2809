// devices_test.cpp: the device listing against the devices' own registry keys.
#include "framework/core/system/devices.h"

#include "framework/core/registry/registry.h"
#include "framework/core/text/string_conversion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Enumerates the present devices and uses each instance id as a path below the Enum key, so the
// registry is a second source for every field compared. The two helpers start from an empty result
// and return whatever the registry read leaves in it, without reporting a failed read.
std::wstring registry_text(const std::wstring& key, const wchar_t* name) {
    std::wstring value;
    zel::registry::get_string_value(HKEY_LOCAL_MACHINE, key.c_str(), name, value);
    return value;
}

std::vector<std::wstring> registry_strings(const std::wstring& key, const wchar_t* name) {
    std::vector<std::wstring> strings;
    zel::registry::get_multi_string_value(HKEY_LOCAL_MACHINE, key.c_str(), name, strings);
    return strings;
}

TEST(devices, every_present_device_matches_its_enum_key) {
    const std::list<zel::sys::device_info> devices = zel::sys::enumerate_devices();
    ASSERT_FALSE(devices.empty());
    std::set<std::wstring> instance_ids;
    int with_several_hardware_ids = 0;
    for (const zel::sys::device_info& device : devices) {
        SCOPED_TRACE(zel::to_narrow(device.instance_id));
        ASSERT_FALSE(device.instance_id.empty());
        // insert reports false for an id already in the set, so a device listed twice fails here.
        EXPECT_TRUE(instance_ids.insert(device.instance_id).second);
        const std::wstring key = L"System\\CurrentControlSet\\Enum\\" + device.instance_id;
        // Guards the comparisons below: under a wrong key, empty registry texts could match empty
        // device fields.
        ASSERT_TRUE(zel::registry::value_exists(HKEY_LOCAL_MACHINE, key.c_str(), nullptr));
        EXPECT_EQ(device.service, registry_text(key, L"Service"));
        EXPECT_EQ(device.friendly_name, registry_text(key, L"FriendlyName"));
        EXPECT_EQ(device.description, registry_text(key, L"DeviceDesc"));
        EXPECT_EQ(device.device_class, registry_text(key, L"Class"));
        // Only the first of several hardware ids.
        const std::vector<std::wstring> hardware_ids = registry_strings(key, L"HardwareID");
        // A device may have no hardware id, and front() must not be called on an empty vector.
        EXPECT_EQ(device.hardware_id, hardware_ids.empty() ? L"" : hardware_ids.front());
        with_several_hardware_ids += hardware_ids.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(with_several_hardware_ids, 0) << "no device exercises the first-of-several rule";
}

} // namespace
