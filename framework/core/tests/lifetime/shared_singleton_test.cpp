// Shared singletons: one creation under concurrent first access, and the destroyed-singleton
// error after the holder's destructor.
#include "framework/core/lifetime/shared_singleton.h"

#include "framework/core/exceptions/exceptions.h"

#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <new>

namespace zel::lifetime {
namespace {

using test_support::background_call;
using test_support::held_creation;

// The first thread is held inside the factory while the second calls get, so the two first
// accesses really overlap. The second starts only after wait_entered succeeds; started earlier, it
// could become the creating thread itself.
TEST(shared_singleton, concurrent_first_gets_create_one_object) {
    static constinit shared_singleton<int> holder;
    held_creation creation;
    const auto factory = [&] {
        creation.enter();
        return std::make_shared<int>(5);
    };
    std::shared_ptr<int> first_object;
    std::shared_ptr<int> second_object;
    {
        background_call first([&] { first_object = holder.get(factory); });
        ASSERT_TRUE(creation.wait_entered(5000));
        background_call second([&] { second_object = holder.get(factory); });
        EXPECT_TRUE(second.still_running_after(200)) << "the second thread waits on the creation lock";
        creation.release();
        EXPECT_TRUE(first.finished_within(5000));
        EXPECT_TRUE(second.finished_within(5000));
    }
    EXPECT_EQ(creation.calls(), 1);
    ASSERT_NE(first_object, nullptr);
    EXPECT_EQ(first_object, second_object);
    EXPECT_EQ(*first_object, 5);
    // first_object still owns the object, so an equal pointer means the stored one came back and
    // not a new one at a reused address.
    EXPECT_EQ(holder.get(factory), first_object);
}

TEST(shared_singleton, get_after_the_holder_was_destroyed_throws_the_destroyed_singleton_error) {
    // The holder's storage outlives it, as a static's does during process teardown.
    alignas(shared_singleton<int>) static unsigned char storage[sizeof(shared_singleton<int>)];
    // Placement new lets the test choose when the holder's lifetime ends; there is no matching
    // delete, since the bytes are static.
    auto* holder = new (storage) shared_singleton<int>;
    int factory_calls = 0;
    const auto factory = [&] {
        ++factory_calls;
        return std::make_shared<int>(1);
    };
    // The shared_ptr returned by get is a temporary that ends with this statement, so the holder
    // is left as the object's sole owner.
    const std::weak_ptr<int> object = holder->get(factory);
    holder->~shared_singleton<int>();

    EXPECT_TRUE(object.expired()) << "the destructor lets the object go";
    try {
        holder->get(factory);
        ADD_FAILURE() << "no exception";
    } catch (const exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "Singleton already destroyed");
        EXPECT_EQ(static_cast<uint32_t>(e.code()), 0xC0000005u);
    }
    // Still 1 from the first get: the error is raised before the factory is called again.
    EXPECT_EQ(factory_calls, 1);
}

} // namespace
} // namespace zel::lifetime
