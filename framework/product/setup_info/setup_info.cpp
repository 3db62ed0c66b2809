// setup_info.cpp: construction, the choice of source, and the process's shared record.
#include "framework/product/setup_info/setup_info.h"

#include "framework/product/identity/product_info.h"
#include "framework/product/machine/machine_fingerprint.h"
#include "framework/product/product_state_wait.h"
#include "framework/product/setup_info/setup_info_sources.h"
#include "framework/product/setup_info/shared_record.h"

#include <cwctype>

#include <windows.h>

// Fills the record by resetting its numbers and flags, then handing it to one of two loaders,
// chosen by whether the running product uses the Nimbrel framework. The shared record runs the
// same load inside a holder, which keeps the result beside the data so that callers can tell a
// partial record from a full one. The helpers at the end, for the machine id and for marker files,
// serve the loaders.
SetupInfo::SetupInfo() = default;

bool SetupInfo::load() {
    namespace detail = zel::setup_info::detail;
    detail::reset(*this);
    if (zel::product::get_product_info().nimbrel_enabled) {
        return detail::load_from_framework(*this, detail::running_framework_source());
    }
    zel::rigwell::State state;
    const bool loaded = state.load();
    // Called even when the state could not be read: the loader still fills the folders it can find
    // itself, and the flag makes it return false.
    return detail::load_from_installer(*this, state, loaded);
}

std::shared_ptr<SetupInfoHolder> SetupInfo::instance() {
    // Never destroyed: a load still running at process exit finds it intact.
    static zel::setup_info::detail::shared_record* const record = new zel::setup_info::detail::shared_record([] {
        auto created = std::make_shared<SetupInfoHolder>();
        created->loaded = created->info.load();
        return created;
    });
    return record->get(zel::product::product_state_wait);
}

namespace zel::setup_info::detail {

// Apart from subEdition, the texts and the list of previous editions are left alone, so load
// relies on a freshly constructed record. The edition starts at -1, which differs from the 0 a
// framework product without an "Edition" gets.
void reset(SetupInfo& info) {
    info.pushPinState = 0;
    info.edition = -1;
    info.subEdition.clear();
    info.rebootPending = false;
    info.snxRebootPending = false;
    info.fwRebootPending = false;
    info.debugLogging = false;
    info.internalVersion = false;
    info.delayedInstallationNeeded = false;
}

std::wstring machine_id() {
    machine::fingerprint_bytes bytes{};
    // Any result but 0 means there is no fingerprint; the id is then empty, not a row of zeros.
    if (machine::get_machine_fingerprint(bytes.data()) != 0) {
        return {};
    }
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        // High half first, two digits for each byte: 0xA7 becomes "A7" and 0x05 becomes "05", so
        // the length is fixed.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder that happens to bear a marker's name does not count as the marker.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace zel::setup_info::detail
