// The crypto context's callbacks: guarded calls and page reservation edge cases.
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/tests/scoped_crypto_context.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zel::crypto {
namespace {

TEST(crypto_context, init_fills_callbacks_and_page_size) {
    // Has to come before the first read of context(), which is shared by the tests in this
    // process. The address comparisons show that the context holds the library's own functions,
    // which the tests below call directly.
    ensure_context();
    const crypto_context& c = context();
    EXPECT_EQ(c.page_size, 4096u);
    EXPECT_NE(c.alloc, nullptr);
    EXPECT_NE(c.free, nullptr);
    EXPECT_EQ(c.run_guarded, &run_guarded);
    EXPECT_EQ(c.page_alloc, &page_alloc);
    EXPECT_EQ(c.page_release, &page_release);
}

TEST(crypto_context, init_with_enable_false_changes_nothing) {
    // Declared before the shared context is overwritten, so its destructor runs after the last
    // check, also when an assertion fails.
    const test_support::scoped_crypto_context saved;
    // Values no probe would give, so that a fill shows.
    context() = crypto_context{0x1234, nullptr, nullptr, nullptr, nullptr, nullptr, 123};
    init_context(false);
    EXPECT_EQ(context().features, 0x1234u);
    EXPECT_EQ(context().page_size, 123u);
    EXPECT_EQ(context().alloc, nullptr);
    EXPECT_EQ(context().free, nullptr);
    EXPECT_EQ(context().run_guarded, nullptr);
    EXPECT_EQ(context().page_alloc, nullptr);
    EXPECT_EQ(context().page_release, nullptr);
    // Without this second call the test would also pass for an init_context that writes nothing at
    // all.
    init_context(true);
    EXPECT_EQ(context().page_size, 4096u) << "enabled, the same call fills the context";
    EXPECT_NE(context().alloc, nullptr);
}

int32_t faulting(void*) {
    // The volatile read keeps the compiler from dropping the load, whose result would otherwise be
    // unneeded.
    return *static_cast<volatile int32_t*>(nullptr);
}

int32_t returning_seven(void*) {
    return 7;
}

TEST(crypto_context, run_guarded_results) {
    const guarded_call access_violation{&faulting, nullptr};
    const guarded_call normal{&returning_seven, nullptr};
    const guarded_call no_function{nullptr, nullptr};
    // A fault comes back as a fixed code instead of ending the process, a normal call passes on
    // the function's own result, and a missing record gives the same code as a record without a
    // function.
    EXPECT_EQ(run_guarded(&access_violation), 42003);
    EXPECT_EQ(run_guarded(&normal), 7);
    EXPECT_EQ(run_guarded(&no_function), 160);
    EXPECT_EQ(run_guarded(nullptr), 160);
}

TEST(crypto_context, page_alloc_rejects_bad_arguments_and_keeps_the_address) {
    // A recognisable value: the address parameter is both input and output, and a rejected call
    // must leave it as it was.
    void* address = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(page_alloc(&address, 0, MEM_RESERVE, PAGE_READWRITE), 87u);
    EXPECT_EQ(address, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(page_alloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE), 87u);
    EXPECT_EQ(page_release(nullptr, 0, MEM_RELEASE), 87u);
}

TEST(crypto_context, page_release_with_mem_release_ignores_the_size) {
    void* address = nullptr;
    ASSERT_EQ(page_alloc(&address, 3 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), 0u);
    // Stops the test here, because the release and the query below need a real address.
    ASSERT_NE(address, nullptr);
    // VirtualFree(MEM_RELEASE) fails unless the size passed on is 0.
    EXPECT_EQ(page_release(address, 3 * 4096, MEM_RELEASE), 0u);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(address, &info, sizeof info), 0u);
    // MEM_FREE shows that the reservation itself is gone; pages that were merely decommitted would
    // still report MEM_RESERVE.
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

TEST(crypto_context, page_alloc_failure_returns_the_last_error) {
    void* address = nullptr;
    // Committing at an address that was never reserved fails.
    address = reinterpret_cast<void*>(0x10000);
    const uint32_t code = page_alloc(&address, 4096, MEM_COMMIT, PAGE_READWRITE);
    // The exact code is left to Windows, so the test asks only for a nonzero one and an unchanged
    // address.
    EXPECT_NE(code, 0u);
    EXPECT_EQ(address, reinterpret_cast<void*>(0x10000));
}

} // namespace
} // namespace zel::crypto
