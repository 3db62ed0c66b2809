// package_cancel.cpp: the installed cancel flag (see package_cancel.h).
#include "support/collection/package/package_cancel.h"

namespace zel::support_fwk {

namespace {

std::atomic<const std::atomic<uint8_t>*> installed_flag{nullptr};

} // namespace

void set_package_cancel_flag(const std::atomic<uint8_t>* flag) noexcept {
    installed_flag.store(flag);
}

bool package_cancelled() noexcept {
    const std::atomic<uint8_t>* flag = installed_flag.load();
    return flag != nullptr && flag->load() != 0;
}

} // namespace zel::support_fwk
