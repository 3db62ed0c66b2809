// settings_test_identity.cpp: see settings_test_identity.h.
#include "framework/settings/tests/settings_test_identity.h"

#include "framework/core/storage/process_storage.h"

#include <deque>
#include <mutex>
#include <vector>

#include <windows.h>

namespace zel::test_support {

std::int32_t own_product_brand() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<std::uint8_t> block(size);
    void* text = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductId", &text, &length)) {
        return 0;
    }
    // The text before the first '-' names the brand.
    const std::wstring id(static_cast<const wchar_t*>(text));
    const std::wstring brand = id.substr(0, id.find(L'-'));
    return brand == L"velmora" ? 1 : brand == L"ostrel" ? 2 : 0;
}

std::wstring test_company() {
    return L"CaseloomSettingsTest_" + std::to_wstring(GetCurrentProcessId());
}

welcome_screen_lock::welcome_screen_lock() : mutex_(CreateMutexW(nullptr, FALSE, L"CaseloomSettingsWelcomeScreen")) {
    // An abandoned mutex (a test process that died holding it) is ours all the same.
    WaitForSingleObject(mutex_, 60000);
}

welcome_screen_lock::~welcome_screen_lock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

void install_test_identity(const std::wstring& data_directory, const std::wstring& program_directory,
                           const std::wstring& company) {
    settings::SetProductIdentity({[] { return own_product_brand(); }, [data_directory] { return data_directory; },
                                  [program_directory] { return program_directory; },
                                  [company] { return company; }});
}

void publish_store_folders(const std::wstring& ini_store, const std::wstring& def_store) {
    // The entries hold pointers: every text published stays alive for the process.
    static std::mutex lock;
    static std::deque<std::wstring> texts;
    const std::lock_guard guard(lock);
    texts.push_back(ini_store);
    storage::set_value<const wchar_t*>("zel::settings::SettingsConfig::StorePathIni", texts.back().c_str());
    texts.push_back(def_store);
    storage::set_value<const wchar_t*>("zel::settings::SettingsConfig::StorePathDef", texts.back().c_str());
}

} // namespace zel::test_support
