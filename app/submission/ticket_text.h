// ticket_text.h: the ticket text that describes the user, the product and the computer, and
// the submission of the current package with it.
//
// The text is a "<headers>" block (FROM, X-<brand>-Version, Brand, package_id) and a "<body>"
// block (a fixed sentence, a new GUID, versions, operating system, memory, date, an optional
// CaseID line), lines ended by CR LF, "</body>" without a line end. The whole text is UTF-8,
// since every value ends up in a UTF-8 field of the ticket message; CR and LF are removed from
// the address and the case id, so neither can add lines (and with them pairs) of its own.
//
//   zel::app::submit_package(package_path, L"a@b.c", L"A-17");
#pragma once
#include "framework/core/files/file_version.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zel::app {

// What the text says about the product and the computer.
struct ticket_facts {
    std::wstring brand_word;                       // "Velmora", or "Ostrel" for brand 2
    std::optional<uint32_t> program_version;       // packed; none: "N/A"
    std::optional<uint32_t> definitions_version;   // packed; none: "N/A"
    bool framework_product = false;                // the definitions version's form
    files::file_version own_version;               // this program's file version
    std::wstring os_name;
    std::optional<uint64_t> total_memory_gib;      // none: "N/A"
    std::optional<uint64_t> free_memory_gib;
    std::wstring date_text;                        // the UTC date and time
    std::wstring guid_text;                        // a new GUID for every ticket
};

// The facts of this process and computer, now.
ticket_facts gather_ticket_facts();

// "%lu.%lu.%lu" of a packed program version.
std::string program_version_text(uint32_t version);
// "%02d.%02d.%02d.%02X" for a framework product, else "%06x-%x".
std::string definitions_version_text(uint32_t version, bool framework_product);

// The ticket text; case_id may be empty (no CaseID line).
std::string build_ticket_text(const std::wstring& email, const std::wstring& case_id, const std::wstring& package_name,
                              const ticket_facts& facts);

// Writes the ticket text of the package to a temporary file (deleted again on every way out)
// and submits both (ticket_submission.h). An empty address throws zel::exceptions::error 87;
// other failures pass through with their codes; cancelled is asked between chunks of the posts
// (995 when it says so).
// Removes the ticket text files that runs which ended without cleaning up (a power cut) left in
// the temporary folder, and none that a running instance holds; how many went.
unsigned remove_ticket_texts_of_ended_runs() noexcept;

void submit_package(const std::wstring& package_path, const std::wstring& email, const std::wstring& case_id,
                    std::function<bool()> cancelled = {});

} // namespace zel::app
