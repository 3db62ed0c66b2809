// package_cancel.h: whether the user cancelled the package being made, as the collection
// engine's jobs ask it.
//
// The cancel flag belongs to the application, a higher layer; it installs the flag's address
// once and the jobs that stop early read it through package_cancelled.
//
//   zel::support_fwk::set_package_cancel_flag(&zel::zip::package_progress().cancelled);
//   if (zel::support_fwk::package_cancelled()) return;
#pragma once
#include <atomic>
#include <cstdint>

namespace zel::support_fwk {

// Installs the flag (null removes it); it must outlive every reader. Callable from any thread.
void set_package_cancel_flag(const std::atomic<uint8_t>* flag) noexcept;

// True when the installed flag is set; false while none is installed.
bool package_cancelled() noexcept;

} // namespace zel::support_fwk
