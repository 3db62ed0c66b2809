// fs_redirection.cpp: the WOW64 redirection guard (see fs_redirection.h).
#include "framework/core/files/fs_redirection.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/system/wow64_process.h"

namespace zel::files {

fs_redirection_auto::fs_redirection_auto() noexcept : under_wow64_(environment::is_wow64_process()) {
    // Looked up once at run time: 32-bit Windows has no such functions.
    static const win::optional_export<disable_fn> disable(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
    static const win::optional_export<revert_fn> revert(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
    disable_ = disable.get();
    revert_ = revert.get();
    if (under_wow64_ && disable_ != nullptr && revert_ != nullptr) {
        disabled_ = disable_(&old_value_) != 0;
    }
}

fs_redirection_auto::~fs_redirection_auto() {
    if (under_wow64_ && disabled_) {
        disabled_ = revert_(old_value_) == 0;
    }
}

} // namespace zel::files
