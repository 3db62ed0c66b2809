// The option word from the settings and silent mode.
#include "app/generation/package_options.h"

#include <gtest/gtest.h>

namespace {

struct options_case {
    zel::app::package_settings settings;
    bool silent;
    uint32_t expected;
};

TEST(PackageOptions, SettingsAndSilentMode) {
    const options_case cases[] = {
        {{1, 1, 1, 0}, false, 0x27},
        {{0, 0, 0, 0}, false, 0x20},
        {{0, 0, 0, 0}, true, 0x123},
        {{1, 1, 1, 1}, true, 0x12F},
        {{2, 0, 5, 0}, false, 0x25},  // any value but 0 switches on
        {{0, 1, 0, -1}, false, 0x2A},
    };
    for (const options_case& c : cases) {
        EXPECT_EQ(zel::app::package_options(c.settings, c.silent), c.expected);
    }
}

} // namespace
