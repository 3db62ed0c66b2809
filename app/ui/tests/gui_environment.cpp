// The libraries the window needs, loaded for the whole test run as the main function does.
#include "app/ui/gui_libraries.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class gui_environment : public testing::Environment {
public:
    void SetUp() override { libraries_ = std::make_unique<zel::app::gui_libraries>(); }
    void TearDown() override { libraries_.reset(); }

private:
    std::unique_ptr<zel::app::gui_libraries> libraries_;
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new gui_environment);

} // namespace
