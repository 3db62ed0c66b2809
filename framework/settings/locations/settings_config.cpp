// settings_config.cpp: reading the published settings configuration (see settings_config.h).
#include "framework/settings/locations/settings_config.h"

#include "framework/core/storage/process_storage.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/string_split.h"

#include <cstring>
#include <memory>

#include <windows.h>

namespace zel::settings {

namespace {

// Reads entries from the process storage under a lock that is itself published there, so that
// modules of one process come to share it. Constructing a SettingsConfig calls Lock, which finds
// the published lock or makes it. The two Read methods then hold that lock while they copy the
// entries' texts and, for the plug-in functions, parse them into addresses. The object is a
// snapshot: its members are filled again only by the next Read call.
constexpr const char* lock_entry = "zel::settings::SettingsConfig::Lock";
constexpr const char* ini_entry = "zel::settings::SettingsConfig::StorePathIni";
constexpr const char* def_entry = "zel::settings::SettingsConfig::StorePathDef";

std::wstring read_text(const char* name) {
    const wchar_t* text = storage::get_value<const wchar_t*>(name);
    return text != nullptr ? std::wstring(text) : std::wstring();
}

threading::critical_section* publish_lock() {
    if (auto* published = storage::get_value<threading::critical_section*>(lock_entry)) {
        return published;
    }
    auto made = std::make_unique<threading::critical_section>();
    storage::process_storage& block = storage::get_process_storage();
    const sync::critical_section_lock guard(&block.lock);
    // Looked up again under the storage's own lock: another module may have published since the
    // first look, and two different locks would not keep their users apart.
    if (auto* published = storage::get_value<threading::critical_section*>(lock_entry)) {
        return published;  // another module was first; ours goes
    }
    storage::set_value<threading::critical_section*>(lock_entry, made.get());
    // Ownership ends here and nothing in this class frees the lock, since other modules may hold
    // the pointer.
    return made.release();
}

// The entry name followed by "_" and the bytes of this module's load address up to the first zero.
std::string module_entry_name(const char* base) {
    std::string name = std::string(base) + "_";
    HMODULE module = nullptr;
    // The address of this very function picks the module holding this code. No reference is added,
    // so there is no handle to give back.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&module_entry_name), &module);
    const auto address = reinterpret_cast<std::uintptr_t>(module);
    char bytes[sizeof(address)];
    std::memcpy(bytes, &address, sizeof(address));
    // On little-endian x86 a base of 0x10000000 lies in memory as 00 00 00 10, so the first byte
    // already ends the loop and the name ends in "_".
    for (const char byte : bytes) {
        if (byte == 0) {
            break;
        }
        name += byte;
    }
    return name;
}

std::uintptr_t last_of(const std::vector<std::uintptr_t>& list) {
    return list.empty() ? 0 : list.back();
}

} // namespace

SettingsConfig::SettingsConfig() {
    Lock();
}

threading::critical_section& SettingsConfig::Lock() {
    static threading::critical_section* const lock = publish_lock();
    return *lock;
}

void SettingsConfig::ReadStorePaths() {
    const sync::critical_section_lock guard(Lock());
    StorePathIni = read_text(ini_entry);
    StorePathDef = read_text(def_entry);
}

void SettingsConfig::ReadPluginFunctions() {
    const sync::critical_section_lock guard(Lock());
    LoadFunctions = ParseAddressList(read_text(LoadFunctionsEntryName().c_str()));
    UnloadFunctions = ParseAddressList(read_text(UnloadFunctionsEntryName().c_str()));
    CurrentLoadFunction = last_of(LoadFunctions);
    CurrentUnloadFunction = last_of(UnloadFunctions);
}

std::string SettingsConfig::LoadFunctionsEntryName() {
    return module_entry_name("zel::settings::SettingsConfig::ProductPluginLibLoadFn");
}

std::string SettingsConfig::UnloadFunctionsEntryName() {
    return module_entry_name("zel::settings::SettingsConfig::ProductPluginLibUnload");
}

std::vector<std::uintptr_t> SettingsConfig::ParseAddressList(const std::wstring& text) {
    std::vector<std::uintptr_t> addresses;
    for (const std::wstring& item : strings::split_to_vector(text, L";", false, false)) {
        const std::vector<std::uint8_t> bytes = strings::hex_to_bytes(item);
        // In a 32-bit build "00104000" is the bytes 00 10 40 00 and gives 0x00401000, while "0010"
        // has two bytes and is passed over.
        if (bytes.size() == sizeof(std::uintptr_t)) {
            std::uintptr_t address = 0;
            std::memcpy(&address, bytes.data(), sizeof(address));
            addresses.push_back(address);
        }
    }
    return addresses;
}

} // namespace zel::settings
