// product_subkeys.cpp: the product subkey table (see product_subkeys.h).
#include "framework/product/folders/product_subkeys.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/product/identity/product_info.h"

#include <map>
#include <mutex>

namespace zel::rigwell {

namespace {

// Turns a product id into a registry subkey by scanning a constant table and filling the matching
// row's format with its company and product words. The plain lookup builds the text afresh or
// throws; the cached one calls it on a miss and hands out references into a process-wide map. The
// company subkey does not use the table: it comes from the running product's record.
struct subkey_row {
    const wchar_t* product_id;
    const wchar_t* format;
    const wchar_t* company;
    const wchar_t* product;
};

// Both formats take exactly two wide strings, company first, because the lookup passes the same
// two arguments whichever format a row names.
constexpr const wchar_t* software = L"SOFTWARE\\%s\\%s";
constexpr const wchar_t* system_software = L"SYSTEM\\Software\\%s\\%s";

constexpr subkey_row subkeys[] = {
    {L"velmora-av", software, L"Velmora Software", L"Velmora"},
    {L"ostrel-av", software, L"Ostrel", L"Antivirus"},
    {L"velmora-vpn", software, L"Velmora Software", L"Tunnelo"},
    {L"ostrel-vpn", software, L"Ostrel", L"Passway"},
    {L"drovane-vpn", software, L"Drovane", L"NKW! Pro VPN"},
    {L"velmora-wt", software, L"Velmora Software", L"Wattlyn"},
    {L"ostrel-wt", software, L"Ostrel", L"Wattlyn"},
    {L"velmora-rx", software, L"Velmora Software", L"Revvix"},
    {L"ostrel-rx", software, L"Ostrel", L"Revvix"},
    {L"velmora-lw", software, L"Velmora Software", L"Leakwarden"},
    {L"ostrel-lw", software, L"Ostrel", L"Leakwarden"},
    {L"velmora-pt", software, L"Velmora Software", L"Patchory"},
    {L"ostrel-pt", software, L"Ostrel", L"Patchory"},
    {L"velmora-nimbrel", system_software, L"Velmora Software", L"Nimbrel"},
    {L"ostrel-nimbrel", system_software, L"Ostrel", L"Nimbrel"},
    {L"drovane-nimbrel", system_software, L"Drovane", L"Nimbrel"},
};

} // namespace

// For example, "velmora-nimbrel" gives SYSTEM\Software\Velmora Software\Nimbrel.
std::wstring product_registry_subkey(const std::wstring& product_id) {
    for (const subkey_row& row : subkeys) {
        if (product_id == row.product_id) {
            return support::format_wide(row.format, row.company, row.product);
        }
    }
    throw exceptions::fatal(192, format_to_utf8(L"Unable to determine registry subkey for product '%s'!",
                                                product_id.c_str()));
}

const std::wstring& GetProductRegistrySubkey(const std::wstring& product_id) {
    // One subkey per id, so a caller asking for another product never gets the first one's.
    static std::mutex lock;
    // Map nodes do not move on insertion and nothing is erased, so a returned reference stays
    // valid after the lock is released.
    static std::map<std::wstring, const std::wstring> known;
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(product_id);
    if (found != known.end()) {
        return found->second;
    }
    // The lookup runs before emplace, so an unknown id throws without leaving an entry behind.
    return known.emplace(product_id, product_registry_subkey(product_id)).first->second;
}

const std::wstring& GetCompanyRegistrySubkey() {
    static const std::wstring subkey = L"SOFTWARE\\" + product::get_product_info().company;
    return subkey;
}

} // namespace zel::rigwell
