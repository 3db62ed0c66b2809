// carried_modules.cpp: framework modules that Caseloom.exe carries for a hosting process
// although the tool itself never calls them. The linker keeps only what is referenced: these
// references keep the modules' acquire functions, and with them the whole modules, in the
// image. Nothing calls them, so the tool never creates the modules.
#include "framework/ntp_time/ntp_time_module.h"
#include "framework/settings/module/settings_module_ifc.h"

namespace {

[[gnu::used]] const auto carried_settings_module = &zel::settings::detail::AcquireSettingsModule;
[[gnu::used]] const auto carried_ntp_time_module = &zel::ntp_time::detail::AcquireNtpTimeModule;

} // namespace
