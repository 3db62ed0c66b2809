#include "app/generation/package_state.h"

namespace zel::app {

PackageState& package_state() {
    static PackageState state;
    return state;
}

void reach_package_step(const char* step) {
    if (package_state().step_reached) {
        package_state().step_reached(step);
    }
}

} // namespace zel::app
