// The module lifetime registry, its destruction callbacks, the live-object counters and the
// destruction wait of the last module object.
#include "framework/core/modules/module_bases.h"
#include "framework/core/modules/module_counters.h"
#include "framework/core/modules/module_lifetime.h"

#include "framework/core/exceptions/exceptions.h"

#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zel::mi {
namespace {

using test_support::background_call;
using test_support::test_event;

// This class and the next add nothing of their own, so what the tests observe comes from the base
// templates.
class plain_module final : public Module<IModule> {};

class plain_exportable final : public Exportable<IExportable> {};

TEST(module_registry, concurrent_first_requests_get_the_same_registry) {
    std::shared_ptr<IModuleLifetime> first;
    std::shared_ptr<IModuleLifetime> second;
    {
        // Two threads ask at the same time, so both may find no registry yet; they must still end
        // up with one shared object.
        background_call a([&] { first = GetModuleLifetimeObject(); });
        background_call b([&] { second = GetModuleLifetimeObject(); });
        ASSERT_TRUE(a.finished_within(5000));
        ASSERT_TRUE(b.finished_within(5000));
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, GetModuleLifetimeObject());
    EXPECT_NE(dynamic_cast<ModuleLifetimeLib*>(first.get()), nullptr);
}

TEST(module_registry, a_module_registers_once) {
    // The tests use registries of their own, so nothing they add reaches the one shared by the
    // process.
    ModuleLifetimeLib registry;
    plain_module module;
    plain_module other;
    registry.register_module(&module);
    try {
        registry.register_module(&module);
        ADD_FAILURE() << "no exception";
    } catch (const exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "Module is being registered for the second time");
        EXPECT_EQ(e.code(), -1);
    }
    // The refused second registration leaves the first in force.
    EXPECT_TRUE(registry.is_registered(&module));
    EXPECT_FALSE(registry.is_registered(&other));
    EXPECT_FALSE(registry.still_used(&module));
}

TEST(module_registry, load_calls_the_factory) {
    ModuleLifetimeLib registry;
    const auto module = std::make_shared<plain_module>();
    EXPECT_EQ(registry.load([&] { return module; }), module);
    // A null factory becomes an empty std::function, and calling that throws bad_function_call.
    // Errors thrown by a real factory pass through load unchanged, as the next call shows.
    EXPECT_THROW(registry.load(nullptr), std::bad_function_call);
    try {
        registry.load([]() -> std::shared_ptr<IModule> { throw exceptions::error(2, "no module"); });
        ADD_FAILURE() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "no module");
        EXPECT_EQ(e.code(), 2);
    }
}

// Adds callbacks of priorities 5, 10 and 10 that append their names to `ran`.
std::vector<storage::callback_cookie> add_five_ten_ten(IModuleLifetime& registry, std::string& ran) {
    // The cookies keep the order of adding: index 0 is priority 5, 1 is first10 and 2 is second10,
    // and the rows of the next test rely on these positions. The caller must keep the vector,
    // because releasing a cookie unregisters its callback.
    std::vector<storage::callback_cookie> cookies;
    cookies.push_back(registry.add_destruction_callback([&] { ran += " 5"; }, 0, 5));
    cookies.push_back(registry.add_destruction_callback([&] { ran += " first10"; }, 0, 10));
    cookies.push_back(registry.add_destruction_callback([&] { ran += " second10"; }, 0, 10));
    return cookies;
}

// Priority decides first, so 5 comes last although it was added first. Among the two of priority
// 10 the newer runs first, which gives " second10 first10 5".
TEST(module_registry, destruction_callbacks_run_from_the_highest_priority_newest_first) {
    struct row {
        const char* name;
        std::function<void(std::unique_ptr<ModuleLifetimeLib>&, std::vector<storage::callback_cookie>&)> act;
        const char* expected;
    };
    const row rows[] = {
        {"run explicitly", [](auto& registry, auto&) { registry->run_destruction_callbacks(); },
         " second10 first10 5"},
        {"registry destroyed", [](auto& registry, auto&) { registry.reset(); }, " second10 first10 5"},
        {"a removed callback does not run",
         [](auto& registry, auto& cookies) {
             registry->remove_destruction_callback(cookies[1]);
             EXPECT_EQ(cookies[1].id(), 0) << "the cookie is cleared";
             registry->run_destruction_callbacks();
         },
         " second10 5"},
        {"a released cookie unregisters its callback",
         [](auto& registry, auto& cookies) {
             cookies[0].reset();
             registry->run_destruction_callbacks();
         },
         " second10 first10"},
        {"removing while unloading runs the callbacks up to the removed one",
         [](auto& registry, auto& cookies) {
             // Once the registry is unloading, removal no longer just drops the callback. It runs
             // callbacks in their usual order until the removed one has run: second10, then
             // first10. The callback of priority 5 lies behind it and has not run when the texts
             // are compared.
             registry->mark_unloading();
             registry->remove_destruction_callback(cookies[1]);
             EXPECT_NE(cookies[1].id(), 0) << "the cookie stays set";
         },
         " second10 first10"},
    };
    for (const row& r : rows) {
        // The callbacks hold a reference to this string, so it is declared before the registry and
        // outlives it. The cookies are destroyed first, except in the row that resets the
        // registry, where they are released after it is gone.
        std::string ran;
        auto registry = std::make_unique<ModuleLifetimeLib>();
        std::vector<storage::callback_cookie> cookies = add_five_ten_ten(*registry, ran);
        r.act(registry, cookies);
        EXPECT_EQ(ran, r.expected) << r.name;
    }
}

TEST(module_registry, removing_an_unknown_callback_fails_and_a_finished_one_is_forgotten) {
    ModuleLifetimeLib registry;
    ModuleLifetimeLib other;
    std::string ran;
    storage::callback_cookie mine = registry.add_destruction_callback([&] { ran += " mine"; }, 7, 1);
    storage::callback_cookie foreign = other.add_destruction_callback([] {}, 0, 1);
    // The id lies 100 beyond one handed out by the other registry, so it matches no callback of
    // the registry under test.
    storage::callback_cookie stranger(foreign.id() + 100, {});
    try {
        registry.remove_destruction_callback(stranger);
        ADD_FAILURE() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Callback not found");
    }
    registry.run_destruction_callbacks();
    EXPECT_EQ(ran, " mine");
    // A callback that has run is still known to the registry until it is removed, so this call
    // succeeds and clears the cookie.
    registry.remove_destruction_callback(mine);
    EXPECT_EQ(mine.id(), 0);
    try {
        // The removal has set the id of mine to 0, so a fresh cookie is built to ask for an id
        // once more.
        storage::callback_cookie again(1, {});
        registry.remove_destruction_callback(again);
        ADD_FAILURE() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Callback not found") << "a finished callback is forgotten once removed";
    }
}

// add returns a count from before the change: 0, then 1. The module half then goes from 1 by -2 to
// 0xFFFFFFFF while the exported half stays 1. After add(1, -1) both are 0, and the last add wraps
// only the exported half.
TEST(module_counters, halves_count_on_their_own_and_wrap_without_carry) {
    detail::live_object_counters counters;
    EXPECT_EQ(counters.add(1, 1), 0u);
    EXPECT_EQ(counters.add(-2, 0), 1u);
    EXPECT_EQ(counters.modules(), 0xFFFFFFFFu) << "the module half wraps";
    EXPECT_EQ(counters.exported(), 1u) << "without borrowing from the exported half";
    counters.add(1, -1);
    counters.add(0, -1);
    EXPECT_EQ(counters.modules(), 0u);
    EXPECT_EQ(counters.exported(), 0xFFFFFFFFu);
}

TEST(module_counters, module_and_exported_objects_count_themselves) {
    const uint32_t modules = detail::process_counters().modules();
    const uint32_t exported = detail::process_counters().exported();
    {
        plain_exportable exportable;
        plain_module module;
        EXPECT_EQ(detail::process_counters().modules(), modules + 1);
        // A module also counts as an exported object, so the two objects raise the exported count
        // by two and the module count by one.
        EXPECT_EQ(detail::process_counters().exported(), exported + 2);
    }
    EXPECT_EQ(detail::process_counters().modules(), modules);
    EXPECT_EQ(detail::process_counters().exported(), exported);
    // The lock raises the exported count without any object, and the unlock must follow to balance
    // it.
    module_lock();
    EXPECT_EQ(detail::process_counters().exported(), exported + 1);
    module_unlock();
    EXPECT_EQ(detail::process_counters().exported(), exported);
}

// The destruction wait's sleeps: counted, and each one lets the test act.
struct wait_probe {
    // sleep_once is passed on by its address and has no object to work with, so its state is
    // static. It carries over between tests, and each test must set it anew.
    static inline detail::live_object_counters* counters = nullptr;
    static inline unsigned sleeps = 0;
    static inline std::function<void(unsigned sleep)> on_sleep;

    static void sleep_once() {
        ++sleeps;
        if (on_sleep) {
            on_sleep(sleeps);
        }
    }
};

// The wait is for the last module only, and it ends when the dying module's own exported count of
// 1 is all that is left. With modules 1 and exported 2, a release at the third sleep lowers the
// count to 1 and the answer is 3; with no release the wait stops after 10. With modules 2 another
// module stays alive, so it does not sleep at all.
TEST(module_counters, the_last_module_waits_briefly_for_other_exported_objects) {
    struct row {
        const char* name;
        int32_t modules;   // before the release, the dying module included
        int32_t exported;  // the dying module included
        unsigned release_at_sleep;  // 0: the other exported object is never released
        unsigned expected_sleeps;
    };
    const row rows[] = {
        {"other modules alive: no wait", 2, 3, 0, 0},
        {"last module, nothing else exported: no wait", 1, 1, 0, 0},
        {"last module, another object released at the first sleep", 1, 2, 1, 1},
        {"last module, another object released at the third sleep", 1, 2, 3, 3},
        {"last module, never released: gives up after ten sleeps", 1, 2, 0, 10},
    };
    for (const row& r : rows) {
        detail::live_object_counters counters;
        // The counts are set directly, without real objects, so each row starts from exact
        // numbers.
        counters.add(r.modules, r.exported);
        wait_probe::counters = &counters;
        wait_probe::sleeps = 0;
        wait_probe::on_sleep = [&](unsigned sleep) {
            // Sleeps are numbered from 1, so a row with 0 never matches and the other object stays
            // counted.
            if (sleep == r.release_at_sleep) {
                counters.add(0, -1);
            }
        };
        EXPECT_EQ(counters.release_module(&wait_probe::sleep_once), r.expected_sleeps) << r.name;
        EXPECT_EQ(counters.modules(), static_cast<uint32_t>(r.modules - 1)) << r.name;
    }
    // The function refers to variables of the finished loop, so it is cleared before a later sleep
    // could call it.
    wait_probe::on_sleep = nullptr;
}

TEST(module_counters, the_last_module_returns_once_another_thread_released_its_object) {
    detail::live_object_counters counters;
    counters.add(1, 2);
    test_event waiting;
    test_event released;
    wait_probe::sleeps = 0;
    // The first sleep reports that the wait has begun and then blocks until the other thread has
    // lowered the count. This places the release inside the first sleep on every run, so the
    // result is exactly one sleep and does not depend on thread timing.
    wait_probe::on_sleep = [&](unsigned) {
        waiting.set();
        released.wait(5000);
    };
    unsigned sleeps = 0;
    {
        background_call releaser([&] {
            // Releasing before the wait has begun would leave nothing to wait for, and the number
            // of sleeps would be 0.
            waiting.wait(5000);
            counters.add(0, -1);
            released.set();
        });
        sleeps = counters.release_module(&wait_probe::sleep_once);
        EXPECT_TRUE(releaser.finished_within(5000));
    }
    wait_probe::on_sleep = nullptr;
    EXPECT_EQ(sleeps, 1u) << "it waited for the release, and no longer";
    // The remaining exported object is the dying module itself; release_module lowers only the
    // module count.
    EXPECT_EQ(counters.exported(), 1u);
}

} // namespace
} // namespace zel::mi
