// Lifetime objects: one creation under concurrent access, failed creations, recursive creation,
// placement outside static memory, and teardown by the at-exit actions (in a child process).
#include "framework/core/lifetime/lifetime_object.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/lifetime_errors.h"

#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace zel::lifetime {
namespace {

using test_support::background_call;
using test_support::held_creation;
using test_support::what_of;

// Exercises a holder that creates its object on first access through a factory given by the
// caller, and destroys it in an at-exit action. A creation is attempted once: threads arriving
// meanwhile wait for its result, and a failure is final. The holders are therefore static, with a
// fresh one for each scenario, since a used holder cannot be reset. Teardown ends the life of the
// holders in a whole process, so that part runs in a child process, which reports through a file.
struct counted {
    static inline std::atomic<int> alive{0};
    explicit counted(int initial) : value(initial) { ++alive; }
    ~counted() { --alive; }
    int value;
};

const char* const static_memory_text =
    "lifetime_object must be allocated on static memory (static or global variable or member of such a variable).";

// The first thread is held inside the factory while the second asks for the same object. Both must
// end with the same outcome, the same address or the same error text, from a single factory call.
TEST(lifetime_object, concurrent_first_accesses_run_the_factory_once) {
    struct row {
        const char* name;
        bool factory_throws;
    };
    const row rows[] = {{"factory succeeds", false}, {"factory throws", true}};
    // One holder per row, because the outcome of the first row would otherwise be what the second
    // one sees. They are static since a holder on the stack refuses access.
    static constinit lifetime_object<counted, 10> holders[2];

    for (size_t index = 0; index < std::size(rows); ++index) {
        const row& r = rows[index];
        lifetime_object<counted, 10>& holder = holders[index];
        held_creation creation;
        const auto factory = [&] {
            creation.enter();
            if (r.factory_throws) {
                throw exceptions::error(5, "factory failed");
            }
            return std::make_unique<counted>(7);
        };
        const counted* first_object = nullptr;
        const counted* second_object = nullptr;
        std::string first_failure;
        std::string second_failure;
        {
            background_call first([&] { first_failure = what_of([&] { first_object = &holder.access(factory); }); });
            // The second access may start only once the first is inside the factory; otherwise
            // either thread could become the creator.
            ASSERT_TRUE(creation.wait_entered(5000)) << r.name;
            background_call second([&] { second_failure = what_of([&] { second_object = &holder.access(factory); }); });
            EXPECT_TRUE(second.still_running_after(200)) << r.name << ": the second thread waits for the creation";
            creation.release();
            EXPECT_TRUE(first.finished_within(5000)) << r.name;
            EXPECT_TRUE(second.finished_within(5000)) << r.name;
        }
        EXPECT_EQ(creation.calls(), 1) << r.name;
        if (r.factory_throws) {
            EXPECT_EQ(first_failure, "factory failed") << r.name;
            EXPECT_EQ(second_failure, "factory failed") << r.name;
        } else {
            ASSERT_NE(first_object, nullptr) << r.name;
            EXPECT_EQ(first_object, second_object) << r.name;
            EXPECT_EQ(first_object->value, 7) << r.name;
        }
    }
}

// Each Record value instantiates its own function and so its own static holder, which keeps the
// two failure modes apart. The counter belongs to the caller and shows that accesses two and three
// do not reach the factory.
template <failure_record Record>
std::vector<std::string> fail_then_access_again(int& factory_calls) {
    static constinit lifetime_object<counted, 10, Record> holder;
    // The return type is spelled out because the body only throws; deduction would give void.
    const auto factory = [&]() -> std::unique_ptr<counted> {
        ++factory_calls;
        throw exceptions::error(5, "factory failed");
    };
    std::vector<std::string> failures;
    for (int access = 0; access < 3; ++access) {
        failures.push_back(what_of([&] { holder.access(factory); }));
    }
    return failures;
}

// The first access reports the factory's own error in both modes. Later ones repeat it when the
// exception is kept, or get the general text when it is forgotten.
TEST(lifetime_object, a_failed_creation_is_final) {
    struct row {
        const char* name;
        std::vector<std::string> (*fail_three_times)(int& factory_calls);
        const char* later_failure;
    };
    const row rows[] = {
        {"failure kept", &fail_then_access_again<failure_record::keep_exception>, "factory failed"},
        {"failure forgotten", &fail_then_access_again<failure_record::forget_exception>, "Object creation failed"},
    };
    for (const row& r : rows) {
        int factory_calls = 0;
        const std::vector<std::string> failures = r.fail_three_times(factory_calls);
        EXPECT_EQ(factory_calls, 1) << r.name;
        EXPECT_EQ(failures[0], "factory failed") << r.name;
        EXPECT_EQ(failures[1], r.later_failure) << r.name;
        EXPECT_EQ(failures[2], r.later_failure) << r.name;
    }
}

lifetime_object<counted, 10>& self_reaching_holder() {
    static constinit lifetime_object<counted, 10> holder;
    return holder;
}

// The factory calls back into the same holder on the same thread while the creation is still going
// on. The inner access throws, the exception leaves the factory, and the outer creation fails with
// it, so make_unique is not reached.
counted& access_self_reaching() {
    return self_reaching_holder().access([] {
        access_self_reaching();
        return std::make_unique<counted>(1);
    });
}

TEST(lifetime_object, a_factory_reaching_its_own_holder_fails_instead_of_waiting_for_itself) {
    std::vector<std::string> failures;
    {
        // A separate thread lets the test bound the wait, so a recursive access that blocked would
        // show up as a failed assertion.
        background_call creator([&] {
            for (int access = 0; access < 2; ++access) {
                try {
                    access_self_reaching();
                    failures.push_back("no exception");
                } catch (const exceptions::fatal& e) {
                    failures.push_back(e.what());
                }
            }
        });
        ASSERT_TRUE(creator.finished_within(5000)) << "the recursive access must not wait for itself";
    }
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("recursive creation"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[1], failures[0]) << "the failure is kept for later accesses";
}

// Reading the process id rules out constant initialisation, so the object is built by a start-up
// constructor. Its memory is still static, and that is what the holder's check goes by.
struct holder_with_runtime_constructor {
    holder_with_runtime_constructor() : marker(GetCurrentProcessId()) {}
    DWORD marker;
    lifetime_object<counted, 10> holder;
};

holder_with_runtime_constructor static_member_holder;

// The heap and stack holders refuse before calling the factory. The static member accepts both
// accesses: the first creates and the second finds the object, so the factory count ends at 1.
TEST(lifetime_object, holders_outside_static_memory_are_refused) {
    int factory_calls = 0;
    const auto factory = [&] {
        ++factory_calls;
        return std::make_unique<counted>(3);
    };
    auto heap_holder = std::make_unique<lifetime_object<counted, 10>>();
    lifetime_object<counted, 10> stack_holder;

    struct row {
        const char* name;
        lifetime_object<counted, 10>* holder;
        const char* expected;
    };
    const row rows[] = {
        {"on the heap", heap_holder.get(), static_memory_text},
        {"on the stack", &stack_holder, static_memory_text},
        {"member of a static built at run time", &static_member_holder.holder, "no exception"},
    };
    for (const row& r : rows) {
        // The second access shows that a refusal repeats with the same text and code.
        for (int access = 0; access < 2; ++access) {
            try {
                r.holder->access(factory);
                EXPECT_STREQ("no exception", r.expected) << r.name;
            } catch (const exceptions::fatal& e) {
                EXPECT_STREQ(e.what(), r.expected) << r.name;
                EXPECT_EQ(e.code(), -1) << r.name;
            }
        }
    }
    EXPECT_EQ(factory_calls, 1) << "only the holder in static memory creates";
}

// Child side of the teardown test: creates two objects, runs every at-exit action, accesses
// them again and reports what it saw.
std::vector<int> destruction_order;

// The destructor logs the priority, so destruction_order shows the teardown sequence.
struct recorded {
    explicit recorded(int priority) : priority_(priority) {}
    ~recorded() { destruction_order.push_back(priority_); }
    int priority_;
};

// Running the at-exit actions with minimum 0 covers the whole process and cannot be undone, so
// without a report path from a parent the test skips itself.
TEST(lifetime_object_child, teardown_report) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child of at_exit_actions_tear_objects_down";
    }
    static constinit lifetime_object<recorded, 10> low;
    static constinit lifetime_object<recorded, 201000> high;
    // The low priority is created first on purpose: the expected order "201000 10" then matches
    // priority order. Reverse creation order would give the same result, but creation order would
    // not.
    low.access([] { return std::make_unique<recorded>(10); });
    high.access([] { return std::make_unique<recorded>(201000); });

    run_at_exit_actions(0);

    // The factory offered here must not run: a destroyed holder refuses access and does not create
    // a second object.
    std::string seen = what_of([] { low.access([] { return std::make_unique<recorded>(-1); }); });
    seen += "|" + what_of([] { high.get(); });
    seen += "|order";
    for (const int priority : destruction_order) {
        seen += " " + std::to_string(priority);
    }
    ASSERT_TRUE(test_support::write_file(*report, seen));
}

TEST(lifetime_object, at_exit_actions_tear_objects_down) {
    EXPECT_EQ(test_support::child_test_report(L"lifetime_object_child.teardown_report", L"lifetime_teardown_report.txt"),
              "Object was already destroyed|Object was already destroyed|order 201000 10");
}

} // namespace
} // namespace zel::lifetime
