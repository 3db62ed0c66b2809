// trusted_root_environment.cpp: see trusted_root_environment.h.
#include "framework/net/tests/trusted_root_environment.h"

#include "framework/core/text/utf8.h"
#include "framework/net/tests/trusted_test_root.h"

#include <memory>

namespace zel::net::test_support {

namespace {

// Holds a trusted_test_root for the length of a test run. SetUp asks for the path only when the
// run begins, and an empty path leaves the environment without effect; TearDown destroys the root,
// whose destructor takes back what it added.
class trusted_root_environment : public testing::Environment {
public:
    explicit trusted_root_environment(std::function<std::string()> ca_path) : ca_path_(std::move(ca_path)) {}

    void SetUp() override {
        const std::string path = ca_path_();
        if (path.empty()) {
            return;
        }
        root_ = std::make_unique<trusted_test_root>(utf8_to_utf16(path));
        ASSERT_TRUE(root_->trusted()) << "the stand-in's CA " << path << " could not be made a trusted root";
    }
    void TearDown() override { root_.reset(); }

private:
    std::function<std::string()> ca_path_;
    std::unique_ptr<trusted_test_root> root_;
};

} // namespace

testing::Environment* trust_root_during_tests(std::function<std::string()> ca_path) {
    // GoogleTest takes ownership of the environment and deletes it, so the caller must not.
    return testing::AddGlobalTestEnvironment(new trusted_root_environment(std::move(ca_path)));
}

} // namespace zel::net::test_support
