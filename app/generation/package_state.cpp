#include "app/generation/package_state.h"

namespace zel::app {

PackageState& package_state() {
    static PackageState state;
    return state;
}

} // namespace zel::app
