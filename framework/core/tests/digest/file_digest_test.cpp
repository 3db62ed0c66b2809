// The SHA-256 hash object, digests, file digests of real files, and the window loop over a
// made-up mapping of a file beyond 4 GiB (the real > 4 GiB run is the opt-in "slow" test).
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"

#include "framework/core/digest/digest_windows.h"
#include "framework/core/digest/file_digest.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/digest/sha256_hash.h"
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/sha256/sha256_engine.h"
#include "framework/hashing/tests/counted_padlock_engines.h"
#include "framework/hashing/tests/padlock_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zel::root {
namespace {

using test_support::caught;
using test_support::temp_folder;

// Checks SHA-256 at three levels: the incremental hash object, a digest filled from an open file
// handle, and the loop that feeds a file to a hash window by window. Expected values are fixed hex
// strings or a one-shot engine run over the same bytes, and both sides are compared as hex text.
// One test puts counted engines in place to see when a context gives its engine back. The window
// loop runs against a hash that only records and a mapping that only pretends, so sizes beyond 4
// GiB cost neither disk nor memory.
std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // Two digits and the terminating NUL. The zero padding keeps each byte at two characters,
        // so 32 bytes give exactly 64.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    return hex(bytes.data(), bytes.size());
}

// The digest takes its size from the hash object, so the hash has to exist first; of_file then
// writes the result straight into the digest's own buffer.
std::string digest_of_file(const std::wstring& path) {
    const win::ScopedFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    sha256 hash;
    digest result(hash);
    digest::of_file(hash, file.get(), result.data());
    return hex(result.bytes());
}

// Goes to the engine directly, past the hash object, so that a mistake in the init, update and
// final sequence cannot hide in the expected value as well. The length is cast to 32 bits, so the
// input must stay below 4 GiB.
std::string one_shot(const std::string& bytes) {
    uint8_t out[32];
    crypto::sha256_hash(bytes.data(), static_cast<uint32_t>(bytes.size()), out);
    return hex(out, 32);
}

// The well-known SHA-256 results for an empty message and for "abc". Being fixed text, they also
// catch an engine error, which a comparison with one_shot would repeat on both sides.
constexpr const char* empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(sha256_hash, known_answers_in_pieces_and_reuse) {
    sha256 hash;
    EXPECT_EQ(hash.digest_size(), 32u);
    uint8_t out[32];
    hash.init();
    // Splitting "abc" into uneven pieces must not change the digest: the object carries partial
    // blocks from one update to the next.
    hash.update("a", 1);
    hash.update("bc", 2);
    hash.final(out);
    EXPECT_EQ(hex(out, 32), abc_digest);
    hash.init();
    hash.final(out);
    EXPECT_EQ(hex(out, 32), empty_digest) << "init starts afresh";
    EXPECT_EQ(hash.digest_size(), 32u);
}

TEST(sha256_hash, final_without_init_writes_nothing) {
    uint8_t out[32];
    // A byte of 0xAA prints as "aa", so an untouched buffer reads as 64 times the letter a, and a
    // write by final would show.
    std::memset(out, 0xAA, sizeof out);
    sha256 fresh;
    fresh.final(out);
    EXPECT_EQ(hex(out, 32), std::string(64, 'a'));
    fresh.init();
    fresh.final(out);
    // The valid final just above overwrote the buffer, so it needs the pattern again before the
    // repeated final.
    std::memset(out, 0xAA, sizeof out);
    fresh.final(out);
    EXPECT_EQ(hex(out, 32), std::string(64, 'a')) << "a finished context needs init again";
    EXPECT_THROW(fresh.update("x", 1), exceptions::fatal) << "a broken calling order";
}

TEST(sha256_hash, an_unfinished_object_releases_its_engine) {
    // 200 bytes are three whole 64-byte blocks and 8 bytes over, so the engine already has work
    // during update, before any final.
    const std::string data(200, 'p');
    // Taken before the counted engines are put in place, so that the model is compared with a
    // result it did not produce itself.
    const std::string expected = one_shot(data);
    // A processor with the block-mode PadLock unit, run by the software model: every context
    // gets an engine record, which only a releasing finish frees.
    const crypto::test_support::counted_padlock_engines engines;
    const crypto::test_support::engine_record_count& records = engines.records();
    {
        sha256 hash;
        hash.init();
        hash.update(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_GT(crypto::test_support::model_log().count, 0u) << "the engine hashed the whole blocks";
        ASSERT_EQ(records.made, 1);
        hash.init(); // the unfinished context gets its releasing finish before it is freed
        EXPECT_EQ(records.freed, 1);
        EXPECT_EQ(records.made, 2);
        hash.update(data.data(), static_cast<uint32_t>(data.size()));
    } // and again here
    // One record was freed by the second init and one by the destructor; neither context ever
    // reached final.
    EXPECT_EQ(records.freed, 2);

    // Declared after the engines, this object is destroyed before them, so the engine of its last
    // init is released while they are still there.
    sha256 finished;
    finished.init();
    finished.update(data.data(), static_cast<uint32_t>(data.size()));
    uint8_t out[32];
    finished.final(out);
    EXPECT_EQ(hex(out, 32), expected) << "the model hashes as software does";
    EXPECT_EQ(records.freed, 3) << "final releases the engine";
    // After final the context holds no engine. This init therefore frees nothing, but it makes the
    // fourth record.
    finished.init();
    EXPECT_EQ(records.freed, 3) << "nothing left to release";
    EXPECT_EQ(records.made, 4);
}

TEST(digest, holds_zero_bytes_until_written_and_refuses_when_empty) {
    sha256 hash;
    digest made(hash);
    EXPECT_EQ(made.bytes(), std::vector<uint8_t>(32, 0));
    // A default-made digest has no buffer, and data() throws instead of handing a useless pointer
    // to a hash that would write through it.
    digest empty;
    const auto e = caught<exceptions::error>([&] { empty.data(); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "The digest is not initialized!");
    EXPECT_EQ(e->code(), exceptions::no_code);
}

TEST(digest, of_real_files) {
    const temp_folder folder;
    const std::string big(300000, 'q');
    const struct {
        const wchar_t* name;
        std::string content;
        std::string expected;
    } rows[] = {
        {L"empty", "", empty_digest},
        {L"abc", "abc", abc_digest},
        {L"big", big, one_shot(big)},
    };
    // The empty row matters because Windows refuses to map a file of length zero, yet the result
    // must be the digest of the empty message.
    for (const auto& row : rows) {
        ASSERT_TRUE(test_support::write_file(folder.file(row.name), row.content));
        EXPECT_EQ(digest_of_file(folder.file(row.name)), row.expected) << row.name;
    }
}

TEST(digest, the_callers_handle_stays_usable) {
    const temp_folder folder;
    ASSERT_TRUE(test_support::write_file(folder.file(L"f"), "abc"));
    const win::ScopedFileHandle file(
        CreateFileW(folder.file(L"f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    sha256 hash;
    digest result(hash);
    digest::of_file(hash, file.get(), result.data());
    char buffer[4] = {};
    DWORD done = 0;
    // The read starts without a seek, so it returns "abc" only if hashing left the handle open and
    // its file position at 0.
    EXPECT_TRUE(ReadFile(file.get(), buffer, 3, &done, nullptr));
    EXPECT_STREQ(buffer, "abc");
}

TEST(digest, failures_of_of_file) {
    const temp_folder folder;
    ASSERT_TRUE(test_support::write_file(folder.file(L"f"), "abc"));
    sha256 hash;
    digest result(hash);
    // The size query is the first step to fail on a bad handle, and the exception carries its
    // Win32 code.
    const auto size = caught<exceptions::error>([&] { digest::of_file(hash, INVALID_HANDLE_VALUE, result.data()); });
    ASSERT_TRUE(size);
    EXPECT_STREQ(size->what(), "Unable to get file size!");
    EXPECT_EQ(size->code(), ERROR_INVALID_HANDLE);

    // Write access is enough for the size query but not for a mapping that is to be read, so this
    // handle gets one step further before it fails.
    const win::ScopedFileHandle write_only(
        CreateFileW(folder.file(L"f").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const auto mapping = caught<exceptions::error>([&] { digest::of_file(hash, write_only.get(), result.data()); });
    ASSERT_TRUE(mapping);
    EXPECT_STREQ(mapping->what(), "Unable to create file mapping!");
    EXPECT_EQ(mapping->code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(result.bytes(), std::vector<uint8_t>(32, 0)) << "nothing written";
}

// A hash that records what it is fed, without reading it.
class recording_hash : public detail::basic_hash {
public:
    void init() override { ++inits; }
    // Keeps pointer and length but must not read the data: the made-up views claim up to 32 MiB
    // over a buffer of one byte.
    void update(const void* data, uint32_t length) override { updates.emplace_back(data, length); }
    void final(uint8_t*) override { ++finals; }
    uint32_t digest_size() const override { return 0; }

    int inits = 0;
    int finals = 0;
    std::vector<std::pair<const void*, uint32_t>> updates;
};

// A mapping of a file of any size whose views all point at one small buffer.
class made_up_mapping {
public:
    // The default state stands for an unmapped view, which map_view uses at the end of the file
    // and when views are to be missing.
    struct fake_view {
        bool is_mapped = false;
        const uint8_t* data = nullptr;
        uint32_t length = 0;

        bool mapped() const { return is_mapped; }
        const uint8_t* base() const { return data; }
        uint32_t size() const { return length; }
    };

    explicit made_up_mapping(uint64_t file_size, bool views_missing = false)
        : file_size_(file_size), views_missing_(views_missing) {}

    // Returns how much of the request lies inside the file. With a window of 32 MiB and a file one
    // byte longer, offset 0 gives 32 MiB, the next offset gives 1, and the one after gives 0. The
    // offset must not exceed the file size, or the unsigned subtraction wraps to a huge remainder.
    uint32_t map_view(uint64_t offset, uint32_t size) {
        offsets.push_back(offset);
        size = static_cast<uint32_t>(std::min<uint64_t>(size, file_size_ - offset));
        // With views_missing_ set, the size returned is still the real one while the view is
        // unmapped, which is the contradiction the error test needs.
        view_ = size == 0 || views_missing_ ? fake_view{} : fake_view{true, buffer_, size};
        return size;
    }

    const fake_view& view() const { return view_; }

    std::vector<uint64_t> offsets;

private:
    uint64_t file_size_;
    bool views_missing_;
    fake_view view_;
    uint8_t buffer_[1] = {};
};

TEST(digest_windows, offsets_carry_past_4_gib) {
    constexpr uint64_t window = digest::window_size;
    constexpr uint64_t file_size = 0x100000000ull + window + 1;  // 4 GiB + 32 MiB + 1: 130 windows
    recording_hash hash;
    made_up_mapping mapping(file_size);
    detail::hash_windows(hash, mapping, digest::window_size);
    ASSERT_EQ(hash.updates.size(), 130u);
    ASSERT_EQ(mapping.offsets.size(), 131u) << "the last request, at the end, maps nothing";
    for (size_t i = 0; i < mapping.offsets.size(); ++i) {
        // The clamp matters for the last entry only: 130 whole windows would lie past the end, but
        // the request comes at the file size itself, since the final window held one byte.
        EXPECT_EQ(mapping.offsets[i], std::min<uint64_t>(i * window, file_size)) << i;
    }
    // 128 windows of 32 MiB make exactly 4 GiB, the first offset that does not fit 32 bits; cut to
    // its low half it would be 0 again.
    EXPECT_EQ(mapping.offsets[128], 0x100000000ull) << "the high half carries";
    EXPECT_EQ(hash.updates[128].second, window);
    EXPECT_EQ(hash.updates[129].second, 1u);
    uint64_t fed = 0;
    for (const auto& update : hash.updates) {
        fed += update.second;
    }
    EXPECT_EQ(fed, file_size);
}

TEST(digest_windows, exact_window_multiples_end_on_an_empty_request) {
    for (const uint64_t file_size : {uint64_t{0}, uint64_t{digest::window_size} - 1, uint64_t{digest::window_size},
                                     uint64_t{digest::window_size} + 1}) {
        recording_hash hash;
        made_up_mapping mapping(file_size);
        detail::hash_windows(hash, mapping, digest::window_size);
        // Division rounded up: size 0 gives 0 windows, one byte less than a window gives 1, an
        // exact window gives 1, and one byte more gives 2.
        const size_t windows = static_cast<size_t>((file_size + digest::window_size - 1) / digest::window_size);
        EXPECT_EQ(hash.updates.size(), windows) << file_size;
        // The loop learns of the end from an empty request, so even the empty file is asked for
        // once, at offset 0.
        EXPECT_EQ(mapping.offsets.back(), file_size) << file_size;
    }
}

// The mapping reports 100 bytes but has no view for them. The loop has to throw before the hash is
// given a null pointer.
TEST(digest_windows, a_window_without_view_is_an_error) {
    recording_hash hash;
    made_up_mapping mapping(100, true);
    const auto e = caught<exceptions::error>([&] { detail::hash_windows(hash, mapping, digest::window_size); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to retrieve size of unmapped view!");
    EXPECT_EQ(e->code(), exceptions::no_code);
    EXPECT_TRUE(hash.updates.empty());
}

} // namespace
} // namespace zel::root
