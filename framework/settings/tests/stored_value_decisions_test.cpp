// Writes skipped because the value is already stored, and deletes skipped because there is
// nothing to delete, decided on the settings file as it is now: another writer's change made
// just before (while the watcher has not noticed it yet, or after watching stopped) must not
// turn a write or a delete into a success that changed nothing.
#include "framework/settings/access/marshalling_routing.h"
#include "framework/settings/storages/ini_accessor.h"
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/tests/test_threads.h"

#include <functional>
#include <string>

namespace zel::settings {
namespace {

enum class watching { running, stopped };

struct decision_case {
    const char* name;
    // The storage's own value, written through the store access.
    std::function<std::uint32_t(PropertyStoreAccess&, MarshallingRouting&, const PhysicalPropertyPath&)> own;
    // Another writer's change of the file, straight after.
    std::function<bool(const std::wstring& file)> outside;
    // The operation that must not be skipped.
    std::function<std::uint32_t(PropertyStoreAccess&, MarshallingRouting&, const PhysicalPropertyPath&)> operation;
    // What the file must hold afterwards.
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
};

const wchar_t* const gone = L"<gone>";

std::uint32_t write_v(PropertyStoreAccess& access, MarshallingRouting&, const PhysicalPropertyPath& where) {
    return access.WriteString(where, L"v");
}

std::uint32_t write_5(PropertyStoreAccess& access, MarshallingRouting&, const PhysicalPropertyPath& where) {
    return access.WriteInt64(where, 5);
}

bool outside_x(const std::wstring& file) {
    return ini::write_string(file, L"Common", L"K", L"x");
}

const decision_case cases[] = {
    {"WriteString", write_v, outside_x, write_v, L"Common", L"K", L"v"},
    {"WriteInt64", write_5, outside_x, write_5, L"Common", L"K", L"5"},
    {"RoutedWriteString", write_v, outside_x,
     [](PropertyStoreAccess&, MarshallingRouting& routing, const PhysicalPropertyPath& where) {
         return routing.RoutedWriteString(where, std::wstring(L"v"));
     },
     L"Common", L"K", L"v"},
    {"RoutedWriteInt32", write_5, outside_x,
     [](PropertyStoreAccess&, MarshallingRouting& routing, const PhysicalPropertyPath& where) {
         return routing.RoutedWriteInt32(where, 5);
     },
     L"Common", L"K", L"5"},
    {"RemoveOfAKeyJustAdded", write_v,
     [](const std::wstring& file) { return ini::write_string(file, L"Common", L"Added", L"x"); },
     [](PropertyStoreAccess& access, MarshallingRouting&, const PhysicalPropertyPath& where) {
         return access.Remove(PhysicalPropertyPath(where.StoreType(), where.StorePath(), L"Common", L"Added"));
     },
     L"Common", L"Added", gone},
    {"RemoveOfASectionJustAdded", write_v,
     [](const std::wstring& file) { return ini::write_string(file, L"Fresh", L"k", L"x"); },
     [](PropertyStoreAccess& access, MarshallingRouting&, const PhysicalPropertyPath& where) {
         return access.Remove(PhysicalPropertyPath(where.StoreType(), where.StorePath(), L"Fresh", L""));
     },
     L"Fresh", L"k", gone},
};

class StoredValueDecisionsTest : public test_support::SettingsFixture,
                                 public ::testing::WithParamInterface<watching> {
protected:
    // The storage of the file, watched or not as the case asks, its tree read after the own
    // write, so that only another writer's change can make it old.
    void prepare(const decision_case& row, const PhysicalPropertyPath& where,
                 const std::shared_ptr<settings_accessor::IniAccessor>& storage) {
        ASSERT_TRUE(storage);
        ASSERT_EQ(row.own(*access_, routing_, where), 0u);
        if (GetParam() == watching::stopped) {
            context_.accessor.stopWatchingAll();
            std::wstring text;
            ASSERT_EQ(access_->ReadString(where, text), 0u);
        } else {
            ASSERT_TRUE(test_support::holds_within(20000, [&] { return storage->watching(); }));
        }
        ASSERT_FALSE(storage->stale());
    }

    void check(const decision_case& row, const PhysicalPropertyPath& where,
               const std::shared_ptr<settings_accessor::IniAccessor>& storage) {
        prepare(row, where, storage);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(row.outside(where.StorePath()));
        EXPECT_EQ(row.operation(*access_, routing_, where), 0u) << row.name;
        EXPECT_EQ(ini::read_string(where.StorePath(), row.section, row.key, gone), row.expected) << row.name;
    }

    MarshallingRouting routing_{context_, *access_};
};

// Each case has a file of its own: avcfg://<case>/... and <folder>\<case>.ini.
std::wstring wide(const char* name) {
    return std::wstring(name, name + std::char_traits<char>::length(name));
}

TEST_P(StoredValueDecisionsTest, IniStore) {
    for (const decision_case& row : cases) {
        SCOPED_TRACE(row.name);
        const PhysicalPropertyPath where = access_->ResolvePhysicalPath(L"avcfg://" + wide(row.name) + L"/Common/K");
        check(row, where,
              std::dynamic_pointer_cast<settings_accessor::IniAccessor>(
                  context_.accessor.getStorage(L"avcfg", wide(row.name))));
    }
}

TEST_P(StoredValueDecisionsTest, IniFileByName) {
    for (const decision_case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::wstring file = folder_.file(wide(row.name) + L".ini");
        const PhysicalPropertyPath where(store_type::ini_file, file, L"Common", L"K");
        check(row, where,
              std::dynamic_pointer_cast<settings_accessor::IniAccessor>(context_.accessor.getObjectStorage(file)));
    }
}

INSTANTIATE_TEST_SUITE_P(Watcher, StoredValueDecisionsTest, ::testing::Values(watching::running, watching::stopped),
                         [](const ::testing::TestParamInfo<watching>& info) {
                             return info.param == watching::running ? "Running" : "Stopped";
                         });

} // namespace
} // namespace zel::settings
