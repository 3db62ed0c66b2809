// Ini storage on a hostile settings file: a header nested 100,000 levels deep. Reads find
// nothing, a write fails with the file's error, and neither the storage nor its file suffer.
#include "framework/settings/storages/ini_accessor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <memory>

namespace zel::settings_accessor {
namespace {

TEST(IniAccessorHostileFile, NestedFarTooDeepIsReadAsNothingAndNeverRewritten) {
    test_support::temp_folder folder;
    const std::wstring file = folder.file(L"settings.ini");
    std::string content = "\xEF\xBB\xBF\r\n[Common]\r\nK=v\r\n\r\n[a";
    for (int level = 1; level < 100000; ++level) {
        content += ".a";
    }
    content += "]\r\nDeep=1\r\n";
    ASSERT_GT(content.size(), 200000u);
    ASSERT_TRUE(test_support::write_file(file, content));
    {
        auto storage = std::make_shared<IniAccessor>(file);
        storage->stopWatching();
        EXPECT_FALSE(storage->read(L"Common", L"K"));
        try {
            storage->write(L"Common", L"K", settings_lite::Value(L"x"));
            ADD_FAILURE() << "written";
        } catch (const exceptions::error& refused) {
            EXPECT_EQ(refused.code(), ERROR_INVALID_DATA);
        }
    }
    EXPECT_EQ(test_support::read_shared(file), content);
}

} // namespace
} // namespace zel::settings_accessor
