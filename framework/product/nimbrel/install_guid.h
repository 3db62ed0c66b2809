// install_guid.h: the installation GUID of a framework product, and the INI write behind it.
//
// The GUID lives as "install_guid" in the product's section of its nimbrel.ini. When the file
// was read and the key is missing (a missing file counts as one without the key), a new one is
// made and stored, but only while the key is still empty under the writer's lock: a GUID
// another writer stored meanwhile is kept and returned. A file that exists but cannot be read
// (locked past the reader's retries, no access) throws zel::exceptions::error with the read's
// code: the product's own GUID may be in it. The GUID made for a product id is remembered for
// the process, so every caller (the application's record and the jobs' copies) gets the same
// one even while the file cannot be written; each later call tries to store it again. A GUID the
// file does not take goes to the keeper the application installs (its own settings), and the
// next run takes the one kept there instead of making another, so that the product keeps one
// GUID (its packages one number, its events one client) while its file stays closed to the tool.
//
//   std::wstring guid = zel::nimbrel::get_install_GUID(L"ostrel-av");   // 36 lower-case characters
#pragma once
#include <functional>
#include <string>

namespace zel::nimbrel {

// The installation GUID of the product; never empty (throws instead).
std::wstring get_install_GUID(const std::wstring& product_id);

// Where a GUID that the product's file did not take is kept for later runs. Either function may
// be missing.
struct unstored_guid_keeper {
    // The GUID an earlier run kept for the product, or empty.
    std::wstring (*kept)(const std::wstring& product_id) noexcept = nullptr;
    // Keeps the GUID this process uses for the product, which its file (path) did not take: the
    // last write's code says why.
    void (*keep)(const std::wstring& product_id, const std::wstring& guid, const std::wstring& path,
                 unsigned long code) noexcept = nullptr;
};
void set_unstored_guid_keeper(const unstored_guid_keeper& keeper) noexcept;

// Stores one value with zel::ini::write_string, up to three attempts 50 ms apart, each logged
// (tag "nimbrel_frwk"); false after the third failure.
bool ini_SetString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                   const std::wstring& value);

namespace detail {

// What ini_SetString does between two attempts; tests replace it.
using pause_function = std::function<void(unsigned milliseconds)>;
bool ini_set_string(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value, const pause_function& pause);

} // namespace detail

} // namespace zel::nimbrel
