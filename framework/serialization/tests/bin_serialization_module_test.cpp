// The binary serialization module: values by type name, creator registrations and their release.
#include "framework/serialization/data_creator_map.h"
#include "framework/serialization/tests/serialization_test_support.h"

#include "framework/core/handles/handle.h"
#include "testing/hang_bound.h"

#include <thread>

namespace zel::serialization {
namespace {

// Exercises the module that makes values by type name: built-in types, creators registered at run
// time, and values handed in together with a library handle. The module is shared between calls,
// so a registration made in one statement is seen by the next, and it lasts as long as its cookie.
// CreateData returns a holder, or null when it has no value to give. The later tests follow
// ownership: a cookie's release waits for holders made through it, and a holder keeps its value
// alive.
TEST(BinSerializationModule, MakesBuiltinValuesAndNothingForUnknownNames) {
    const auto module = get_bin_serialization_module();
    EXPECT_EQ(module->LifetimePriority(), 201005u);
    const auto holder = module->CreateData("int32");
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(dynamic_cast<IntegerData<int>*>(holder->Data()), nullptr);
    EXPECT_EQ(module->CreateData("nobody.registered"), nullptr);
    EXPECT_EQ(module->CreateData(""), nullptr);
}

TEST(BinSerializationModule, CreatorThatGivesNothingGivesAnEmptyHolder) {
    // The cookie has to stay alive although it is not read again. Without it the name would be
    // gone, and the null below would come from an unknown name instead of from the empty creator.
    const auto cookie = get_bin_serialization_module()->RegisterCreator("test.nothing", [] {
        return std::shared_ptr<IData>();
    });
    EXPECT_EQ(get_bin_serialization_module()->CreateData("test.nothing"), nullptr);
}

TEST(BinSerializationModule, OldestRegistrationWinsUntilItsCookieGoes) {
    const auto module = get_bin_serialization_module();
    auto first = module->RegisterCreator("test.two", [] { return std::make_shared<string_data_t>(); });
    const auto second = module->RegisterCreator("test.two", [] { return std::make_shared<blob_data_t>(); });
    // The class of the value tells which creator ran: string_data_t for the first, blob_data_t for
    // the second.
    EXPECT_NE(dynamic_cast<string_data_t*>(module->CreateData("test.two")->Data()), nullptr);
    // The holder made above was a temporary and ended with its statement. Were it still alive,
    // this reset would wait for it.
    first.reset();
    EXPECT_NE(dynamic_cast<blob_data_t*>(module->CreateData("test.two")->Data()), nullptr);
}

TEST(BinSerializationModule, RegistrationNumbersCountAcrossNames) {
    // A map of its own, so the numbers start at 1 whatever is registered in the module.
    impl::DataCreatorMap map;
    const data_creator creator = [] { return std::make_shared<string_data_t>(); };
    EXPECT_EQ(map.registerCreator("b", creator), 1);
    EXPECT_EQ(map.registerCreator("a", creator), 2);
    EXPECT_EQ(map.registerCreator("b", creator), 3);
    EXPECT_EQ(map.unregisterCreator("b", 3).number, 3);
    // The first removal took the entry out, so the same number now finds nothing and gives a null
    // counter.
    EXPECT_EQ(map.unregisterCreator("b", 3).counter, nullptr);
}

TEST(BinSerializationModule, CookieReleaseWaitsForTheValuesMadeThroughIt) {
    const auto module = get_bin_serialization_module();
    auto cookie = module->RegisterCreator("test.leased", [] { return std::make_shared<string_data_t>(); });
    auto holder = module->CreateData("test.leased");
    ASSERT_NE(holder, nullptr);

    win::unique_handle released(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The reset needs a thread of its own: it blocks until the holder is gone, and this thread is
    // the one that drops the holder.
    std::thread releaser([&] {
        cookie.reset();
        SetEvent(released.get());
    });
    // The timeout is the wanted result, since the holder is still alive.
    EXPECT_EQ(WaitForSingleObject(released.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(module->CreateData("test.leased"), nullptr);  // unregistered before the wait
    holder.reset();
    EXPECT_EQ(WaitForSingleObject(released.get(), test_support::hang_bound_ms(1000)), WAIT_OBJECT_0);
    releaser.join();
}

// The holder alone keeps the value alive and its module loaded; both go with the holder.
TEST(BinSerializationModule, HolderOfAValueMadeElsewhereKeepsIt) {
    // A system library the test program does not load otherwise.
    const wchar_t* const library = L"msimg32.dll";
    ASSERT_EQ(GetModuleHandleW(library), nullptr);
    const HMODULE module = LoadLibraryW(library);
    ASSERT_NE(module, nullptr);

    auto value = std::make_shared<string_data_t>();
    value->MutableValue() = "x";
    const std::weak_ptr<string_data_t> watched = value;
    auto holder = get_bin_serialization_module()->CreateData(std::move(value), module);
    // Gives back the test's own reference. The library stays loaded from here on because of the
    // reference the holder has.
    FreeLibrary(module);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(GetModuleHandleW(library), module);
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(dynamic_cast<string_data_t*>(holder->Data())->Value(), "x");

    holder.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(GetModuleHandleW(library), nullptr);
}

TEST(BinSerializationModule, HolderOfAValueWithoutModuleKeepsTheValue) {
    auto value = std::make_shared<string_data_t>();
    const std::weak_ptr<string_data_t> watched = value;
    auto holder = get_bin_serialization_module()->CreateData(std::move(value), nullptr);
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(watched.expired());
    holder.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace zel::serialization
