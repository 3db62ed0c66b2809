// carried_modules.cpp: framework modules that Caseloom.exe carries for a hosting process
// although the tool itself never calls them. The linker keeps only what is referenced: this
// reference keeps the settings module's acquire function, and with it the whole module, in the
// image. Nothing calls it, so the module is never created by the tool.
#include "framework/settings/module/settings_module_ifc.h"

namespace {

[[gnu::used]] const auto carried_settings_module = &zel::settings::detail::AcquireSettingsModule;

} // namespace
