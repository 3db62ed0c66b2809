// flag_names.cpp: names of Windows codes and flag words (see flag_names.h).
#include "support/collection/jobs/flag_names.h"

#include "framework/core/system/environment_errors.h"

#include <initializer_list>
#include <utility>

namespace zel::support_fwk {

namespace {

// Turns Windows codes into the names shown in the report. Flag words go through join_bit_names,
// which walks a table in its written order and joins the names whose bits are set. Consecutive
// codes are range-checked and then used as an array index, less the first code; processor
// architectures go through a switch. What a value without a name gives depends on the function: no
// text, a null pointer, a fixed word or an exception.
template <class Char>
using bit_names = std::initializer_list<std::pair<DWORD, const Char*>>;

// Callers name Char explicitly because it cannot be deduced from a nested braced list.
template <class Char>
std::basic_string<Char> join_bit_names(DWORD word, bit_names<Char> names) {
    std::basic_string<Char> text;
    for (const auto& [bit, name] : names) {
        // Each table entry must be a single bit: a mask of several bits would match when just one
        // of them is set.
        if ((word & bit) != 0) {
            if (!text.empty()) {
                // The separator is added character by character so that the same body compiles for
                // char and wchar_t.
                text += static_cast<Char>(',');
                text += static_cast<Char>(' ');
            }
            text += name;
        }
    }
    return text;
}

} // namespace

std::string priority_class_text(DWORD priority_class) {
    return join_bit_names<char>(priority_class, {{ABOVE_NORMAL_PRIORITY_CLASS, "ABOVE_NORMAL_PRIORITY_CLASS"},
                                                 {BELOW_NORMAL_PRIORITY_CLASS, "BELOW_NORMAL_PRIORITY_CLASS"},
                                                 {HIGH_PRIORITY_CLASS, "HIGH_PRIORITY_CLASS"},
                                                 {IDLE_PRIORITY_CLASS, "IDLE_PRIORITY_CLASS"},
                                                 {NORMAL_PRIORITY_CLASS, "NORMAL_PRIORITY_CLASS"},
                                                 {REALTIME_PRIORITY_CLASS, "REALTIME_PRIORITY_CLASS"}});
}

// For 0x120, the bit 0x20 gives SERVICE_WIN32_SHARE_PROCESS, while 0x100 (an interactive service)
// has no entry and adds nothing.
std::wstring service_type_text(DWORD service_type) {
    return join_bit_names<wchar_t>(service_type, {{SERVICE_FILE_SYSTEM_DRIVER, L"SERVICE_FILE_SYSTEM_DRIVER"},
                                                  {SERVICE_KERNEL_DRIVER, L"SERVICE_KERNEL_DRIVER"},
                                                  {SERVICE_WIN32_OWN_PROCESS, L"SERVICE_WIN32_OWN_PROCESS"},
                                                  {SERVICE_WIN32_SHARE_PROCESS, L"SERVICE_WIN32_SHARE_PROCESS"}});
}

// The order is the table's, not that of the bit values: 0x7 gives the pause-continue, shutdown and
// stop names, although stop is the lowest bit.
std::wstring controls_accepted_text(DWORD controls) {
    return join_bit_names<wchar_t>(controls, {{SERVICE_ACCEPT_NETBINDCHANGE, L"SERVICE_ACCEPT_NETBINDCHANGE"},
                                              {SERVICE_ACCEPT_PARAMCHANGE, L"SERVICE_ACCEPT_PARAMCHANGE"},
                                              {SERVICE_ACCEPT_PAUSE_CONTINUE, L"SERVICE_ACCEPT_PAUSE_CONTINUE"},
                                              {SERVICE_ACCEPT_PRESHUTDOWN, L"SERVICE_ACCEPT_PRESHUTDOWN"},
                                              {SERVICE_ACCEPT_SHUTDOWN, L"SERVICE_ACCEPT_SHUTDOWN"},
                                              {SERVICE_ACCEPT_STOP, L"SERVICE_ACCEPT_STOP"}});
}

const wchar_t* service_state_name(DWORD state) noexcept {
    // The entries must stay in the order of the codes 1 to 7: state 4 reads names[3],
    // SERVICE_RUNNING.
    static constexpr const wchar_t* names[] = {L"SERVICE_STOPPED",          L"SERVICE_START_PENDING",
                                               L"SERVICE_STOP_PENDING",     L"SERVICE_RUNNING",
                                               L"SERVICE_CONTINUE_PENDING", L"SERVICE_PAUSE_PENDING",
                                               L"SERVICE_PAUSED"};
    return state >= 1 && state <= 7 ? names[state - 1] : nullptr;
}

const char* product_type_name(uint32_t product_type) noexcept {
    static constexpr const char* names[] = {"VER_NT_WORKSTATION", "VER_NT_DOMAIN_CONTROLLER", "VER_NT_SERVER"};
    // The lower check runs first, so 0 never reaches the subtraction, where it would wrap around.
    return product_type >= 1 && product_type <= 3 ? names[product_type - 1] : nullptr;
}

const char* drive_type_name(uint32_t drive_type) noexcept {
    static constexpr const char* names[] = {"REMOVABLE", "FIXED", "REMOTE", "CDROM", "RAMDISK"};
    // The names start at code 2, since 0 (unknown) and 1 (no root directory) share the fallback: a
    // fixed drive, 3, reads names[1].
    return drive_type >= 2 && drive_type <= 6 ? names[drive_type - 2] : "UNKNOWN";
}

const wchar_t* processor_architecture_name(uint16_t architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return L"Intel";
    case PROCESSOR_ARCHITECTURE_IA64:
        return L"IA64";
    case PROCESSOR_ARCHITECTURE_AMD64:
        return L"AMD64";
    case PROCESSOR_ARCHITECTURE_UNKNOWN:
        return L"unknown";
    default:
        // An architecture without a case is an error here, whereas PROCESSOR_ARCHITECTURE_UNKNOWN
        // is a defined code and has a name; this is why the function is not noexcept.
        throw environment::architecture_error(architecture);
    }
}

} // namespace zel::support_fwk
