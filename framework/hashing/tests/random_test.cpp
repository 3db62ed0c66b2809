// The random generator and GUIDs: the seed's sources and their order (with fakes), seeding
// once, draws as a SHA-256 chain, failing sources, concurrent draws, and GUID version, variant
// and text form.
#include "framework/hashing/random/random.h"
#include "framework/hashing/random/random_generator.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::to_hex;

// Fake system sources with fixed values and call counts. The expected seeds and draws below
// were computed with python hashlib from these values.
struct fake_state {
    bool optional_sources_fail = false; // memory, disk, system times, performance counter
    bool acquire_fails = false;
    bool generate_fails = false;
    int seed_calls = 0;      // calls of every source other than the time-stamp counter
    // Also the offset that fake_timestamp_counter adds, so each reading differs from the one
    // before.
    int timestamp_calls = 0;
    // Counted apart from seed_calls, so that a missing or an extra release shows up by itself.
    int releases = 0;
    // The fakes only and their checks into this flag and the next, so one wrong call leaves it
    // false until the state is reset.
    bool crypto_arguments_ok = true;
    bool other_arguments_ok = true;
};
// Global because the sources are plain function pointers with no context argument. Nothing guards
// it, so only single-threaded tests may use the fakes.
fake_state fake;

constexpr uint64_t first_timestamp = 0x5152535455565758;
constexpr HCRYPTPROV fake_provider = 0x99;

void WINAPI fake_system_time(FILETIME* now) {
    ++fake.seed_calls;
    *now = {0x11223344, 0x55667788};
}
DWORD WINAPI fake_process_id() {
    ++fake.seed_calls;
    return 0x1234;
}
DWORD WINAPI fake_thread_id() {
    ++fake.seed_calls;
    return 0x5678;
}
// Checks that the caller set dwLength, which Windows requires, and cleared the structure first.
// The values are written even when failure is reported, so a caller that ignored the result would
// hash them and change the seed.
BOOL WINAPI fake_memory_status(MEMORYSTATUSEX* status) {
    ++fake.seed_calls;
    fake.other_arguments_ok &= status->dwLength == 64 && status->ullAvailPhys == 0;
    status->ullAvailPhys = 0x0102030405060708;
    status->ullAvailPageFile = 0x1112131415161718;
    return !fake.optional_sources_fail;
}
// Accepts only a null directory, which in Windows means the disk of the current directory.
BOOL WINAPI fake_disk_free_space(const wchar_t* directory, ULARGE_INTEGER* free_to_caller, ULARGE_INTEGER*,
                                 ULARGE_INTEGER*) {
    ++fake.seed_calls;
    fake.other_arguments_ok &= directory == nullptr;
    free_to_caller->QuadPart = 0x2122232425262728;
    return !fake.optional_sources_fail;
}
BOOL WINAPI fake_system_times(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
    ++fake.seed_calls;
    *idle = {0x31, 0x32};
    *kernel = {0x33, 0x34};
    *user = {0x35, 0x36};
    return !fake.optional_sources_fail;
}
BOOL WINAPI fake_performance_counter(LARGE_INTEGER* counter) {
    ++fake.seed_calls;
    counter->QuadPart = 0x4142434445464748;
    return !fake.optional_sources_fail;
}
// The first call returns 0x5152535455565758, the second a value ending in 59, and so on, which
// keeps the expected draws reproducible.
uint64_t fake_timestamp_counter() {
    return first_timestamp + fake.timestamp_calls++;
}
BOOL WINAPI fake_acquire_context(HCRYPTPROV* provider, const wchar_t* container, const wchar_t* name,
                                 DWORD type, DWORD flags) {
    ++fake.seed_calls;
    // Comparing through std::wstring checks the text of the name, not its address.
    fake.crypto_arguments_ok &= container == nullptr &&
                                std::wstring(name) == L"Microsoft Base Cryptographic Provider v1.0" &&
                                type == PROV_RSA_FULL && flags == (CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
    *provider = fake_provider;
    return !fake.acquire_fails;
}
// Fills the buffer with A0, A1 and so on up to A7 for the expected length of 8, and does so even
// when it then reports failure.
BOOL WINAPI fake_generate_random(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
    ++fake.seed_calls;
    fake.crypto_arguments_ok &= provider == fake_provider && length == 8;
    for (DWORD i = 0; i < length; ++i) {
        buffer[i] = static_cast<BYTE>(0xA0 + i);
    }
    return !fake.generate_fails;
}
BOOL WINAPI fake_release_context(HCRYPTPROV provider, DWORD flags) {
    fake.crypto_arguments_ok &= provider == fake_provider && flags == 0;
    ++fake.releases;
    return TRUE;
}

// Positional initialisation: the entries must stay in the member order of seed_sources.
const seed_sources fake_sources = {
    &fake_system_time,     &fake_process_id,      &fake_thread_id,       &fake_memory_status,
    &fake_disk_free_space, &fake_system_times,    &fake_performance_counter, &fake_timestamp_counter,
    &fake_acquire_context, &fake_generate_random, &fake_release_context,
};

constexpr int seed_sources_called = 9; // all but the time-stamp counter and the release

class random_with_fakes : public testing::Test {
protected:
    // Clears flags and counters left by the previous test. Tests that loop over several cases must
    // repeat the reset themselves.
    void SetUp() override { fake = {}; }
};

TEST_F(random_with_fakes, seed_hashes_the_sources_in_order) {
    const struct {
        const char* name;
        bool optional_sources_fail, acquire_fails, generate_fails;
        int releases;
        const char* expected;
    } cases[] = {
        {"all sources", false, false, false, 1, "323a87eaec38c3df14d0fc31f012907aea52d3403ad19cdf7a052502b191a563"},
        {"only time, ids and counter", true, true, false, 0,
         "16cc0f7575261564ddf9105cde17a4dbc0250fd8b8a7e1df8bfa238b14af3ae8"},
        {"random bytes fail", false, false, true, 1, "4bdec9668d3ccd6b40de4298181ea305381de73a96988f373dd8246157633539"},
    };
    // SetUp runs once per test, not once per case, so the loop resets the fakes before it sets the
    // failure flags.
    for (const auto& c : cases) {
        fake = {};
        fake.optional_sources_fail = c.optional_sources_fail;
        fake.acquire_fails = c.acquire_fails;
        fake.generate_fails = c.generate_fails;
        uint8_t seed[32];
        EXPECT_EQ(collect_seed(seed, fake_sources), seed);
        EXPECT_EQ(to_hex(seed), c.expected) << c.name;
        // A context that was acquired must be released even if generating bytes fails (1 in the
        // third case), and one that was not acquired must not be (0 in the second).
        EXPECT_EQ(fake.releases, c.releases) << c.name;
        EXPECT_TRUE(fake.crypto_arguments_ok) << c.name;
        EXPECT_TRUE(fake.other_arguments_ok) << c.name;
    }
}

TEST_F(random_with_fakes, first_draw_seeds_once_and_draws_chain) {
    hash_chain_generator generator{fake_sources};
    // Construction alone must not touch the sources; the seed is collected by the first draw.
    EXPECT_EQ(fake.seed_calls, 0);
    // SHA-256(state || time-stamp counter), first 8 bytes little-endian.
    EXPECT_EQ(generator.draw(), 0xdd3cf637e8c51165u);
    EXPECT_EQ(fake.seed_calls, seed_sources_called);
    EXPECT_EQ(generator.draw(), 0xa3993fbca44ec503u);
    EXPECT_EQ(generator.draw(), 0x8ff91da471065357u);
    // With the three draws above this makes 23, and seed_calls must still be 9 afterwards, so
    // later draws do not seed again.
    for (int i = 0; i < 20; ++i) {
        generator.draw();
    }
    EXPECT_EQ(fake.seed_calls, seed_sources_called);
    EXPECT_EQ(fake.releases, 1);
    EXPECT_EQ(fake.timestamp_calls, 1 + 23); // once in the seed, once per draw
}

TEST_F(random_with_fakes, failing_crypto_provider_still_seeds) {
    // The first pass fails the acquire call; the second lets it succeed and fails the generation
    // of bytes, so the context still has to be released.
    for (bool acquire_fails : {true, false}) {
        fake = {};
        fake.acquire_fails = acquire_fails;
        fake.generate_fails = !acquire_fails;
        hash_chain_generator generator{fake_sources};
        std::set<uint64_t> values;
        for (int i = 0; i < 100; ++i) {
            values.insert(generator.draw());
        }
        // The fakes are deterministic, so this result is the same on every run. It shows that the
        // chain keeps moving without bytes from the provider.
        EXPECT_EQ(values.size(), 100u);
        EXPECT_EQ(fake.releases, acquire_fails ? 0 : 1);
    }
}

TEST(random64, draws_differ) {
    std::set<uint64_t> values;
    for (int i = 0; i < 1000; ++i) {
        values.insert(random64());
    }
    // For uniform 64-bit values a chance repeat among 1000 draws is far below one in a billion, so
    // a failure points to the generator.
    EXPECT_EQ(values.size(), 1000u);
}

TEST(random64, concurrent_draws_never_repeat) {
    constexpr int threads = 8;
    constexpr int draws = 2000;
    // Sized before the threads start, so the outer vector never reallocates under them. Each
    // worker writes only to its own element, and no lock is needed here.
    std::vector<std::vector<uint64_t>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers run; results can be a
        // reference because it outlives the joined threads.
        workers.emplace_back([&results, t] {
            results[t].reserve(draws);
            for (int i = 0; i < draws; ++i) {
                results[t].push_back(random64());
            }
        });
    }
    // All workers must be joined before their vectors are read below.
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::set<uint64_t> all;
    for (const std::vector<uint64_t>& r : results) {
        all.insert(r.begin(), r.end());
    }
    // Expects 8 * 2000 = 16000 distinct values. Two threads drawing from the same generator state,
    // or one thread repeating itself, could make the set smaller.
    EXPECT_EQ(all.size(), size_t{threads} * draws);
}

TEST(collect_seed, system_sources_give_fresh_seeds) {
    uint8_t first[32], second[32];
    // Without a second argument collect_seed uses its default sources instead of the fakes.
    EXPECT_EQ(collect_seed(first), first);
    collect_seed(second);
    EXPECT_NE(to_hex(first), to_hex(second)); // the time-stamp counter moved
}

// Turning the buffer into a std::wstring reads up to the terminator, so format_guid has to write
// one within guid_text_size.
std::wstring text_of(const GUID& guid) {
    wchar_t text[guid_text_size];
    EXPECT_EQ(format_guid(&guid, text), text);
    return text;
}

TEST(guid, from_draws_sets_version_and_variant) {
    // Expected texts from python uuid.UUID(fields=...), version 4 and RFC 4122 variant.
    const struct {
        // In the first case the low half of a gives 89abcdef, then come 4567 and 0123, whose top
        // digit becomes 4. The bytes of b follow from the lowest, and 0x10 becomes 0x90 through
        // the variant bits. The all-zero case shows that the fixed bits get set, the all-one case
        // that the others get cleared.
        uint64_t a, b;
        const wchar_t* expected;
    } cases[] = {
        {0x0123456789abcdef, 0xfedcba9876543210, L"89abcdef-4567-4123-9032-547698badcfe"},
        {0, 0, L"00000000-0000-4000-8000-000000000000"},
        {~uint64_t{0}, ~uint64_t{0}, L"ffffffff-ffff-4fff-bfff-ffffffffffff"},
    };
    for (const auto& c : cases) {
        const GUID guid = guid_from_draws(c.a, c.b);
        EXPECT_EQ(text_of(guid), c.expected);
    }
    // Checks the fields directly too, so that an error in the conversion cannot be hidden by a
    // matching one in format_guid.
    const GUID guid = guid_from_draws(0x0123456789abcdef, 0xfedcba9876543210);
    EXPECT_EQ(guid.Data1, 0x89abcdefu);
    EXPECT_EQ(guid.Data2, 0x4567u);
    EXPECT_EQ(guid.Data3, 0x4123u);
    EXPECT_EQ(guid.Data4[0], 0x90u);
    EXPECT_EQ(guid.Data4[7], 0xfeu);
}

TEST(guid, generated_guids_are_version_4_in_lower_case_text) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID guid;
        ASSERT_EQ(generate_guid(&guid), &guid);
        EXPECT_EQ(guid.Data3 & 0xF000, 0x4000);
        // The variant is the top two bits, 10, so this byte lies between 0x80 and 0xBF.
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        const std::wstring text = text_of(guid);
        // An assertion that stops the test, because the checks below index into the text at fixed
        // positions.
        ASSERT_EQ(text.size(), 36u) << text;
        // Index 14 is the first digit of the third group (8 + 1 + 4 + 1) and holds the version.
        EXPECT_EQ(text[14], L'4') << text;
        // Index 19 starts the fourth group; variant bits 10 leave only 8, 9, a or b as its first
        // digit.
        EXPECT_NE(std::wstring(L"89ab").find(text[19]), std::wstring::npos) << text;
        for (size_t p = 0; p < text.size(); ++p) {
            // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at these four places.
            const bool hyphen_place = p == 8 || p == 13 || p == 18 || p == 23;
            if (hyphen_place) {
                EXPECT_EQ(text[p], L'-') << text;
            } else {
                // Upper-case A to F fails here on purpose: the text form must be lower case.
                EXPECT_TRUE(std::iswdigit(text[p]) || (text[p] >= L'a' && text[p] <= L'f')) << text;
            }
        }
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
} // namespace zel::crypto
