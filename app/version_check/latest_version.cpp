/*
 * Finds out whether a newer release than the installed one is listed. check_latest_version runs
 * the steps in order: make a temporary file, download the list into it, pick the entry for the
 * installed edition, compare packed versions, delete the file. The first step that fails decides
 * the outcome, and version_event_of turns that outcome into an event for the caller to send.
 */
#include "app/version_check/latest_version.h"

#include "app/submission/internet_get.h"
#include "app/submission/service_endpoints.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/product/installer/program_versions.h"
#include "framework/product/setup_info/setup_info.h"
#include "support/collection/xml/xml_node.h"

#include <cwchar>
#include <exception>

#include <windows.h>

namespace zel::app {

namespace {

constexpr internet_bounds version_bounds{0, 5000, default_answer_time_limit_ms, default_answer_size_limit};

struct product_line {
    const wchar_t* name;
    std::initializer_list<int32_t> editions;
};

// The names are compared with the list's name attribute case and all, so they must be spelled as
// the list spells them. An edition belongs in one row, as the first row holding it wins.
const product_line product_lines[] = {
    {L"VelmoraConsumer", {1, 2, 3, 12, 19, 21, 22}},
    {L"OstrelConsumer", {15, 16}},
    {L"VelmoraBusiness", {14, 18, 20}},
    {L"OstrelBusiness", {17}},
};

// The first child element of that name, ignoring case; the empty node when there is none.
XmlNode child_named(const XmlNode& parent, const wchar_t* name) {
    for (int32_t i = 0; i < parent.childCount(); ++i) {
        XmlNode child = parent.child(i);
        if (_wcsicmp(child.name().c_str(), name) == 0) {
            return child;
        }
    }
    return XmlNode();
}

// A missing text, or one that does not start with a number, counts as 0. Reading stops at the
// first character that is not a digit, so "12a" gives 12, and the low 16 bits are kept.
uint16_t number_of(const XmlNode& element) {
    const std::wstring* text = element.text(0);
    return text == nullptr ? 0 : static_cast<uint16_t>(std::wcstoul(text->c_str(), nullptr, 10));
}

// An element without the attribute, or with an attribute that has no value, does not match.
bool names_product_line(const XmlNode& element, const wchar_t* line) {
    const XmlAttribute* name = element.findAttribute(L"name");
    return name != nullptr && name->value && *name->value == line;
}

// With 0 as its number GetTempFileNameW creates the file as well as naming it, so the caller has a
// file to delete even if nothing is downloaded. An empty result means failure, with the reason
// left in GetLastError.
std::wstring version_list_file() {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t file[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"velmoralic", 0, file) == 0) {
        return std::wstring();
    }
    return file;
}

// Returns 0 or an error code. The file is opened before the request, so a file that cannot be
// written fails without using the network. Its handle closes on return, before the list is read.
uint32_t download(const std::wstring& url, const std::wstring& file_path) {
    win::ScopedFileHandle file(CreateFileW(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return GetLastError();
    }
    std::string list;
    if (const uint32_t code = internet_get(url, version_bounds, list); code != 0) {
        return code;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), list.data(), static_cast<DWORD>(list.size()), &written, nullptr)) {
        return GetLastError();
    }
    // A short write counts as a failure, so a list cut off on disk is not read as a whole one.
    return written == list.size() ? 0 : ERROR_WRITE_FAULT;
}

} // namespace

// The returned name is a string literal and stays valid for the life of the program.
const wchar_t* product_line_of_edition(int32_t edition_id) {
    for (const product_line& line : product_lines) {
        for (int32_t edition : line.editions) {
            if (edition == edition_id) {
                return line.name;
            }
        }
    }
    return nullptr;
}

std::wstring installed_version_text(uint32_t version) {
    // Tested first because the unknown value has its top bit set too, and the next case would show
    // it as 32767.0.65535.
    if (version == 0xFFFFFFFFu) {
        return L"-1.-1.-1";
    }
    // With the top bit set, the other 15 high bits are the first number and the middle one is
    // shown as 0: 0x80050064 gives 5.0.100. Otherwise the split is 8, 8 and 16 bits: 0x0402012C
    // gives 4.2.300.
    if ((version & 0x80000000u) != 0) {
        return support::format_wide(L"%d.%d.%d", static_cast<int>((version >> 16) & 0x7FFF), 0,
                                    static_cast<int>(version & 0xFFFF));
    }
    return support::format_wide(L"%d.%d.%d", static_cast<int>(version >> 24), static_cast<int>((version >> 16) & 0xFF),
                                static_cast<int>(version & 0xFFFF));
}

// Writes to out only once the version is known to be complete, so out is unchanged when this
// returns false.
bool read_latest_version(const std::wstring& file, int32_t edition_id, uint32_t installed, latest_version_info& out) {
    const XmlNode products = XmlNode::parseFile(file.c_str(), nullptr);
    const wchar_t* line = product_line_of_edition(edition_id);
    if (products.isEmpty() || line == nullptr) {
        return false;
    }
    XmlNode product;
    // Stops at the first match, so a later entry with the same name is ignored.
    for (int32_t i = 0; i < products.childCount() && product.isEmpty(); ++i) {
        if (XmlNode child = products.child(i); names_product_line(child, line)) {
            product = child;
        }
    }
    // A lookup that finds nothing hands an empty node to the next one, so the single test below
    // covers a missing product line, Version or part.
    const XmlNode version = child_named(product, L"Version");
    const XmlNode major = child_named(version, L"Major");
    const XmlNode minor = child_named(version, L"Minor");
    const XmlNode build = child_named(version, L"Build");
    if (major.isEmpty() || minor.isEmpty() || build.isEmpty()) {
        return false;
    }
    out.installed = installed;
    out.installed_text = installed_version_text(installed);
    const uint16_t parts[] = {number_of(major), number_of(minor), number_of(build)};
    out.latest_text = std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." + std::to_wstring(parts[2]);
    // Packs 4, 2 and 300 into 0x0402012C. Major and minor have eight bits each here, so they must
    // stay below 256 for the unsigned comparison to order versions correctly.
    out.latest = ((static_cast<uint32_t>(parts[0]) << 8 | parts[1]) << 16) | parts[2];
    return true;
}

bool read_latest_version(const std::wstring& file, std::wstring& installed_text, std::wstring& latest_text,
                         uint32_t& installed, uint32_t& latest) {
    int32_t edition = -1;
    uint32_t program = 0xFFFFFFFFu;
    try {
        const std::shared_ptr<SetupInfoHolder> setup = SetupInfo::instance();
        // Setup data that is not loaded gives -1, which is in no product line, so the read below
        // returns false.
        edition = setup->loaded ? setup->info.edition : -1;
        if (!rigwell::GetProgramVersion(&program)) {
            program = 0xFFFFFFFFu;
        }
    } catch (const std::exception&) {
        // Without the product's state (or its identity) no product line matches.
        return false;
    }
    // Filled here first, so the caller's four values change together or not at all.
    latest_version_info info;
    if (!read_latest_version(file, edition, program, info)) {
        return false;
    }
    installed_text = info.installed_text;
    latest_text = info.latest_text;
    installed = info.installed;
    latest = info.latest;
    return true;
}

version_check_outcome check_latest_version() {
    version_check_outcome outcome;
    const std::wstring file = version_list_file();
    // GetLastError still has to hold the reason version_list_file failed, so put no other call
    // between the two.
    outcome.download_error = file.empty() ? GetLastError() : download(version_url(), file);
    if (outcome.download_error != 0) {
        outcome.result = version_check_result::download_failed;
    } else if (!read_latest_version(file, outcome.versions.installed_text, outcome.versions.latest_text,
                                    outcome.versions.installed, outcome.versions.latest)) {
        outcome.result = version_check_result::list_unreadable;
    } else {
        // An installed version that could not be read is 0xFFFFFFFF, the largest value, and so is
        // not reported as out of date.
        outcome.result = outcome.versions.installed < outcome.versions.latest ? version_check_result::out_of_date
                                                                              : version_check_result::up_to_date;
    }
    // Runs after a failed download too, as the temporary file exists from the moment it was named.
    if (!file.empty()) {
        files::delete_file(file);
    }
    return outcome;
}

// The value sent depends on the outcome: the error code for a failed download, 0 for an unreadable
// list, otherwise the installed packed version.
version_check_event version_event_of(const version_check_outcome& outcome) {
    switch (outcome.result) {
    case version_check_result::download_failed:
        return {L"Unable to check velmora version", outcome.download_error};
    case version_check_result::list_unreadable:
        return {L"GetLastVersion failed", 0};
    case version_check_result::out_of_date:
        return {L"Old version is installed (" + outcome.versions.installed_text + L")", outcome.versions.installed};
    case version_check_result::up_to_date:
        break;
    }
    return {L"Newest version is installed", outcome.versions.installed};
}

} // namespace zel::app
