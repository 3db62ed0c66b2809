// dll_shutdown.cpp: the loader's shutdown flag (see dll_shutdown.h).
#include "framework/core/lifetime/dll_shutdown.h"

#include "framework/core/modules/optional_export.h"

namespace zel::environment {

bool is_dll_shutdown_in_progress() noexcept {
    using rtl_dll_shutdown_in_progress_fn = BOOLEAN(WINAPI*)();
    // The export is looked up once, on the first call.
    static const win::optional_export<rtl_dll_shutdown_in_progress_fn> shutdown_in_progress(
        L"ntdll.dll", "RtlDllShutdownInProgress");
    // The test comes first, so a missing export gives false and its null pointer is not called.
    return shutdown_in_progress && shutdown_in_progress.get()() != FALSE;
}

} // namespace zel::environment
