// settings_test_identity.cpp: see settings_test_identity.h.
#include "framework/settings/tests/settings_test_identity.h"

#include "framework/core/storage/process_storage.h"
#include "framework/product/identity/product_info.h"
#include "testing/hang_bound.h"

#include <deque>
#include <mutex>

#include <windows.h>

namespace zel::test_support {

// Sets up the process-wide state that settings tests depend on: the product identity answers and
// the store folders in process storage. The company name carries the process id, and a named mutex
// covers the one value that processes share. A test installs the identity and publishes its
// folders before it builds a settings context.
std::int32_t own_product_brand() {
    return product::get_product_info().brand;
}

std::wstring test_company() {
    return L"CaseloomSettingsTest_" + std::to_wstring(GetCurrentProcessId());
}

welcome_screen_lock::welcome_screen_lock() : mutex_(CreateMutexW(nullptr, FALSE, L"CaseloomSettingsWelcomeScreen")) {
    // An abandoned mutex (a test process that died holding it) is ours all the same.
    WaitForSingleObject(mutex_, hang_bound_ms(20000));
}

welcome_screen_lock::~welcome_screen_lock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

void install_test_identity(const std::wstring& data_directory, const std::wstring& program_directory,
                           const std::wstring& company) {
    // Each lambda keeps its own copy of the text, so the caller's strings may go once this
    // returns.
    settings::SetProductIdentity({[data_directory] { return data_directory; },
                                  [program_directory] { return program_directory; },
                                  [company] { return company; }});
}

void publish_store_folders(const std::wstring& ini_store, const std::wstring& def_store) {
    // The entries hold pointers: every text published stays alive for the process.
    static std::mutex lock;
    // A deque leaves its existing elements in place on push_back. A vector could move them, and a
    // short string's c_str() pointer, already published, would then dangle.
    static std::deque<std::wstring> texts;
    const std::lock_guard guard(lock);
    texts.push_back(ini_store);
    storage::set_value<const wchar_t*>("zel::settings::SettingsConfig::StorePathIni", texts.back().c_str());
    texts.push_back(def_store);
    storage::set_value<const wchar_t*>("zel::settings::SettingsConfig::StorePathDef", texts.back().c_str());
}

} // namespace zel::test_support
