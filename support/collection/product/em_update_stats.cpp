// em_update_stats.cpp: the update-statistics report (see em_update_stats.h).
#include <winsock2.h> // first: before <windows.h>

#include "support/collection/product/em_update_stats.h"

#include "support/collection/product/local_port_probe.h"
#include "support/collection/product/security_center.h"
#include "support/collection/product/stats_file.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/core/handles/socket_handles.h"
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/setup_info/setup_info.h"

#include <algorithm>
#include <vector>

#include <windows.h>

namespace zel::support {

namespace {

constexpr uint16_t product_ports[] = {27275, 18821, 7754};
// The "Version" text and the setup version share a buffer of 20 characters.
constexpr size_t version_text_limit = 19;
// The registry's "Version" is read as text whatever its type, at most this many bytes (a
// longer value is a read error, ERROR_MORE_DATA).
constexpr size_t version_value_limit = 520;

struct product_version {
    std::wstring text;
    DWORD setup = 0;
};

// The value's bytes as text, ending at its first NUL or at the bytes read, whichever comes
// first: a value that fills the whole buffer has no terminator of its own.
std::wstring text_of_bytes(const std::vector<uint8_t>& bytes) {
    const size_t characters = bytes.size() / sizeof(wchar_t);
    const auto* text = reinterpret_cast<const wchar_t*>(bytes.data());
    return std::wstring(text, std::find(text, text + characters, L'\0'));
}

product_version read_product_version(const stats_report& report, const std::wstring& subkey) {
    product_version version;
    registry::unique_key key;
    // An empty subkey would open HKEY_LOCAL_MACHINE itself.
    const LSTATUS opened =
        subkey.empty() ? ERROR_FILE_NOT_FOUND : key.open(HKEY_LOCAL_MACHINE, subkey.c_str(), KEY_READ | KEY_WOW64_32KEY);
    if (opened != ERROR_SUCCESS) {
        report.error(static_cast<uint32_t>(opened), L"RegistryBase");
        return version;
    }
    std::vector<uint8_t> bytes;
    DWORD type = REG_NONE;
    if (!registry::get_raw_value(key.get(), nullptr, L"Version", bytes, type)) {
        report.error(GetLastError(), L"Version");
    } else if (bytes.size() > version_value_limit) {
        report.error(ERROR_MORE_DATA, L"Version");
    } else {
        version.text = text_of_bytes(bytes);
    }
    if (!registry::get_dword_value(key.get(), nullptr, L"SetupVersion", version.setup)) {
        version.setup = 0;
        report.error(GetLastError(), L"SetupVersion");
    }
    return version;
}

void write_main(const stats_report& report, const SetupInfo& record, const product_version& version) {
    report.set(L"Main", L"GUID", record.installGuid);
    report.set_number(L"Main", L"Edition", static_cast<uint32_t>(record.edition));
    std::wstring text = version.text + L"." + std::to_wstring(version.setup);
    if (text.size() > version_text_limit) {
        text.resize(version_text_limit);
    }
    report.set(L"Main", L"Version", text);
}

} // namespace

uint32_t write_em_update_stats(const std::wstring& path) {
    em_stats_sources sources;
    try {
        sources.product_subkey = rigwell::GetProductRegistrySubkey(product::get_product_info().product_id);
    } catch (const exceptions::error&) {
        // Reported as a product key that cannot be opened.
    }
    return write_em_update_stats(path, sources);
}

uint32_t write_em_update_stats(const std::wstring& path, const em_stats_sources& sources) {
    SetupInfo record;
    const win::winsock_session winsock(MAKEWORD(2, 0), sources.startup != nullptr ? sources.startup : &WSAStartup);
    if (winsock.error() != 0) {
        return 0;
    }
    {
        const win::unique_handle emptied(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    const stats_report report(path);
    const product_version version = read_product_version(report, sources.product_subkey);
    try {
        record.load();
    } catch (const exceptions::error&) {
        // The record keeps what it could read.
    }
    write_main(report, record, version);
    for (const uint16_t port : product_ports) {
        const bool listening = probe_local_port(report, port);
        report.set(L"Ports", (L"Port-" + std::to_wstring(port)).c_str(), listening ? L"1" : L"0");
    }
    write_security_products(report);
    return 0;
}

} // namespace zel::support
