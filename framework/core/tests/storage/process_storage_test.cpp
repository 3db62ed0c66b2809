// The process storage: one block per process, typed entries, the balanced entry tree, and
// memory that goes through the exported allocation connectors.
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/tests/test_threads.h"

#include "framework/core/storage/exported_connectors.h"
#include "framework/core/storage/process_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

namespace zel::storage {
namespace {

// Drives the storage through set_value and get_value and measures side effects by comparing the
// entry count and the live connector blocks before and after a call. The storage lives as long as
// the process and is shared by the tests here, so they use names of their own and compare counts
// with an earlier reading. Code that looks at entries or tree nodes directly holds the storage
// lock. Creation can be raced only once per process, so that test runs in a child and hands its
// result back as text.
constexpr wchar_t storage_class_name[] = L"{9C7565A2-47C2-4869-B388-8C7F9AD8E577}";

// Finds the block without get_process_storage, so asking does not create it. The class carries the
// block's address in lpfnWndProc, where a window procedure normally stands; here it is data, not
// something to call. Returns null when the lookup fails and leaves the last error for the caller
// to read.
process_storage* block_of_the_class() {
    WNDCLASSEXW found{};
    found.cbSize = sizeof found;
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), storage_class_name, &found)) {
        return nullptr;
    }
    return reinterpret_cast<process_storage*>(found.lpfnWndProc);
}

// The lock covers only the read, so the result is a snapshot that another thread's insert can
// outdate.
uint32_t entry_count() {
    process_storage& storage = get_process_storage();
    const sync::critical_section_lock guard(&storage.lock);
    return storage.entries_count;
}

// Only the difference between two readings matters to the tests, because entries made earlier keep
// their blocks.
int32_t live_connector_blocks() {
    return detail::allocation_connector_counts().live_blocks;
}

// Returns one address per thread, in thread order. Each thread writes only its own element of a
// vector sized beforehand, so the results need no lock, and the joins make them visible to the
// caller.
std::vector<process_storage*> get_from_threads(int threads) {
    std::vector<process_storage*> blocks(threads, nullptr);
    // Every thread reports ready, then all are let go at once.
    std::vector<test_support::test_event> ready(threads);
    const test_support::test_event start;
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop may have moved on before the thread
        // reads it. The rest is captured by reference and outlives the threads, which are joined
        // below.
        running.emplace_back([&, i] {
            ready[i].set();
            start.wait(10000);
            blocks[i] = &get_process_storage();
        });
    }
    for (const test_support::test_event& thread_ready : ready) {
        // A failed wait must not leave the function early: start still has to be set and the
        // threads joined, since destroying a joinable std::thread ends the process.
        EXPECT_TRUE(thread_ready.wait(10000));
    }
    start.set();
    for (std::thread& thread : running) {
        thread.join();
    }
    return blocks;
}

TEST(process_storage, every_thread_gets_the_block_the_window_class_carries) {
    const std::vector<process_storage*> blocks = get_from_threads(4);
    for (process_storage* block : blocks) {
        EXPECT_EQ(block, blocks[0]);
    }
    // The addresses agreeing with each other is not enough: they must also be the one another
    // module would find through the class.
    EXPECT_EQ(blocks[0], block_of_the_class());
    EXPECT_EQ(detail::class_registrations(), 1u) << "this executable registered the class once";
    EXPECT_EQ(blocks[0]->entries_heap, GetProcessHeap());
    EXPECT_EQ(blocks[0]->empty_value.value, nullptr);
    EXPECT_EQ(blocks[0]->empty_value.type.length, 0u);
}

// Child side: the first access of a fresh process, from eight threads at once.
TEST(process_storage_child, race_for_a_fresh_block) {
    const std::optional<std::wstring> report = test_support::child_report_path();
    if (!report) {
        GTEST_SKIP() << "runs only as a child of process_storage.racing_threads_of_a_fresh_process_register_once";
    }
    // Has to run before anything in this process asks for the storage, or there is no creation
    // left to race for.
    ASSERT_EQ(block_of_the_class(), nullptr) << "the block must not exist yet";
    // Tells a class that does not exist from a lookup that failed for another reason.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    const std::vector<process_storage*> blocks = get_from_threads(8);
    const bool same = std::all_of(blocks.begin(), blocks.end(), [&](process_storage* b) { return b == blocks[0]; });
    // to_string turns the bool into 1 or 0, so success reads "same=1 registrations=1", the exact
    // text the parent test expects.
    const std::string found = "same=" + std::to_string(same && blocks[0] == block_of_the_class()) +
                              " registrations=" + std::to_string(detail::class_registrations());
    ASSERT_TRUE(test_support::write_file(*report, found));
}

TEST(process_storage, racing_threads_of_a_fresh_process_register_once) {
    // The first argument must keep matching the suite and test name of the child side above, and
    // the second names the report file.
    EXPECT_EQ(test_support::child_test_report(L"process_storage_child.race_for_a_fresh_block",
                                              L"storage_race_report.txt"),
              "same=1 registrations=1");
}

TEST(process_storage, memory_comes_from_the_exported_connectors) {
    const HMODULE executable = GetModuleHandleW(nullptr);
    EXPECT_EQ(reinterpret_cast<FARPROC>(detail::allocate_connector()),
              GetProcAddress(executable, "zel_process_storage_allocate_connector"));
    EXPECT_EQ(reinterpret_cast<FARPROC>(detail::deallocate_connector()),
              GetProcAddress(executable, "zel_process_storage_deallocate_connector"));
    const uint32_t before = detail::allocation_connector_counts().allocations;
    set_value<uint32_t>("zel::tests::storage::through_connectors", 1);
    // Asks for more allocations, not a fixed number, so the test does not depend on how many
    // blocks a new entry takes.
    EXPECT_GT(detail::allocation_connector_counts().allocations, before);
}

// Has a second field so that the tests see whether the whole value is zeroed or replaced, not just
// its first four bytes.
struct pair_value {
    int32_t first;
    int32_t second;
};

TEST(process_storage, an_absent_name_reads_as_default_without_creating_an_entry) {
    const uint32_t entries = entry_count();
    const int32_t live = live_connector_blocks();
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::absent"), 0);
    // The same name is read under a second type without an exception: with no entry there is no
    // stored type to disagree with.
    const pair_value pair = get_value<pair_value>("zel::tests::storage::absent");
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 0);
    EXPECT_EQ(entry_count(), entries);
    EXPECT_EQ(live_connector_blocks(), live);
}

TEST(process_storage, a_value_of_the_same_type_is_replaced_and_the_old_block_freed) {
    set_value<pair_value>("zel::tests::storage::replaced", {1, 2});
    // Counted after the first set, so the blocks that stay with the new entry are already included
    // and the replacement must come out even.
    const uint32_t entries = entry_count();
    const int32_t live = live_connector_blocks();
    set_value<pair_value>("zel::tests::storage::replaced", {3, 4});
    const pair_value read = get_value<pair_value>("zel::tests::storage::replaced");
    EXPECT_EQ(read.first, 3);
    EXPECT_EQ(read.second, 4);
    EXPECT_EQ(entry_count(), entries);
    EXPECT_EQ(live_connector_blocks(), live) << "new value block and type text in, old ones out";
}

TEST(process_storage, another_type_under_the_same_name_throws_bad_cast_and_changes_nothing) {
    set_value<int32_t>("zel::tests::storage::typed", 5);
    const uint32_t entries = entry_count();
    const int32_t live = live_connector_blocks();
    EXPECT_THROW(set_value<double>("zel::tests::storage::typed", 2.5), std::bad_cast);
    EXPECT_EQ(live_connector_blocks(), live) << "the new value block and type text were freed";
    EXPECT_EQ(entry_count(), entries);
    EXPECT_THROW(get_value<double>("zel::tests::storage::typed"), std::bad_cast);
    // Both refused calls, the write and the read as double, must leave the stored 5 and its type
    // intact.
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::typed"), 5);
    EXPECT_EQ(live_connector_blocks(), live) << "reads free their type copies";
}

// If names were compared without regard to case, the three writes would hit one entry and each
// read would give 3.
TEST(process_storage, names_differing_in_letter_case_are_different_entries) {
    set_value<int32_t>("zel::tests::storage::Case", 1);
    set_value<int32_t>("zel::tests::storage::case", 2);
    set_value<int32_t>("zel::tests::storage::CASE", 3);
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::Case"), 1);
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::case"), 2);
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::CASE"), 3);
}

TEST(process_storage, the_empty_name_is_an_entry_like_any_other) {
    // The node of the empty name keeps no copy of its text: every later walk past it compares
    // against a null name.
    set_value<int32_t>("", 7);
    set_value<int32_t>("zel::tests::storage::beside_the_empty_name", 8);
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::beside_the_empty_name"), 8);
    EXPECT_EQ(get_value<int32_t>("zel::tests::storage::absent_beside_the_empty_name"), 0);
    EXPECT_EQ(get_value<int32_t>(""), 7);
    EXPECT_EQ(get_value<int32_t>(nullptr), 7) << "a null name is the empty name";
    // Writing through null must reach the entry of the empty name: its 7 becomes 9.
    set_value<int32_t>(nullptr, 9);
    EXPECT_EQ(get_value<int32_t>(""), 9);
}

TEST(process_storage, the_raw_entry_operations_hand_back_the_previous_value) {
    static int run = 0; // entries are never removed: a fresh name for every repetition
    const std::string name = "zel::tests::storage::raw" + std::to_string(++run);
    process_storage& storage = get_process_storage();
    // Taken for the rest of the test, because the raw operations are handed the storage itself and
    // the results are references and pointers into it.
    const sync::critical_section_lock guard(&storage.lock);
    // 0x1000 and 0x2000 are markers that the test only compares as addresses and never reads
    // through.
    entry_ref first(reinterpret_cast<void*>(0x1000), make_type_key(storage.entries_heap, "raw type"));
    const entry_ref empty = set_entry(storage, name.c_str(), first);
    EXPECT_FALSE(empty.has_type()) << "a new name hands back the empty value";
    EXPECT_EQ(first.type_name(), nullptr) << "the type text was taken over";

    entry_ref second(reinterpret_cast<void*>(0x2000), make_type_key(storage.entries_heap, "raw type"));
    // The second set swaps the contents: the entry now holds 0x2000, and the caller receives
    // 0x1000 together with its type text.
    const entry_ref previous = set_entry(storage, name.c_str(), second);
    EXPECT_EQ(previous.value(), reinterpret_cast<void*>(0x1000));
    EXPECT_STREQ(previous.type_name(), "raw type");

    EXPECT_EQ(find_entry(storage, name.c_str(), "raw type").value, reinterpret_cast<void*>(0x2000));
    // A missing name is reported by a reference to the storage's own empty_value, so the addresses
    // are compared, not the contents.
    EXPECT_EQ(&find_entry(storage, (name + " missing").c_str(), "raw type"), &storage.empty_value);
    EXPECT_THROW(find_entry(storage, name.c_str(), "other type"), std::bad_cast);
}

// A node's name; the empty name is stored as a null text.
std::string_view name_of(const entry_node* node) {
    // The null check gives the empty name an empty view, which sorts before every other name, so
    // the order checks need no special case.
    return node->name.text != nullptr ? std::string_view(node->name.text, node->name.length) : std::string_view();
}

// Walks a subtree and checks the tree's rules: order (unsigned bytes), parent links, stored
// heights and balance. Returns the subtree's height.

uint32_t check_subtree(const entry_node* node, const entry_node* parent, uint32_t& count) {
    // Height 0 for an empty subtree gives a leaf the height 1 + max(0, 0) = 1.
    if (node == nullptr) {
        return 0;
    }
    // One counter runs through the whole recursion, so after the call on the root it holds the
    // number of nodes reached.
    ++count;
    EXPECT_EQ(node->parent, parent);
    const std::string_view name = name_of(node);
    if (node->left != nullptr) {
        EXPECT_LT(name_of(node->left), name); // char_traits compare bytes unsigned
    }
    if (node->right != nullptr) {
        EXPECT_GT(name_of(node->right), name);
    }
    const uint32_t left = check_subtree(node->left, node, count);
    const uint32_t right = check_subtree(node->right, node, count);
    // The smaller height is taken from the larger because they are unsigned: 2 - 3 would wrap to a
    // huge number instead of giving a difference of 1.
    EXPECT_LE(std::max(left, right) - std::min(left, right), 1u) << name;
    // Worked out from the subtrees, not from the stored heights, so one wrong stored height does
    // not spread to the parents. Subtree heights 2 and 1 give 3.
    const uint32_t height = 1 + std::max(left, right);
    EXPECT_EQ(node->height, height) << name;
    return height;
}

TEST(process_storage, many_entries_keep_the_tree_ordered_and_balanced) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        names.push_back("zel::tests::avl::" + std::to_string(i));
        names.push_back("zel::tests::avl::\xC3\xA9" + std::to_string(i)); // bytes above 0x7F sort last
    }
    // Mixing the names avoids a purely sorted insertion order, and the fixed seed makes a failure
    // repeatable.
    std::shuffle(names.begin(), names.end(), std::mt19937(12345));
    for (size_t i = 0; i < names.size(); ++i) {
        set_value<uint32_t>(names[i].c_str(), static_cast<uint32_t>(i));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(get_value<uint32_t>(names[i].c_str()), i) << names[i];
    }

    process_storage& storage = get_process_storage();
    // The walk follows raw node pointers, so no other thread may insert or rebalance until it
    // ends.
    const sync::critical_section_lock guard(&storage.lock);
    uint32_t count = 0;
    const uint32_t height = check_subtree(storage.entries_root, nullptr, count);
    EXPECT_EQ(count, storage.entries_count);
    // This is the height limit of an AVL tree. For 800 entries it is 1.44 * log2(802), about 13.9,
    // so at most 13 levels; entries from other tests raise the count and the limit with it.
    EXPECT_LE(height, 1.44 * std::log2(count + 2.0));
}

} // namespace
} // namespace zel::storage
