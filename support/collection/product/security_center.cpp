// security_center.cpp: the Security Center products (see security_center.h).
#include "support/collection/product/security_center.h"

#include "support/collection/log/support_log.h"
#include "support/collection/script/script_environment.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/version_resource.h"
#include "framework/core/text/nocase.h"

#include <cwchar>
#include <vector>

#include <windows.h>

namespace zel::support {

namespace {

// Collects name, version and company of other security products over WMI and writes them to the
// statistics report. Each namespace is walked class by class, and gaps in what WMI says are filled
// from the product's program file. The collecting functions fill a list and never touch the
// report; sections and counts are written from that list once the walk has come back with a known
// result.
constexpr size_t product_text_limit = 100;

struct product_kind {
    const wchar_t* prefix;
    const wchar_t* class_name;
};
// An index into this table is what found_product::kind holds, and it also selects the counter in
// write_security_center. A fourth kind would need the counter arrays and the loop in write_counts
// to grow with it.
constexpr product_kind product_kinds[] = {
    {L"AV", L"AntiVirusProduct"},
    {L"AS", L"AntiSpywareProduct"},
    {L"FW", L"FirewallProduct"},
};

// Products that are not "other" products.
constexpr const wchar_t* skipped_products[] = {L"Velmora", L"Windows Defender"};

// Holds its own strings rather than WMI objects, so an entry stays valid after the connection it
// came from is released.
struct found_product {
    size_t kind;
    std::wstring name;
    std::wstring version;
    std::wstring company;
};

// Compares only as many leading characters as the skipped word has, ignoring case: "velmora Total"
// is skipped, "My Velmora" is not. A product without a display name arrives here as an empty text
// and is skipped too.
bool is_skipped_product(const std::wstring& name) {
    if (name.empty()) {
        return true;
    }
    for (const wchar_t* word : skipped_products) {
        const int length = static_cast<int>(std::wcslen(word));
        if (nocase::compare(name.c_str(), word, -1, length, length) == 0) {
            return true;
        }
    }
    return false;
}

std::wstring version_string(const std::vector<uint8_t>& block, WORD language, WORD code_page, const wchar_t* name) {
    // Language and code page form the table's name as eight hex digits: 0x0409 and 0x04B0 ask for
    // "\StringFileInfo\040904b0\ProductVersion".
    const std::wstring query = format_wide(L"\\StringFileInfo\\%04x%04x\\%s", language, code_page, name);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return {};
    }
    // The reported length can include the terminating zero, so the copy ends at the first zero, or
    // at length when there is none. The value points into the block, so it is copied out before
    // the block goes.
    return std::wstring(value, wcsnlen(value, length));
}

// Fills what is still empty from the version resource of the product's signed program, read
// through the door within the program's own folder: a program that is a link, or lies elsewhere,
// is not read (the door says so).
void fill_from_program(const std::wstring& program, std::wstring& version, std::wstring& company) {
    // Variables are expanded first because the parent folder, which limits where the program may
    // lie, is derived from this path.
    const std::wstring path = support_fwk::expandEnvironmentStrings(program);
    const files::foreign_file opened =
        files::open_foreign_file(path, files::get_parent_directory(path), files::foreign_use::read);
    if (!opened.file) {
        return;
    }
    std::vector<uint8_t> block;
    try {
        block = files::read_version_resource(opened.file.get());
    } catch (const exceptions::error&) {
        return;
    }
    struct translation {
        WORD language;
        WORD code_page;
    };
    // Points into the block after the query, so the block must stay unchanged while the pairs are
    // read.
    const translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(const_cast<translation**>(&translations)), &length)) {
        return;
    }
    // The length is in bytes and a pair takes 4, so 8 bytes mean two pairs. The loop ends once
    // both texts are filled; the version may come from one language and the company from a later
    // one, and a text that was already filled is kept.
    for (UINT i = 0; i < length / sizeof(translation) && (version.empty() || company.empty()); ++i) {
        if (version.empty()) {
            version = version_string(block, translations[i].language, translations[i].code_page, L"ProductVersion");
        }
        if (company.empty()) {
            company = version_string(block, translations[i].language, translations[i].code_page, L"CompanyName");
        }
    }
}

void write_counts(const stats_report& report, const uint32_t (&counts)[3]) {
    for (size_t i = 0; i < 3; ++i) {
        report.set_number(L"Main", product_kinds[i].prefix, counts[i]);
    }
}

// A property that is missing, null or no string becomes an empty text, and longer texts are cut to
// 100 characters.
std::wstring text_property(IWbemClassObject* object, const wchar_t* name) {
    return wmi_string_property(object, name, product_text_limit).value_or(L"");
}

// One entry per product of the kind's class; false when the clock ran out first.
bool collect_product_class(IWbemServices* services, size_t kind, const walk_clock& clock,
                           std::vector<found_product>& products) {
    return for_each_wmi_instance(
        services, product_kinds[kind].class_name,
        [&](IWbemClassObject* product) {
            std::wstring name = text_property(product, L"displayName");
            if (is_skipped_product(name)) {
                return;
            }
            std::wstring version = text_property(product, L"versionNumber");
            std::wstring company = text_property(product, L"companyName");
            // The program is opened only when WMI left a gap, which spares the file access for
            // products that describe themselves fully.
            if (version.empty() || company.empty()) {
                fill_from_program(text_property(product, L"pathToSignedProductExe"), version, company);
            }
            products.push_back({kind, std::move(name), std::move(version), std::move(company)});
        },
        clock);
}

// Stops at the first class that the clock cut short. What was collected up to then stays in the
// list, and false tells the caller that it is incomplete.
bool collect_security_products(IWbemServices* services, const walk_clock& clock, std::vector<found_product>& found) {
    for (size_t kind = 0; kind < std::size(product_kinds); ++kind) {
        if (!collect_product_class(services, kind, clock, found)) {
            return false;
        }
    }
    return true;
}

} // namespace

void write_security_center(const stats_report& report, const wmi_connector& connect, std::chrono::milliseconds bound) {
    const security_center_findings<found_product> walk =
        walk_security_center<found_product>(connect, collect_security_products, bound);
    if (!walk.known) {
        report.error(ERROR_TIMEOUT, L"SecurityCenter");
        support_log("The Security Center's products are not known: WMI did not answer within %u s",
                    static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
        return;
    }
    uint32_t counts[3] = {};
    for (const found_product& product : walk.found) {
        // The counter is raised before it is printed, so numbering starts at 1: the second
        // firewall becomes "FW-2" however many entries of other kinds lie between.
        const std::wstring section = format_wide(L"%s-%u", product_kinds[product.kind].prefix, ++counts[product.kind]);
        report.set(section.c_str(), L"Product", product.name);
        report.set(section.c_str(), L"Version", product.version);
        report.set(section.c_str(), L"Company", product.company);
    }
    write_counts(report, counts);
}

void write_security_products(const stats_report& report) {
    write_security_center(report, &connect_security_center);
}

} // namespace zel::support
