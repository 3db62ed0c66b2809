// A second framework copy in a DLL (storage_probe_dll) shares the executable's storage block,
// allocates through the executable's connectors and registers on-exit callbacks in the
// executable's store.
#include "framework/core/tests/child_process.h"

#include "framework/core/storage/exported_connectors.h"
#include "framework/core/lifetime/on_exit_callback_store.h"
#include "framework/core/storage/process_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <windows.h>

namespace zel::storage {
namespace {

// Loads the probe DLL, calls its exports by name and compares what they report with the
// executable's own state. Each test sets up the executable's side first, so the DLL's copy meets a
// block or store that already exists. The module is held in a loaded_library, which unloads it at
// the end of the test, also after a failed ASSERT; function pointers from probe_function may be
// used only until then.
struct free_library {
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using loaded_library = std::unique_ptr<std::remove_pointer_t<HMODULE>, free_library>;

// The probe DLL built beside this test executable.
loaded_library load_probe() {
    return loaded_library(LoadLibraryW(test_support::beside_own_executable(L"storage_probe_dll.dll").c_str()));
}

// The cast is unchecked, so Function must match the export's real signature. A missing export is
// reported here but still returned as null, so callers assert on the pointers before calling them.
template <class Function>
Function probe_function(HMODULE probe, const char* name) {
    const auto function = reinterpret_cast<Function>(GetProcAddress(probe, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
}

TEST(storage_dll, a_second_framework_copy_shares_the_block_and_the_connectors) {
    process_storage& own = get_process_storage(); // the executable's copy finds or makes it first
    set_value<int32_t>("zel::tests::dll::shared", 4711);

    const loaded_library probe = load_probe();
    ASSERT_TRUE(probe) << GetLastError();
    const auto block = probe_function<void* (*)()>(probe.get(), "probe_storage_block");
    const auto registrations = probe_function<uint32_t (*)()>(probe.get(), "probe_class_registrations");
    const auto read_int = probe_function<int32_t (*)(const char*)>(probe.get(), "probe_read_int");
    ASSERT_TRUE(block && registrations && read_int);

    EXPECT_EQ(block(), &own) << "found through the window class";
    EXPECT_EQ(registrations(), 0u) << "the DLL's copy did not register the class again";

    // Both counters are read after the DLL is loaded and its block found, so only the two reads
    // below can change them.
    const uint32_t allocations = detail::allocation_connector_counts().allocations;
    const int32_t live = detail::allocation_connector_counts().live_blocks;
    EXPECT_EQ(read_int("zel::tests::dll::shared"), 4711);
    EXPECT_EQ(read_int("zel::tests::dll::absent"), 0);
    EXPECT_GT(detail::allocation_connector_counts().allocations, allocations)
        << "the DLL's read copied the type text through the executable's connector";
    // Allocations rose while the live blocks did not, so the copies made by the reads were freed
    // through the same counted connectors.
    EXPECT_EQ(detail::allocation_connector_counts().live_blocks, live);
}

TEST(storage_dll, a_second_framework_copy_registers_through_the_exported_connector) {
    const auto store = detail::get_on_exit_callback_store();
    ASSERT_TRUE(store);
    const loaded_library probe = load_probe();
    ASSERT_TRUE(probe) << GetLastError();
    const auto register_on_exit =
        probe_function<bool (*)(uint32_t, const char*)>(probe.get(), "probe_register_on_exit");
    const auto release_on_exit = probe_function<void (*)()>(probe.get(), "probe_release_on_exit");
    ASSERT_TRUE(register_on_exit && release_on_exit);

    // Other callbacks may already be pending, so the test checks a step of one up and down, not a
    // total.
    const size_t pending = store->pending_count();
    ASSERT_TRUE(register_on_exit(1002, "unused"));
    EXPECT_EQ(store->pending_count(), pending + 1);
    // Must happen before the module is unloaded at the end of the test, because the callback's
    // code lies in the DLL. It also means the text given above is not printed.
    release_on_exit();
    EXPECT_EQ(store->pending_count(), pending) << "releasing the DLL's wrapper unregistered the callback";
}

} // namespace
} // namespace zel::storage
