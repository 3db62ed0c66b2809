// latest_version.h: is the installed product the newest release? The maker's version list is
// downloaded, the entry for the product's brand and segment found, and its version compared
// with the installed program version.
//
// The list is "<Products>" with one child per product line whose "name" (attribute name in any
// case, value compared exactly) is VelmoraConsumer, OstrelConsumer, VelmoraBusiness or
// OstrelBusiness, each holding <Version><Major/><Minor/><Build/></Version> (element names in
// any case). Versions are packed as ((major << 8 | minor) << 16) | build and compared unsigned.
//
//   const zel::app::version_check_outcome outcome = zel::app::check_latest_version();
//   if (outcome.result == zel::app::version_check_result::out_of_date) { ... }
#pragma once
#include <cstdint>
#include <string>

namespace zel::app {

struct latest_version_info {
    std::wstring installed_text;  // "%d.%d.%d" of the installed packed version
    std::wstring latest_text;
    uint32_t installed = 0xFFFFFFFFu;
    uint32_t latest = 0;
};

// The product line name an edition id belongs to; null for an edition outside the table.
const wchar_t* product_line_of_edition(int32_t edition_id);

// The three numbers of a packed installed version, as the version check shows them.
std::wstring installed_version_text(uint32_t version);

// Reads the downloaded list for the edition; installed is the installed packed version
// (0xFFFFFFFF when unknown). False when the document does not parse, no element matches or
// its version is incomplete.
bool read_latest_version(const std::wstring& file, int32_t edition_id, uint32_t installed, latest_version_info& out);

// The same for the installed product (its edition and program version).
bool read_latest_version(const std::wstring& file, std::wstring& installed_text, std::wstring& latest_text,
                         uint32_t& installed, uint32_t& latest);

enum class version_check_result { download_failed, list_unreadable, out_of_date, up_to_date };

struct version_check_outcome {
    version_check_result result = version_check_result::download_failed;
    uint32_t download_error = 0;
    latest_version_info versions;
    bool passed() const { return result == version_check_result::up_to_date; }
};

// Downloads the list from version_url() into a temporary "velmoralic" file (deleted again) and
// reads it. The caller sends the check's event, so that a check it stopped waiting for sends none.
version_check_outcome check_latest_version();

// The check's analytics event ("Step1", "DetectVersion") for the outcome.
struct version_check_event {
    std::wstring label;
    uint32_t value = 0;
};
version_check_event version_event_of(const version_check_outcome& outcome);

} // namespace zel::app
