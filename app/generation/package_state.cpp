/*
 * Keeps the one package state, built on first use, and hands the exit handlers a snapshot of its
 * atomic flags.
 */
#include "app/generation/package_state.h"

namespace zel::app {

PackageState& package_state() {
    static PackageState state;
    return state;
}

void PackageState::forget_outcome() noexcept {
    // The sending flag is not reset here: it keeps the last package's value until make_package
    // stores the new one.
    sending_taken_off.store(false);
    made.store(false);
    sent.store(false);
    kept.store(false);
    zip_created.store(false);
    settled.store(false);
}

void reach_package_step(const char* step) {
    if (package_state().step_reached) {
        package_state().step_reached(step);
    }
}

last_resort_package package_for_last_resort() noexcept {
    const PackageState& state = package_state();
    last_resort_package package;
    package.made = state.made.load();
    package.sending = state.sending.load();
    package.sent = state.sent.load();
    // Tests the copy of made taken above, so one snapshot cannot both say made and name an
    // unfinished zip.
    if (state.zip_created.load() && !package.made) {
        package.unfinished_zip = state.unfinished_zip_path.c_str();
    }
    return package;
}

} // namespace zel::app
