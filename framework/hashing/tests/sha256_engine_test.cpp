// The SHA-256 engine: FIPS 180-4 digests, buffering and padding, the bit counter and the
// finish flags.
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_constants.h"
#include "framework/hashing/sha256/sha256_engine.h"
#include "framework/hashing/tests/counted_padlock_engines.h"
#include "framework/hashing/tests/hash_test_support.h"
#include "framework/hashing/tests/padlock_model.h"
#include "framework/hashing/tests/scoped_crypto_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::to_hex;

// Checks the engine around the block functions: how bytes are buffered, counted, padded and
// released. Most tests force a block function of their own into the context, either one that
// records its input and then really hashes it or one that only counts blocks, so that the calls
// the engine makes can be inspected. The PadLock tests instead install a software model and read
// its log to see whether the engine took part. Calls recorded in g_calls are shared by all tests
// that use the recorder, so they are cleared before each check.
std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct fips_case {
    const char* name;
    std::string message;
    const char* digest;
};

const std::vector<fips_case>& fips_cases() {
    // Built once, on the first call; later callers share the same strings, including the
    // million-byte one.
    static const std::vector<fips_case> cases = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return cases;
}

TEST(sha256_engine, fips_vectors_through_the_selected_block_function) {
    ensure_context();
    for (const fips_case& c : fips_cases()) {
        // Pieces of 1000 bytes mix partial and whole blocks; the one-shot takes it all at once.
        EXPECT_EQ(to_hex(test_support::sha256_digest_in_pieces(bytes_of(c.message), 1000, nullptr)), c.digest)
            << c.name;
        uint8_t digest[32];
        sha256_hash(c.message.data(), static_cast<uint32_t>(c.message.size()), digest);
        EXPECT_EQ(to_hex(digest), c.digest) << c.name << " (one-shot)";
    }
}

TEST(sha256_engine, one_shot_with_null_out_writes_nothing) {
    // 200 bytes are three whole blocks and 8 bytes, so there are whole blocks for an engine to
    // take.
    const std::string data(200, 'z');
    uint8_t expected[32];
    // Taken before the model is installed, so the expected digest does not depend on the engine
    // path tested below.
    sha256_hash(data.data(), static_cast<uint32_t>(data.size()), expected);
    // With the block-mode PadLock unit of the model, a one-shot that hashes makes an engine,
    // hashes whole blocks on it and releases it; one without out does none of that.
    const test_support::counted_padlock_engines engines;
    const test_support::engine_record_count& records = engines.records();
    sha256_hash(data.data(), static_cast<uint32_t>(data.size()), nullptr);
    EXPECT_EQ(records.made, 0);
    EXPECT_EQ(test_support::model_log().count, 0u);

    uint8_t out[32];
    sha256_hash(data.data(), static_cast<uint32_t>(data.size()), out);
    EXPECT_EQ(to_hex(out), to_hex(expected));
    EXPECT_GT(test_support::model_log().count, 0u);
    // One engine made and one freed: the one-shot keeps nothing after it returns.
    EXPECT_EQ(records.made, 1);
    EXPECT_EQ(records.freed, 1);
}

TEST(sha256_engine, init_sets_every_field) {
    ensure_context();
    sha256_context ctx;
    // A nonzero fill makes a field that sha256_init leaves alone visible; on zeroed memory a
    // forgotten buffer or counter would still pass.
    std::memset(&ctx, 0xCC, sizeof ctx);
    sha256_init(&ctx);
    EXPECT_EQ(0, std::memcmp(ctx.state, sha256_initial_state, sizeof ctx.state));
    EXPECT_EQ(std::vector<uint8_t>(std::begin(ctx.buffer), std::end(ctx.buffer)), std::vector<uint8_t>(256, 0));
    EXPECT_EQ(ctx.bit_count, 0u);
    EXPECT_EQ(ctx.buffered, 0u);
    EXPECT_EQ(ctx.engine, nullptr); // no PadLock bits on this processor
    // Compared with the selector's own answer, so the check holds on any processor.
    EXPECT_EQ(ctx.block_fn, select_sha256_block(context().features));
}

// A block function that records what it is given and hashes it with the x86 variant.
struct block_call {
    const uint8_t* data;
    uint32_t count;
    std::vector<uint8_t> bytes;
};
// Global because a block function is a plain function pointer and has no argument through which a
// test could pass its own list.
std::vector<block_call> g_calls;

void recording_block(sha256_context* ctx, const void* data, uint32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_calls.push_back({bytes, count, std::vector<uint8_t>(bytes, bytes + 64 * size_t{count})});
    // The state must really advance, since some tests compare the digest that comes out.
    sha256_block_x86(ctx, data, count);
}

class sha256_recorded : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        test_support::sha256_init_forced(&ctx_, &recording_block);
    }
    // Null out with flags 0 releases the context without padding, so no further block is hashed.
    void TearDown() override { sha256_final(&ctx_, nullptr, 0); }

    sha256_context ctx_;
};

TEST_F(sha256_recorded, pad_uses_one_block_up_to_55_pending_bytes_and_two_from_56) {
    for (const uint32_t pending : {0u, 1u, 54u, 55u, 56u, 57u, 63u}) {
        g_calls.clear();
        // Starts over for each length, because the previous padding has already been hashed into
        // the state.
        test_support::sha256_init_forced(&ctx_, &recording_block);
        const std::vector<uint8_t> message = test_support::random_bytes(pending, pending);
        sha256_update(&ctx_, message.data(), pending);
        // Fewer than 64 bytes are only buffered; the calls recorded after this point all come from
        // sha256_pad.
        ASSERT_TRUE(g_calls.empty()) << pending;
        sha256_pad(&ctx_);

        // The 0x80 byte and the 8-byte length must fit: 55 + 9 = 64 fills one block, 56 + 9 = 65
        // spills into a second.
        const size_t expected_blocks = pending <= 55 ? 1 : 2;
        ASSERT_EQ(g_calls.size(), expected_blocks) << pending;
        std::vector<uint8_t> padded;
        for (const block_call& call : g_calls) {
            EXPECT_EQ(call.count, 1u) << pending;
            // Both blocks of a two-block padding are built in the same buffer and passed one at a
            // time, so the address repeats while the recorded bytes differ.
            EXPECT_EQ(call.data, ctx_.buffer) << pending;
            padded.insert(padded.end(), call.bytes.begin(), call.bytes.end());
        }
        std::vector<uint8_t> expected(message);
        expected.push_back(0x80);
        // Zeros reach up to the length field. With 55 pending bytes there are none to add (56
        // already there); with 56 there are 63, from 57 up to 120.
        expected.resize(64 * expected_blocks - 8, 0);
        const uint64_t bits = uint64_t{pending} * 8;
        // The bit length goes last, most significant byte first: 55 bytes are 440 bits, 0x1B8, so
        // the field ends in 01 B8.
        for (int shift = 56; shift >= 0; shift -= 8) {
            expected.push_back(static_cast<uint8_t>(bits >> shift));
        }
        EXPECT_EQ(padded, expected) << pending;
        EXPECT_EQ(ctx_.buffered, 0u) << pending;
    }
}

TEST_F(sha256_recorded, large_update_completes_the_pending_block_then_hashes_in_place) {
    // 337 bytes in all. Of the second update's 327, 54 complete the pending block, 256 are four
    // whole blocks and 17 stay buffered.
    const std::vector<uint8_t> message = test_support::random_bytes(10 + 64 * 5 + 7, 3);
    sha256_update(&ctx_, message.data(), 10);
    sha256_update(&ctx_, message.data() + 10, static_cast<uint32_t>(message.size() - 10));

    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].data, ctx_.buffer);
    EXPECT_EQ(g_calls[0].count, 1u);
    EXPECT_EQ(g_calls[0].bytes, std::vector<uint8_t>(message.begin(), message.begin() + 64));
    // The four whole blocks that follow come straight from the caller's memory, in one call.
    EXPECT_EQ(g_calls[1].data, message.data() + 64);
    EXPECT_EQ(g_calls[1].count, 4u);
    EXPECT_EQ(ctx_.buffered, 17u);
    EXPECT_EQ(0, std::memcmp(ctx_.buffer, message.data() + 5 * 64, 17));
    EXPECT_EQ(ctx_.bit_count, message.size() * 8);
}

TEST_F(sha256_recorded, empty_update_changes_nothing) {
    sha256_update(&ctx_, "abc", 3);
    // Taken with three bytes pending, so an empty update that reset the buffer, its fill or the
    // counter would show in the comparison. The null pointer must be accepted when the length is
    // 0.
    const sha256_context before = ctx_;
    sha256_update(&ctx_, nullptr, 0);
    EXPECT_EQ(0, std::memcmp(&before, &ctx_, sizeof ctx_));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(sha256_recorded, bit_count_carries_into_the_high_word_and_pads_high_word_first) {
    // As if 2^29 - 1 bytes (just under 512 MiB) had been fed: three more bytes pass 2^32 bits.
    ctx_.bit_count = 0xFFFFFFF8u;
    // Adds 24 bits: 0xFFFFFFF8 + 0x18 = 0x100000010. A 32-bit sum would keep only 0x10.
    sha256_update(&ctx_, "abc", 3);
    EXPECT_EQ(ctx_.bit_count, 0x100000010ull);
    sha256_pad(&ctx_);
    ASSERT_EQ(g_calls.size(), 1u);
    // Three message bytes pad to a single block, whose last 8 bytes, from offset 56, are the
    // length.
    const std::vector<uint8_t> length_field(g_calls[0].bytes.begin() + 56, g_calls[0].bytes.end());
    EXPECT_EQ(length_field, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0x10}));
}

TEST(sha256_engine, update_length_times_eight_does_not_wrap_at_32_bits) {
    // 0x20000000 bytes are 2^32 bits; the sum must be taken in 64 bits. Only the counter is
    // checked: a counting block function stands in for hashing 512 MiB.
    static uint64_t blocks_seen = 0;
    // A lambda converts to a function pointer only if it captures nothing, which is why
    // blocks_seen is static.
    const sha256_block_fn counting = [](sha256_context*, const void*, uint32_t count) { blocks_seen += count; };
    std::vector<uint8_t> megabyte(1 << 20);
    sha256_context ctx;
    test_support::sha256_init_forced(&ctx, counting);
    for (int i = 0; i < 512; ++i) {
        sha256_update(&ctx, megabyte.data(), static_cast<uint32_t>(megabyte.size()));
    }
    // 512 updates of 2^20 bytes add 2^23 bits each, which makes 2^32; a 32-bit counter would be
    // back at 0.
    EXPECT_EQ(ctx.bit_count, uint64_t{1} << 32);
    // 2^29 bytes are 2^23 blocks, so no block was dropped or passed twice.
    EXPECT_EQ(blocks_seen, (uint64_t{512} << 20) / 64);
    sha256_final(&ctx, nullptr, 0);
}

// How the context must look after sha256_final.
enum class after { released, finished, reinitialised, wiped };

// One call of sha256_final and what must follow. The field pads says whether the block function
// must run: the three message bytes never fill a block, so any recorded call is padding.
struct flags_case {
    uint32_t flags;
    bool with_out;
    bool pads;
    after outcome;
};

TEST(sha256_engine, final_flags) {
    // The rows fix how the flags combine. Padding happens when out is given or bit 1 is set. Bit 2
    // reinitialises even together with 1 (flags 3), while bit 8 wipes only without 1: flags 9 ends
    // like flags 1, finished and not wiped.
    const flags_case cases[] = {
        {0, false, false, after::released},     {0, true, true, after::released},
        {2, false, false, after::reinitialised}, {2, true, true, after::reinitialised},
        {3, false, true, after::reinitialised},  {1, false, true, after::finished},
        {1, true, true, after::finished},        {8, false, false, after::wiped},
        {8, true, true, after::wiped},           {9, false, true, after::finished},
    };
    const std::string abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    for (const flags_case& c : cases) {
        const std::string row = "flags " + std::to_string(c.flags) + (c.with_out ? " with out" : " null out");
        g_calls.clear();
        sha256_context ctx;
        test_support::sha256_init_forced(&ctx, &recording_block);
        sha256_update(&ctx, "abc", 3);
        const sha256_context before = ctx;
        uint8_t out[32] = {};
        sha256_final(&ctx, c.with_out ? out : nullptr, c.flags);

        EXPECT_EQ(!g_calls.empty(), c.pads) << row;
        if (c.with_out) {
            EXPECT_EQ(to_hex(out), abc_digest) << row;
        }
        switch (c.outcome) {
        case after::released:
            EXPECT_EQ(ctx.block_fn, nullptr) << row;
            EXPECT_EQ(ctx.engine, nullptr) << row;
            if (!c.pads) {
                // Without out nothing is padded, so the release must leave the state words as the
                // update left them.
                EXPECT_EQ(0, std::memcmp(ctx.state, before.state, sizeof ctx.state)) << row;
            }
            break;
        case after::finished: {
            EXPECT_EQ(ctx.block_fn, &recording_block) << row;
            uint8_t state_digest[32];
            for (int i = 0; i < 8; ++i) {
                // State words are in host order but the digest is big-endian. The first word,
                // 0xba7816bf, lies in memory as bf 16 78 ba until it is swapped.
                const uint32_t word = __builtin_bswap32(ctx.state[i]);
                std::memcpy(state_digest + 4 * i, &word, 4);
            }
            EXPECT_EQ(to_hex(state_digest), abc_digest) << row;
            // A finished context still has its block function, so it is released here by a second
            // call with flags 0.
            sha256_final(&ctx, nullptr, 0);
            break;
        }
        case after::reinitialised: {
            EXPECT_EQ(ctx.block_fn, &recording_block) << row;
            EXPECT_EQ(0, std::memcmp(ctx.state, sha256_initial_state, sizeof ctx.state)) << row;
            EXPECT_EQ(ctx.bit_count, 0u) << row;
            EXPECT_EQ(ctx.buffered, 0u) << row;
            EXPECT_EQ(std::vector<uint8_t>(std::begin(ctx.buffer), std::end(ctx.buffer)), std::vector<uint8_t>(256, 0))
                << row;
            // Ready for the next message without sha256_init.
            sha256_update(&ctx, "abc", 3);
            uint8_t again[32];
            sha256_final(&ctx, again, 0);
            EXPECT_EQ(to_hex(again), abc_digest) << row;
            break;
        }
        case after::wiped: {
            const std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(&ctx),
                                           reinterpret_cast<const uint8_t*>(&ctx) + sizeof ctx);
            // Compares every byte of the object, so the state, the buffer, the counters and both
            // pointers must all be zero.
            EXPECT_EQ(raw, std::vector<uint8_t>(sizeof ctx, 0)) << row;
            break;
        }
        }
    }
}

// The engine path of update and transform_buffer, on the software model of the PadLock unit.
TEST(sha256_engine, padlock_engine_takes_whole_blocks_and_software_the_rest) {
    struct mode_case {
        const char* name;
        uint64_t features;
        uint32_t final_flags;
    };
    // The two modes differ in the padlock_hash_blocks bit. The ssse3 bit in both decides the
    // software function for what the engine does not take. The second mode also wipes, so
    // releasing an engine is checked with and without that flag.
    const mode_case modes[] = {
        {"block mode", feature::ssse3 | feature::padlock_hash | feature::padlock_hash_blocks, 0},
        {"staging mode", feature::ssse3 | feature::padlock_hash, sha256_flags::wipe},
    };
    const std::vector<uint8_t> data = test_support::random_bytes(3 * 16384 + 1000 + 13, 5);
    // Computed in one piece by x86 before the model is installed, so it is independent of both
    // paths under test.
    const std::string expected = to_hex(test_support::sha256_digest_in_pieces(data, data.size(), &sha256_block_x86));

    const test_support::scoped_crypto_context saved;
    const test_support::scoped_padlock_table model(test_support::padlock_model());
    for (const mode_case& mode : modes) {
        context().features = mode.features;
        // Cleared for each mode, so that calls logged by the first cannot satisfy the check on the
        // second.
        test_support::reset_model_log();
        sha256_context ctx;
        sha256_init(&ctx);
        ASSERT_NE(ctx.engine, nullptr) << mode.name;
        EXPECT_EQ(ctx.block_fn, &sha256_block_ssse3) << mode.name;
        // A partial block, then an update that completes it and carries many whole blocks, then the rest.
        sha256_update(&ctx, data.data(), 10);
        // 54 bytes complete the first block, 311 whole blocks follow and 42 bytes stay pending.
        sha256_update(&ctx, data.data() + 10, 20000);
        // The last 30155 bytes complete that block with 22, add 470 whole blocks and leave 53 for
        // the padding.
        sha256_update(&ctx, data.data() + 20010, static_cast<uint32_t>(data.size() - 20010));
        uint8_t digest[32];
        sha256_final(&ctx, digest, mode.final_flags);
        EXPECT_EQ(to_hex(digest), expected) << mode.name;
        // The digest would also be right if software had hashed everything; only the log shows
        // that the engine was used.
        EXPECT_GT(test_support::model_log().count, 0u) << mode.name;
        EXPECT_EQ(ctx.engine, nullptr) << mode.name;
        EXPECT_EQ(ctx.block_fn, nullptr) << mode.name;
        if ((mode.final_flags & sha256_flags::wipe) != 0) {
            const auto* raw = reinterpret_cast<const uint8_t*>(&ctx);
            EXPECT_EQ(std::vector<uint8_t>(raw, raw + sizeof ctx), std::vector<uint8_t>(sizeof ctx, 0)) << mode.name;
        }

        uint8_t one_shot[32];
        // The one-shot sets up its own context from the same feature word and must reach the same
        // digest.
        sha256_hash(data.data(), static_cast<uint32_t>(data.size()), one_shot);
        EXPECT_EQ(to_hex(one_shot), expected) << mode.name << " (one-shot)";
    }
}

TEST(sha256_engine, final_ignores_a_null_context) {
    uint8_t out[32] = {};
    sha256_final(nullptr, out, 0);
    // With no context there is no digest to write, so out must keep its zeros, printed as 64 hex
    // digits.
    EXPECT_EQ(to_hex(out), std::string(64, '0'));
}

} // namespace
} // namespace zel::crypto
