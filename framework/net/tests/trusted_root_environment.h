// trusted_root_environment.h: a stand-in's test CA as a trusted root for the whole run of a test
// executable (a GoogleTest environment around trusted_test_root).
//
//   [[maybe_unused]] const auto* registered =
//       zel::net::test_support::trust_root_during_tests([] { return standin() ? standin()->ca : ""; });
#pragma once
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace zel::net::test_support {

// ca_path gives the Windows path of the CA's PEM or DER file when the run begins, or an empty
// text when the executable runs without its stand-in. A CA the store refuses fails the run.
testing::Environment* trust_root_during_tests(std::function<std::string()> ca_path);

} // namespace zel::net::test_support
