#include "app/generation/package_settling.h"

#include "app/generation/run_staging.h"
#include "app/main/failure_text.h"
#include "app/main/latest_package.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/directories.h"

namespace zel::app {

bool claim_package_settling() noexcept {
    return !package_state().settled.exchange(true);
}

void keep_package(PackageState& state) {
    record_latest_package(state.package_path, state.sent.load());
    state.kept.store(true);
}

void settle_package_at_session_end(bool keep_whole) noexcept {
    PackageState& state = package_state();
    try {
        // Made means whole, and its staging already gone with its generation.
        if (state.made.load() && keep_whole) {
            support_log("The session ends: the package \"%S\" is kept%s", state.package_path.c_str(),
                        state.sent.load() ? "" : ", not sent");
            keep_package(state);
            return;
        }
        if (state.zip_created.load()) {
            // The package thread may still write it: the zip goes as the process ends. Until it is
            // made, it is written under its unfinished name in the staging folder.
            const std::wstring& zip = state.made.load() ? state.package_path : state.unfinished_zip_path;
            if (files::delete_file_itself(zip)) {
                support_log("The session ends: the package \"%S\" is deleted", zip.c_str());
            } else {
                support_log("The session ends: the package \"%S\" could not be deleted (error %lu)", zip.c_str(),
                            GetLastError());
            }
        }
        if (!state.temp_folder.empty()) {
            abandon_run_staging(state.temp_folder);
        }
    } catch (...) {
        support_log("The package could not be settled as the session ends: %s", current_failure_text());
    }
}

} // namespace zel::app
