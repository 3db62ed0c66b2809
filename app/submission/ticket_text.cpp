/*
 * Composes the ticket text from facts about the product and the computer, and carries a submission
 * through from there. submit_package gathers the facts, builds the text, writes it to a temporary
 * file and hands that file's path to submit_ticket, which reads it back and splits it into pairs.
 * The layout is therefore an interface: the block markers, the colons of the header lines and the
 * "CaseID:" prefix are what add_ticket_text_pairs looks for. The cleanup of leftover files relies
 * on the same name prefix and first line that new files get.
 */
#include "app/submission/ticket_text.h"

#include "app/submission/ticket_submission.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/handle_paths.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/system/os_version.h"
#include "framework/core/text/string_conversion.h"
#include "framework/hashing/random/random.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/installer/program_versions.h"

#include <ctime>

#include <windows.h>

namespace zel::app {

namespace {

const char* const hyphens = "---------------------------------------------------------------";

// Line breaks are dropped, not replaced by a space: "a\r\nb" becomes "ab".
std::string without_line_breaks(const std::wstring& text) {
    std::wstring kept;
    for (wchar_t c : text) {
        if (c != L'\r' && c != L'\n') {
            kept.push_back(c);
        }
    }
    return to_narrow(kept);
}

// Only a missing value reads "N/A"; a present value of zero, meaning less than one GiB, reads "0
// GB".
std::string memory_line(const char* label, const std::optional<uint64_t>& gib) {
    return std::string(label) + (gib ? std::to_string(*gib) + " GB" : std::string("N/A"));
}

std::wstring utc_date_text() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    std::tm moment{};
    // std::tm counts years from 1900 and months from 0, while SYSTEMTIME holds them as written:
    // year 2024, month 3 become 124 and 2.
    moment.tm_year = now.wYear - 1900;
    moment.tm_mon = now.wMonth - 1;
    moment.tm_mday = now.wDay;
    moment.tm_hour = now.wHour;
    moment.tm_min = now.wMinute;
    moment.tm_sec = now.wSecond;
    moment.tm_wday = now.wDayOfWeek;
    wchar_t text[128] = {};
    // The form of %x and %X follows the C runtime's current locale. A result of 0 means the text
    // did not fit and the buffer cannot be relied on, so the date is left empty.
    return std::wcsftime(text, std::size(text), L"%x %X", &moment) != 0 ? text : L"";
}

std::wstring new_guid_text() {
    GUID guid{};
    wchar_t text[crypto::guid_text_size] = {};
    return crypto::format_guid(crypto::generate_guid(&guid), text);
}

// How the ticket text's temporary file is named, and how it begins (an earlier version named it
// "zel*.tmp"), so that a later run knows what an ended one left.
constexpr const wchar_t* ticket_file_prefix = L"caseloom-ticket-";
// Must stay equal to the first line build_ticket_text writes, CR LF included, because the cleanup
// compares leftover files with it.
constexpr std::string_view ticket_text_head = "<headers>\r\n";

} // namespace

std::string program_version_text(uint32_t version) {
    // Has to come before the top-bit test, which this value would also pass, to be printed as
    // 32767.0.65535.
    if (version == 0xFFFFFFFFu) {
        return "4294967295.4294967295.4294967295";
    }
    // A set top bit selects another packing: 15 bits for the first number, a fixed 0 for the
    // second and the low 16 bits for the third. 0x80050123 gives "5.0.291".
    if ((version & 0x80000000u) != 0) {
        return format("%lu.%lu.%lu", (version >> 16) & 0x7FFFul, 0ul, version & 0xFFFFul);
    }
    // Otherwise the split is 8, 8 and 16 bits: 0x0C010203 gives "12.1.515".
    return format("%lu.%lu.%lu", static_cast<unsigned long>(version >> 24), (version >> 16) & 0xFFul,
                  version & 0xFFFFul);
}

std::string definitions_version_text(uint32_t version, bool framework_product) {
    if (framework_product) {
        return format("%02d.%02d.%02d.%02X", static_cast<int>(version >> 24), static_cast<int>((version >> 16) & 0xFF),
                      static_cast<int>((version >> 8) & 0xFF), static_cast<unsigned>(version & 0xFF));
    }
    // The upper 24 bits padded to six hexadecimal digits, then the low byte without padding:
    // 0x0123450A gives "012345-a".
    return format("%06x-%x", version >> 8, version & 0xFF);
}

ticket_facts gather_ticket_facts() {
    const product::product_info& product = product::get_product_info();
    ticket_facts facts;
    facts.brand_word = product.brand == 2 ? L"Ostrel" : L"Velmora";
    facts.framework_product = product.nimbrel_enabled;
    // Shared by both version queries and copied only after a successful one, so a failed query
    // leaves its fact empty and not holding the other's number.
    uint32_t version = 0;
    if (rigwell::GetProgramVersion(&version)) {
        facts.program_version = version;
    }
    if (rigwell::GetDefinitionsVersion(&version)) {
        facts.definitions_version = version;
    }
    facts.own_version = files::get_version(files::get_module_path());
    // Looked up on the first call and reused for the life of the process, unlike the memory, date
    // and GUID, which are taken anew for each ticket.
    static const std::wstring os_name = environment::os_version::get_name();
    facts.os_name = os_name;
    MEMORYSTATUSEX memory{};
    // The call fails unless the structure's size is set beforehand.
    memory.dwLength = sizeof(memory);
    if (GlobalMemoryStatusEx(&memory)) {
        // The shift by 30 rounds down to whole GiB, so 15.9 GiB is reported as 15.
        facts.total_memory_gib = memory.ullTotalPhys >> 30;
        facts.free_memory_gib = memory.ullAvailPhys >> 30;
    }
    facts.date_text = utc_date_text();
    facts.guid_text = new_guid_text();
    return facts;
}

std::string build_ticket_text(const std::wstring& email, const std::wstring& case_id, const std::wstring& package_name,
                              const ticket_facts& facts) {
    const std::string brand = to_narrow(facts.brand_word);
    const std::string program = facts.program_version ? program_version_text(*facts.program_version) : "N/A";
    const std::string definitions =
        facts.definitions_version ? definitions_version_text(*facts.definitions_version, facts.framework_product)
                                  : "N/A";
    const files::file_version& own = facts.own_version;

    std::string text;
    const auto line = [&text](const std::string& content) { text.append(content).append("\r\n"); };
    line("<headers>");
    line("FROM:" + without_line_breaks(email));
    // The space after the colon ends up in the value, since the parser splits at the colon without
    // trimming: the key is "X-Velmora-Version" and the value " 12.1.515". The other header lines
    // have no such space.
    line("X-" + brand + "-Version: " + program);
    line("Brand:" + brand);
    line("package_id:" + to_narrow(package_name));
    // The parser skips a header line without a colon, so this blank one gives no pair.
    line("");
    line("</headers>");
    line("");
    line("<body>");
    line("This is automatically generated text. Please, do not change it.");
    line(hyphens);
    line(brand + "DIAG-GUID=" + to_narrow(facts.guid_text));
    line(brand + " Version: " + program);
    line(brand + "DIAG Version: " + format("%hu.%hu.%hu.%hu", own.major, own.minor, own.build, own.revision));
    line("Virus DB version: " + definitions);
    line("Computer ID:");
    line("OS Version: " + to_narrow(facts.os_name));
    line(memory_line("Full Memory: ", facts.total_memory_gib));
    line(memory_line("Free Memory: ", facts.free_memory_gib));
    line("System date: " + to_narrow(facts.date_text));
    line("");
    line("Components in error/warning state: N/A");
    line(hyphens);
    line("");
    // Tested after the line breaks are removed, so a case id made only of them adds no line. The
    // line must stay inside the body block, the one place where the parser recognises it.
    if (const std::string case_text = without_line_breaks(case_id); !case_text.empty()) {
        line("CaseID:" + case_text);
    }
    text.append("</body>");
    return text;
}

void submit_package(const std::wstring& package_path, const std::wstring& email, const std::wstring& case_id,
                    std::function<bool()> cancelled) {
    const std::string text = build_ticket_text(email, case_id, files::get_file_name(package_path), gather_ticket_facts());
    // The user's address and the computer's facts: the file goes as its handle closes, also when
    // the process is killed.
    const files::temp_file_deleted_on_close ticket =
        files::create_temp_file_deleted_on_close(files::get_temp_directory(), ticket_file_prefix);
    // Written through the handle that ticket keeps open, whereas submit_ticket opens the file
    // again by its path. The ticket object must therefore live until that call returns, or the
    // file would be gone before it is read.
    files::write_whole_or_throw(ticket.file.get(), text.data(), text.size());
    if (email.empty()) {
        throw exceptions::error(ERROR_INVALID_PARAMETER, "No e-mail address for the ticket");
    }
    submit_ticket(package_path, ticket.path, email, std::move(cancelled));
}

unsigned remove_ticket_texts_of_ended_runs() noexcept {
    try {
        return files::remove_unheld_temp_files(files::get_temp_directory(), ticket_file_prefix, ticket_text_head);
    } catch (const std::exception&) {
        return 0; // no temporary folder: nothing can have been left in one
    }
}

} // namespace zel::app
