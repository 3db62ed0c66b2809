// basic_unique_handle_test.cpp: the handle owner closes each handle exactly once, whichever way
// it goes (destruction, reset, move), never closes an empty one and gives a handle up on release.
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/core/handles/handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <windows.h>

namespace {

// Handles are small numbers; 0 and -1 both mean "no handle". Every close is recorded.
std::vector<int> closed;

struct counted_traits {
    using handle_type = int;
    static handle_type empty() noexcept { return -1; }
    static bool is_valid(handle_type handle) noexcept { return handle > 0; }
    static void close(handle_type handle) noexcept { closed.push_back(handle); }
};

// Only the empty value means "no handle": 0 is a handle like any other.
struct plain_traits {
    using handle_type = int;
    static handle_type empty() noexcept { return -1; }
    static void close(handle_type handle) noexcept { closed.push_back(handle); }
};

using counted = zel::win::basic_unique_handle<counted_traits>;
using plain = zel::win::basic_unique_handle<plain_traits>;

class basic_unique_handle : public ::testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

TEST_F(basic_unique_handle, closes_once_when_it_goes) {
    {
        const counted owner(7);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), 7);
    }
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(basic_unique_handle, invalid_values_are_stored_as_empty_and_never_closed) {
    for (const int value : {0, -1, -5}) {
        counted owner(value);
        EXPECT_FALSE(owner) << value;
        EXPECT_EQ(owner.get(), -1) << value;
        owner.reset();
    }
    const counted empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), -1);
    EXPECT_TRUE(closed.empty());
}

TEST_F(basic_unique_handle, without_is_valid_only_the_empty_value_is_no_handle) {
    {
        const plain zero(0);
        EXPECT_TRUE(zero);
        const plain none(-1);
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(closed, std::vector<int>{0});
}

TEST_F(basic_unique_handle, reset_closes_the_old_handle_and_takes_the_new_one) {
    counted owner(1);
    owner.reset(2);
    EXPECT_EQ(closed, std::vector<int>{1});
    EXPECT_EQ(owner.get(), 2);
    owner.reset();
    EXPECT_EQ(closed, (std::vector<int>{1, 2}));
    EXPECT_FALSE(owner);
}

TEST_F(basic_unique_handle, move_hands_the_handle_over_without_closing_it) {
    counted source(3);
    counted moved(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(moved.get(), 3);
    EXPECT_TRUE(closed.empty());

    counted target(4);
    target = std::move(moved);
    EXPECT_EQ(closed, std::vector<int>{4});
    EXPECT_EQ(target.get(), 3);
    EXPECT_FALSE(moved);

    auto& self = target;
    target = std::move(self);
    EXPECT_EQ(target.get(), 3);
    EXPECT_EQ(closed, std::vector<int>{4});
}

TEST_F(basic_unique_handle, release_gives_the_handle_up_without_closing_it) {
    counted owner(5);
    EXPECT_EQ(owner.release(), 5);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(closed.empty());
}

TEST(unique_handle, null_and_invalid_handle_value_are_both_empty) {
    for (const HANDLE value : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        const zel::win::unique_handle owner(value);
        EXPECT_FALSE(owner);
        EXPECT_EQ(owner.get(), INVALID_HANDLE_VALUE);
    }
}

TEST(unique_handle, closes_the_kernel_handle) {
    // The write end of a pipe held by the owner: once it is closed, a read ends with a broken pipe.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    const zel::win::unique_handle reader(read_end);
    { const zel::win::unique_handle writer(write_end); }
    char byte = 0;
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(reader.get(), &byte, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

} // namespace
