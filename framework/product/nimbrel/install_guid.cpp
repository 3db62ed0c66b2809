// install_guid.cpp: reading, making and storing the installation GUID (see install_guid.h).
#include "framework/product/nimbrel/install_guid.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/ini/ini_file.h"
#include "framework/core/ini/ini_foreign.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/log/log_client.h"
#include "framework/core/log/log_printf.h"
#include "framework/hashing/random/random.h"
#include "framework/product/nimbrel/nimbrel_files.h"

#include <atomic>
#include <map>
#include <mutex>

#include <windows.h>

namespace zel::nimbrel {

namespace {

constexpr auto tag = log::make_tag("nimbrel_frwk");
constexpr int set_string_attempts = 3;
constexpr unsigned set_string_pause_ms = 50;
constexpr const wchar_t* install_guid_key = L"install_guid";

std::atomic<decltype(unstored_guid_keeper::kept)> kept_guid{nullptr};
std::atomic<decltype(unstored_guid_keeper::keep)> keep_guid{nullptr};

// The GUID made for each product id in this process: the one kept for it by an earlier run whose
// file did not take it either, else a new one. Never destroyed, nor its lock: a job still running
// at process exit may ask late.
std::wstring remembered_guid(const std::wstring& product_id, bool& made_now, bool& kept_before) {
    static std::mutex* const lock = new std::mutex();
    static auto* const made = new std::map<std::wstring, std::wstring>();
    const std::lock_guard<std::mutex> guard(*lock);
    auto found = made->find(product_id);
    made_now = found == made->end();
    kept_before = false;
    if (made_now) {
        const auto kept = kept_guid.load();
        std::wstring guid = kept ? kept(product_id) : std::wstring();
        kept_before = !guid.empty();
        found = made->emplace(product_id, kept_before ? std::move(guid) : crypto::new_guid_text()).first;
    }
    return found->second;
}

// Up to three attempts of `write`, each logged as one attempt of ini_SetString with the
// value's path, section, key and value; ERROR_SUCCESS, or the last attempt's code after the third
// failure, or at once when the door into other programs' files refused the file (a link), which
// no pause changes.
DWORD write_with_attempts(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                          const std::wstring& value, const std::function<bool()>& write,
                          const detail::pause_function& pause) {
    DWORD failure = ERROR_WRITE_FAULT;
    for (int attempt = 0; attempt < set_string_attempts; ++attempt) {
        const bool stored = write();
        const DWORD last_error = GetLastError();
        log::log_printf_at(log::get_default_logger().get(), stored ? log::level::debug : log::level::warning, tag,
                           L"ini_SetString '%s', '%s', '%s, '%s', returned '%d-%d'", path.c_str(), section.c_str(),
                           key.c_str(), value.c_str(), stored ? 1 : 0, static_cast<int>(last_error));
        if (stored) {
            return ERROR_SUCCESS;
        }
        if (last_error != ERROR_SUCCESS) {
            failure = last_error;
        }
        if (files::is_refusal(last_error)) {
            break; // the door left the file alone: it will again
        }
        pause(set_string_pause_ms);
    }
    log::log_printf(log::get_default_logger().get(), log::level::error, tag, "%s", "ini_SetString FAILED!");
    return failure;
}

void sleep_between_attempts(unsigned milliseconds) {
    Sleep(milliseconds);
}

// "install_guid" of the product's section; empty when the file or the key is missing. A file
// that is there but cannot be read (held locked past the reader's retries, no access) is an
// error: the product's GUID may be in it, and a new one must never replace it.
std::wstring read_install_guid(const std::wstring& path, const std::wstring& product_id) {
    ini::ini_file tree;
    if (!ini::read_foreign_ini(path, get_product_nimbrel_data_dir(product_id), tree)) {
        const DWORD code = GetLastError();
        // A file the door leaves alone (a link, or one lying outside the product's folder) holds no
        // GUID of the product's: a new one is made, and the door refuses to store it there too.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || files::is_refusal(code)) {
            return {};
        }
        throw exceptions::error(static_cast<int32_t>(code), L"get_install_GUID - cannot read " + path);
    }
    return tree.root().find_section(product_id).get_string(install_guid_key, L"");
}

} // namespace

namespace detail {

bool ini_set_string(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                    const std::wstring& value, const pause_function& pause) {
    return write_with_attempts(
               path, section, key, value, [&] { return ini::write_string(path, section, key, value); }, pause) ==
           ERROR_SUCCESS;
}

} // namespace detail

bool ini_SetString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                   const std::wstring& value) {
    return detail::ini_set_string(path, section, key, value, &sleep_between_attempts);
}

std::wstring get_install_GUID(const std::wstring& product_id) {
    const std::wstring path = get_product_nimbrel_ini_path(product_id);
    std::wstring guid = read_install_guid(path, product_id);
    if (!guid.empty()) {
        return guid;
    }
    const DWORD read_error = GetLastError();
    bool made_now = false;
    bool kept_before = false;
    guid = remembered_guid(product_id, made_now, kept_before);
    if (made_now) {
        log::log_printf(log::get_default_logger().get(), log::level::warning, tag,
                        kept_before ? "get_install_GUID - there isn't install_guid in INI(%d). Took the one kept "
                                      "by an earlier run '%ls'"
                                    : "get_install_GUID - there isn't install_guid in INI(%d). Generated a new one '%ls'",
                        static_cast<int>(read_error), guid.c_str());
    }
    // Stored only while the key is still empty: another writer may have stored the product's
    // GUID since it was read, and that one is kept and returned.
    std::wstring held;
    const auto store = [&] {
        return ini::write_foreign_string_if_empty(path, get_product_nimbrel_data_dir(product_id), product_id,
                                                  install_guid_key, guid, held);
    };
    if (const DWORD failure = write_with_attempts(path, product_id, install_guid_key, guid, store, &sleep_between_attempts);
        failure != ERROR_SUCCESS) {
        log::log_printf(log::get_default_logger().get(), log::level::error, tag, "%s",
                        "get_install_GUID - set install_guid FAILED!");
        if (const auto keep = keep_guid.load()) {
            keep(product_id, guid, path, failure);
        }
        return guid;
    }
    return held;
}

void set_unstored_guid_keeper(const unstored_guid_keeper& keeper) noexcept {
    kept_guid.store(keeper.kept);
    keep_guid.store(keeper.keep);
}

} // namespace zel::nimbrel
