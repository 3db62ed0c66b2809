// The performance-logger storage module: reached through its handle (version 3), installing,
// replacing and removing a logger, records of task runs reaching it, refusing a logger of
// another version, telling the logger once when the storage goes, and the getter staying with
// the storage that installed it.
#include "log_capture.h"

#include "framework/core/modules/interface_versions.h"
#include "framework/core/modules/wrong_ifc_version.h"
#include "framework/tasks/accounting/performance_logger_storage.h"
#include "framework/tasks/task/task_with_proc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace zel::tasklib {
namespace {

using storage_handle = performance_logger::performance_logger_storage_interface;

class counting_logger : public performance_logger_ifc {
public:
    void on_storage_destroyed() override { ++storage_goodbyes; }
    // Keeps only the kind and the name, joined by a space, so kind 2 with the name "measured"
    // becomes "2 measured". The times and counters vary from run to run and are left out of the
    // comparison.
    void record(int32_t kind, const char* name, const FILETIME&, double, const cpu_seconds&, const int64_t*) override {
        const std::lock_guard guard(lock);
        records.emplace_back(std::to_string(kind) + " " + name);
    }

    // Returns a copy made under the lock, so a caller can compare it while other threads may still
    // be recording.
    std::vector<std::string> seen() {
        const std::lock_guard guard(lock);
        return records;
    }

    std::atomic<int> storage_goodbyes{0};
    std::mutex lock;
    std::vector<std::string> records;
};

// A logger built against version 3 of the interface.
class outdated_logger final : public counting_logger {
public:
    // Overrides only the reported number; the class is otherwise a working logger, so a refusal
    // can come from the version check alone.
    int32_t interface_version() const override { return 3; }
};

TEST(performance_logger_storage, the_module_comes_through_its_handle_with_version_3) {
    const std::shared_ptr<performance_logger_storage_module> storage = storage_handle::get();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->interface_version(), 3);
    EXPECT_EQ(storage->module_interface_base_version(), 3);
    EXPECT_EQ(storage->version_check_version(), 1);
    EXPECT_NO_THROW(mi::check_module_versions<performance_logger_storage_module>(*storage));
    EXPECT_EQ(storage_handle::get(), storage);
    EXPECT_TRUE(storage_handle().is_loaded());
    EXPECT_TRUE(mi::GetModuleLifetimeObject()->is_registered(storage.get()));
}

TEST(performance_logger_storage, runs_reach_the_installed_logger_until_it_is_removed) {
    const auto storage = storage_handle::get();
    // The handle gives the same storage to every test in the process, so this holds only if each
    // test that installs a logger also removes it before it ends.
    EXPECT_EQ(storage->get_logger(), nullptr) << "nothing is installed at first";

    const auto logger = std::make_shared<counting_logger>();
    storage->set_logger(logger);
    EXPECT_EQ(storage->get_logger(), logger);
    make_task("measured", [] {})->run(true);
    // The record is looked for right after run returns, so it has to be delivered before that
    // point, not later from another thread.
    EXPECT_EQ(logger->seen(), (std::vector<std::string>{"2 measured"}));

    const auto outdated = std::make_shared<outdated_logger>();
    try {
        storage->set_logger(outdated);
        ADD_FAILURE() << "no exception";
    } catch (const WrongIfcVersion& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("performance_logger_ifc\n\tVersion: 4"), std::string::npos) << text;
        EXPECT_NE(text.find("outdated_logger\n\tVersion: 3"), std::string::npos) << text;
    }
    // The version check has to come before the swap: a refused logger leaves the installed one
    // untouched.
    EXPECT_EQ(storage->get_logger(), logger) << "the previous logger stays";

    storage->set_logger(nullptr);
    EXPECT_EQ(storage->get_logger(), nullptr);
    make_task("unmeasured", [] {})->run(true);
    // Still the single record from "measured"; the run made after the removal added nothing.
    EXPECT_EQ(logger->seen().size(), 1u);
    // Only the local shared_ptr is left, so neither the storage nor a finished run still holds a
    // reference.
    EXPECT_EQ(logger.use_count(), 1) << "the storage let it go";
}

TEST(performance_logger_storage, a_storage_that_goes_tells_its_logger_once_and_lets_it_go) {
    const auto logger = std::make_shared<counting_logger>();
    // Declared outside the block so that it is still capturing when the storage's destructor
    // writes its log line at the closing brace.
    const test_support::log_capture log;
    {
        performance_logger::performance_logger_storage_module_impl storage;
        storage.set_logger(logger);
        // Installing the same logger again must neither count as a goodbye nor lead to two of them
        // later: the count is 0 here and 1 after the block.
        storage.set_logger(logger);
        EXPECT_EQ(logger->storage_goodbyes.load(), 0);
    }
    EXPECT_EQ(logger->storage_goodbyes.load(), 1);
    EXPECT_EQ(logger.use_count(), 1);
    // The padding is part of the match, so the tag must appear with exactly these four spaces.
    EXPECT_NE(log.text().find("[tasklib    ]"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("performance_logger_storage_module_impl::~performance_logger_storage_module_impl"),
              std::string::npos);
}

// The getter goes with the storage that installed it; another storage that comes and goes
// meanwhile leaves it in place.
TEST(performance_logger_storage, a_second_storage_that_goes_leaves_the_getter_of_the_first) {
    const auto storage = storage_handle::get();
    const auto logger = std::make_shared<counting_logger>();
    storage->set_logger(logger);
    { performance_logger::performance_logger_storage_module_impl second; }
    make_task("still measured", [] {})->run(true);
    EXPECT_EQ(logger->seen(), (std::vector<std::string>{"2 still measured"}));
    // Leaves the shared storage empty again, which the test that expects no logger at first
    // depends on, whatever the order of the tests.
    storage->set_logger(nullptr);
}

} // namespace
} // namespace zel::tasklib
