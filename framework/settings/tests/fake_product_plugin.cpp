// fake_product_plugin.cpp: see fake_product_plugin.h.
#include "framework/settings/tests/fake_product_plugin.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/storage/process_storage.h"
#include "framework/core/text/hex_text.h"
#include "framework/settings/locations/settings_config.h"

#include <cstdint>
#include <string>

namespace zel::test_support {

namespace {

// Supplies a product plug-in whose load and unload functions are published as address texts in
// process storage. Once called, the load function hands over a factory for marshalling clients,
// and these answer with fixed values or throw. Counters and switches live in one state object
// shared by the whole process, so publishing resets them before a test begins.
class fake_client final : public settings::IMarshallingClient {
public:
    // Counts in removes and, through answer(), in client_calls as well, even when the call then
    // fails.
    std::uint32_t Remove(const settings::PhysicalPropertyPath&) override {
        ++fake_plugin().removes;
        return answer();
    }
    std::uint32_t Reserved(const settings::PhysicalPropertyPath&) override { return answer(); }
    std::uint32_t ReadString(const settings::PhysicalPropertyPath&, std::wstring& value) override {
        // Answering comes first, so a simulated transport failure throws before value is touched.
        const std::uint32_t result = answer();
        value = fake_client_text;
        return result;
    }
    std::uint32_t ReadInt64(const settings::PhysicalPropertyPath&, std::int64_t& value) override {
        const std::uint32_t result = answer();
        value = fake_client_number;
        return result;
    }
    std::uint32_t ReadInt32(const settings::PhysicalPropertyPath&, std::int32_t& value) override {
        const std::uint32_t result = answer();
        value = fake_client_number;
        return result;
    }
    std::uint32_t WriteString(const settings::PhysicalPropertyPath&, const std::wstring&) override { return answer(); }
    std::uint32_t WriteInt64(const settings::PhysicalPropertyPath&, std::int64_t) override { return answer(); }
    std::uint32_t WriteInt32(const settings::PhysicalPropertyPath&, std::int32_t) override { return answer(); }

private:
    static std::uint32_t answer() {
        // Counted before the failure check, so failed calls show up in client_calls too.
        ++fake_plugin().client_calls;
        if (fake_plugin().transport_fails) {
            throw exceptions::error(1726, "the service cannot be reached");
        }
        return 0;
    }
};

// Each call makes a new client owned by the caller; the counts survive it because they are not
// kept in the client.
void make_client(std::unique_ptr<settings::IMarshallingClient>* result) {
    *result = std::make_unique<fake_client>();
}

void load(settings::ProductPluginTable* table) {
    ++fake_plugin().loads;
    // With offer_client off the table is left as it came. Publishing turns the switch on again, so
    // a test has to clear it after publishing and before the load.
    if (fake_plugin().offer_client) {
        table->client_factory = make_client;
    }
}

void unload() {
    ++fake_plugin().unloads;
}

// The address list text of one function: its address's bytes in memory order, in hexadecimal.
std::wstring address_text(std::uintptr_t address) {
    // In little-endian memory order the 32-bit address 0x00401000 reads 00104000, not 00401000.
    const std::string hex = bytes_to_hex(&address, sizeof(address));
    return std::wstring(hex.begin(), hex.end());
}

void publish(const std::wstring& load_list, const std::wstring& unload_list) {
    // Process storage is given bare pointers, so the texts must outlive this call; locals would
    // leave the entries dangling.
    static std::wstring load_text;
    static std::wstring unload_text;
    // Assigning the texts can free the characters that the old entries point to, so both
    // assignments and both new entries belong in one locked section.
    const sync::critical_section_lock guard(settings::SettingsConfig::Lock());
    load_text = load_list;
    unload_text = unload_list;
    storage::set_value<const wchar_t*>(settings::SettingsConfig::LoadFunctionsEntryName().c_str(), load_text.c_str());
    storage::set_value<const wchar_t*>(settings::SettingsConfig::UnloadFunctionsEntryName().c_str(),
                                       unload_text.c_str());
}

} // namespace

fake_plugin_state& fake_plugin() {
    static fake_plugin_state state;
    return state;
}

void publish_fake_plugin() {
    // The reset precedes publishing, so a load that follows is counted from zero.
    fake_plugin().loads = 0;
    fake_plugin().unloads = 0;
    fake_plugin().client_calls = 0;
    fake_plugin().removes = 0;
    fake_plugin().transport_fails = false;
    fake_plugin().offer_client = true;
    publish(address_text(reinterpret_cast<std::uintptr_t>(&load)),
            address_text(reinterpret_cast<std::uintptr_t>(&unload)));
}

// Leaves the counters and switches alone, so they can still be checked afterwards.
void withdraw_fake_plugin() {
    publish(L"", L"");
}

} // namespace zel::test_support
