// The PadLock engine against the software model: creation and its failures, the staging edge
// cases with the real guard page and fault, the unexpected-padding fix, block mode, destroy.
#include "framework/hashing/padlock/padlock_engine.h"

#include "framework/hashing/crypto_context.h"
#include "framework/hashing/digests/sha1_block.h"
#include "framework/hashing/sha256/sha256_constants.h"
#include "framework/hashing/tests/hash_test_support.h"
#include "framework/hashing/tests/padlock_model.h"
#include "framework/hashing/tests/scoped_crypto_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::crypto {
namespace {

using namespace test_support;

// The test data is patterned_bytes; the digests below are python hashlib's.
// Finishes in software what the engine left: the bytes from done on, then the padding.
std::string finish_in_software(uint32_t* state, unsigned words, const std::vector<uint8_t>& data, uint32_t done) {
    // done goes in beside the remaining bytes because the padding holds the length of the whole
    // message, not of the remainder.
    finish_message(state, words, done, data.data() + done, data.size() - done);
    return words_hex(state, words, true);
}

MEMORY_BASIC_INFORMATION query(const void* address) {
    // Zeroed first, so that a failed query leaves State at 0, which equals none of MEM_COMMIT,
    // MEM_RESERVE and MEM_FREE.
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(address, &info, sizeof info);
    return info;
}

// A staging-mode context (no block-mode unit), put back at the end of the test.
class staging_context {
public:
    // saved_ is constructed before this body runs, so it captures the context before the features
    // change.
    staging_context() { context().features = feature::padlock_hash; }

private:
    scoped_crypto_context saved_;
};

TEST(padlock_engine, staging_mode_with_4k_pages_commits_16k_and_reserves_a_guard_page) {
    staging_context ctx;
    // The sizes below hold for 4 KiB pages alone: 16384 staged bytes plus one 4096-byte guard page
    // make 20480.
    ASSERT_EQ(context().page_size, 4096u);
    padlock_engine* e = padlock_engine_create(64, 32);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->chunk_size, 16384u);
    EXPECT_EQ(e->region_size, 20480u);
    EXPECT_EQ(e->chunk, e->region);
    EXPECT_EQ(e->block_size, 64u);
    EXPECT_EQ(e->state_size, 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e->state_area) % 16, 0u);
    // The aligned state area lies inside the record's own storage, which therefore needs spare
    // bytes for moving the start up to a 16-byte boundary.
    EXPECT_GE(e->state_area, e->state_storage);
    EXPECT_LE(e->state_area + padlock_state_area_size, e->state_storage + sizeof e->state_storage);

    const MEMORY_BASIC_INFORMATION staging = query(e->region);
    EXPECT_EQ(staging.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(staging.RegionSize, 16384u);
    // The first byte after the staging area is reserved but not committed, so touching it faults.
    // The size of 4096 shows that the reservation ends after this one page.
    const MEMORY_BASIC_INFORMATION guard = query(e->region + 16384);
    EXPECT_EQ(guard.State, static_cast<DWORD>(MEM_RESERVE));
    EXPECT_EQ(guard.RegionSize, 4096u);

    // Kept aside because the record must not be read once destroy has freed it.
    uint8_t* region = e->region;
    padlock_engine_destroy(e, 0);
    EXPECT_EQ(query(region).State, static_cast<DWORD>(MEM_FREE));
}

struct layout_case {
    const char* name;
    uint32_t page_size;
    uint32_t block_size;
    bool created;
    uint32_t region_size;
    uint32_t chunk_offset;
    uint32_t chunk_size;
};

TEST(padlock_engine, staging_layout_follows_the_page_size) {
    // In the 6000 case the region is 24000 bytes, of which 6000 are the guard. The other 18000
    // hold 281 whole blocks of 64, or 17984 bytes, and the 16 left over become the offset. Where
    // created is false, the last three numbers go unused.
    const layout_case cases[] = {
        {"page 512: too small", 512, 64, false, 0, 0, 0},
        {"page 1024: too small", 1024, 64, false, 0, 0, 0},
        {"page 4096", 4096, 64, true, 20480, 0, 16384},
        // 18,000 bytes staged: the area starts 16 bytes in so that it ends at the guard page.
        {"page 6000", 6000, 64, true, 24000, 16, 17984},
        {"page 65536", 65536, 64, true, 131072, 0, 65536},
        {"page 2048, 128-byte blocks: too small", 2048, 128, false, 0, 0, 0},
        {"page 4096, 128-byte blocks", 4096, 128, true, 20480, 0, 16384},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        staging_context ctx;
        // The engine takes the page size from the context, so layouts can be checked for sizes
        // that the system itself doesn't have. The context is restored at the end of each pass.
        context().page_size = c.page_size;
        padlock_engine* e = padlock_engine_create(c.block_size, 32);
        ASSERT_EQ(e != nullptr, c.created);
        if (e == nullptr) {
            continue;
        }
        EXPECT_EQ(e->region_size, c.region_size);
        EXPECT_EQ(e->chunk - e->region, static_cast<ptrdiff_t>(c.chunk_offset));
        EXPECT_EQ(e->chunk_size, c.chunk_size);
        // The staging area must end exactly where the guard page begins, whatever the offset: 16 +
        // 17984 = 24000 - 6000. A gap there would let the extra byte of a staged call be read
        // without a fault.
        EXPECT_EQ(e->chunk + e->chunk_size, e->region + e->region_size - c.page_size);
        padlock_engine_destroy(e, 0);
    }
}

// Recording stand-ins for the context's memory callbacks.
struct callback_spy {
    int frees = 0;
    int reserves = 0;
    int commits = 0;
    int releases = 0;
    bool refuse_reserve = false;
    bool refuse_commit = false;
    bool refuse_alloc = false;
};
// Global because the callbacks have no parameter through which a test could pass its own record.
callback_spy g_spy;

void* spy_alloc(size_t size) {
    return g_spy.refuse_alloc ? nullptr : std::malloc(size);
}

void spy_free(void* memory) {
    ++g_spy.frees;
    std::free(memory);
}

uint32_t spy_page_alloc(void** address, size_t size, uint32_t type, uint32_t protection) {
    // A call with MEM_RESERVE counts as a reservation, even if it also commits; any other call
    // counts as a commit. Refused calls are counted too, so the expected numbers include the
    // attempt that failed.
    const bool reserve = (type & MEM_RESERVE) != 0;
    ++(reserve ? g_spy.reserves : g_spy.commits);
    if (reserve ? g_spy.refuse_reserve : g_spy.refuse_commit) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Calls that aren't refused go on to the ordinary page_alloc, so a refused commit happens on a
    // region that really is reserved and has to be released.
    return page_alloc(address, size, type, protection);
}

uint32_t spy_page_release(void* address, size_t size, uint32_t type) {
    ++g_spy.releases;
    EXPECT_EQ(type, static_cast<uint32_t>(MEM_RELEASE));
    return page_release(address, size, type);
}

struct failure_case {
    const char* name;
    void (*arrange)();
    int frees;
    int reserves;
    int commits;
    int releases;
};

TEST(padlock_engine, creation_failures_return_null_and_leave_nothing_behind) {
    // The counts show how far creation got. The record is allocated before the page callbacks are
    // checked, so from "no page_alloc" on it has to be freed once. A refused commit comes after a
    // successful reservation, so that case alone also expects a release.
    const failure_case cases[] = {
        {"no alloc", [] { context().alloc = nullptr; }, 0, 0, 0, 0},
        {"no free", [] { context().free = nullptr; }, 0, 0, 0, 0},
        {"record allocation refused", [] { g_spy.refuse_alloc = true; }, 0, 0, 0, 0},
        {"no page_alloc", [] { context().page_alloc = nullptr; }, 1, 0, 0, 0},
        {"no page_release", [] { context().page_release = nullptr; }, 1, 0, 0, 0},
        {"no run_guarded", [] { context().run_guarded = nullptr; }, 1, 0, 0, 0},
        {"reservation refused", [] { g_spy.refuse_reserve = true; }, 1, 1, 0, 0},
        {"commit refused", [] { g_spy.refuse_commit = true; }, 1, 1, 1, 1},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        staging_context ctx;
        g_spy = {};
        context().alloc = &spy_alloc;
        context().free = &spy_free;
        context().page_alloc = &spy_page_alloc;
        context().page_release = &spy_page_release;
        // Runs after the spies are installed, since some cases replace one of them with null and
        // would otherwise be overwritten.
        c.arrange();
        EXPECT_EQ(padlock_engine_create(64, 32), nullptr);
        EXPECT_EQ(g_spy.frees, c.frees);
        EXPECT_EQ(g_spy.reserves, c.reserves);
        EXPECT_EQ(g_spy.commits, c.commits);
        EXPECT_EQ(g_spy.releases, c.releases);
    }
}

TEST(padlock_engine, block_mode_needs_no_staging_memory) {
    scoped_crypto_context saved;
    context().features = feature::padlock_hash | feature::padlock_hash_blocks;
    // With these three callbacks null, creation can succeed only if block mode does without them.
    // In staging mode each one missing makes it fail.
    context().page_alloc = nullptr;
    context().page_release = nullptr;
    context().run_guarded = nullptr;
    padlock_engine* e = padlock_engine_create(64, 32);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->chunk, nullptr);
    EXPECT_EQ(e->region, nullptr);
    EXPECT_EQ(e->chunk_size, 64u);
    padlock_engine_destroy(e, 0);
}

// The whole-message form gets one byte more than the data. With 1024 bytes at the end of the
// staging area and a count of 1025, the last byte is the first of the guard page, so the call
// faults after the data is hashed and before any padding is added.
struct staged_call {
    uint32_t source_from_end; // bytes between the call's source and the end of the staging area
    uint32_t count;
};

struct staging_case {
    const char* name;
    uint32_t state_size;
    uint32_t bytes;
    uint32_t processed;
    // Expected calls in order; an empty list means that the model must not be called at all.
    std::vector<staged_call> calls;
    const char* digest;
};

TEST(padlock_engine, staging_mode_edge_cases_hash_like_software) {
    // The cases sit around two limits: fewer than 16 blocks are left to software, and one chunk
    // takes 16384 bytes. So 16896 bytes leave a rest of 512, or 8 blocks, which is too short to
    // stage, while 20480 leave 4096, which get a call of their own.
    const staging_case cases[] = {
        {"15 blocks: left to software", 32, 960, 0, {},
         "bcd70fa6a4065e2544bbe28934b79f744f7a1079fb3d1dd9d54a185f260b8010"},
        {"16 blocks: staged at the end", 32, 1024, 1024, {{1024, 1025}},
         "e9183d9a79aad8a047b8e67981210d50b01fc75b1edba5bc32ba3d3ec4d5056d"},
        {"16 KiB: one chunk", 32, 16384, 16384, {{16384, 16385}},
         "ab571d12466f75ae481bdbbbfec70a0c53bf78e2849862addfa9a049d8f6fbc0"},
        {"16 KiB + 512: 512 left", 32, 16896, 16384, {{16384, 16385}},
         "abb5638ac50d5163f7caeeac3acb6d4a1095913237631ba7e4bb6f5d32c2d95a"},
        {"20 KiB: a chunk and a 4 KiB tail", 32, 20480, 20480, {{16384, 16385}, {4096, 4097}},
         "27b7b74e37d8ba8fd6a7f6fa8d5d3bd46b1ded9c4d98cff81ba7255e1db68487"},
        {"SHA-1, 16 blocks", 20, 1024, 1024, {{1024, 1025}}, "d48dd3c1eeccad4e67ba2fb337a050a6cb306f44"},
    };
    for (const staging_case& c : cases) {
        SCOPED_TRACE(c.name);
        staging_context ctx;
        scoped_padlock_table model(padlock_model());
        padlock_engine* e = padlock_engine_create(64, c.state_size);
        ASSERT_NE(e, nullptr);
        const std::vector<uint8_t> data = patterned_bytes(c.bytes);
        uint32_t state[8];
        // The SHA-1 state fills the first 20 of these 32 bytes; the rest stays unset and isn't
        // read, as finish_in_software gets 5 words.
        std::memcpy(state, c.state_size == 32 ? sha256_initial_state : sha1_initial_state, c.state_size);

        // The input length is given in blocks but the result is in bytes: 320 blocks go in for
        // 20480 bytes.
        const uint32_t done = padlock_engine_process(e, state, data.data(), c.bytes / 64);
        EXPECT_EQ(done, c.processed);
        ASSERT_EQ(model_log().count, c.calls.size());
        const padlock_hash_fn form = c.state_size == 32 ? &model_xsha256_full : &model_xsha1_full;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(model_log().calls[i].form, form);
            // Data is placed against the end of the staging area, not its start. In the 20 KiB
            // case the 4096-byte tail begins at chunk + 12288, so that its extra byte again falls
            // on the guard page.
            EXPECT_EQ(model_log().calls[i].source, e->chunk + e->chunk_size - c.calls[i].source_from_end);
            EXPECT_EQ(model_log().calls[i].count, c.calls[i].count);
        }
        EXPECT_EQ(finish_in_software(state, c.state_size / 4, data, done), c.digest);
        padlock_engine_destroy(e, 0);
    }
}

// Hashes normally (faulting on the staged extra byte) on the first call only, then behaves
// like a unit that finishes the message instead of faulting.
void pads_from_the_second_call(const void* source, void* state, uint32_t count) {
    // The model functions log their own calls, so an empty log marks the first call and no
    // separate counter is needed.
    if (model_log().count == 0) {
        model_xsha256_full(source, state, count);
    } else {
        model_xsha256_full_padding_early(source, state, count);
    }
}

struct padding_case {
    const char* name;
    padlock_hash_fn form;
    uint32_t bytes;
    uint32_t processed;
    const char* digest;
};

TEST(padlock_engine, a_staged_call_that_pads_instead_of_faulting_is_not_counted) {
    // processed counts just the chunks that ended in a fault. With 32768 bytes the first chunk of
    // 16384 is good and the second pads, so 16384 is returned and software hashes the second half
    // again. The digests are thus those of the full messages, the same as for a unit that faults.
    const padding_case cases[] = {
        {"tail only", &model_xsha256_full_padding_early, 1024, 0,
         "e9183d9a79aad8a047b8e67981210d50b01fc75b1edba5bc32ba3d3ec4d5056d"},
        {"first chunk", &model_xsha256_full_padding_early, 16384, 0,
         "ab571d12466f75ae481bdbbbfec70a0c53bf78e2849862addfa9a049d8f6fbc0"},
        {"tail after a good chunk", &pads_from_the_second_call, 20480, 16384,
         "27b7b74e37d8ba8fd6a7f6fa8d5d3bd46b1ded9c4d98cff81ba7255e1db68487"},
        {"second chunk after a good one", &pads_from_the_second_call, 32768, 16384,
         "349b21315503b64ff5a6d6ea9ba56fb30ee489e50bcc497b6368a5248265e518"},
    };
    for (const padding_case& c : cases) {
        SCOPED_TRACE(c.name);
        staging_context ctx;
        padlock_instructions table = padlock_model();
        // Only the SHA-256 whole-message form is swapped; the other entries stay those of the
        // model.
        table.xsha256_full = c.form;
        scoped_padlock_table model(table);
        padlock_engine* e = padlock_engine_create(64, 32);
        ASSERT_NE(e, nullptr);
        const std::vector<uint8_t> data = patterned_bytes(c.bytes);
        uint32_t state[8];
        std::memcpy(state, sha256_initial_state, sizeof state);

        const uint32_t done = padlock_engine_process(e, state, data.data(), c.bytes / 64);
        EXPECT_EQ(done, c.processed);
        if (done == 0) {
            // Software starts again from byte 0 here, so the state must be the initial one. A
            // state that already took in the data or the padding would give a wrong digest.
            EXPECT_EQ(std::memcmp(state, sha256_initial_state, sizeof state), 0);
        }
        EXPECT_EQ(finish_in_software(state, 8, data, done), c.digest);
        padlock_engine_destroy(e, 0);
    }
}

struct block_case {
    const char* name;
    uint32_t block_size;
    uint32_t state_size;
    padlock_hash_fn form; // null: nothing runs
    uint32_t processed;
};

TEST(padlock_engine, block_mode_runs_the_block_form_on_the_callers_data) {
    // The state size picks the block form. 28 matches none, so nothing may run and the result is
    // 0, although the engine itself is created.
    const block_case cases[] = {
        {"SHA-256", 64, 32, &model_xsha256_blocks, 64},
        {"SHA-1", 64, 20, &model_xsha1_blocks, 64},
        {"SHA-512", 128, 64, &model_xsha512_blocks, 128},
        {"unknown state size", 64, 28, nullptr, 0},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_crypto_context saved;
        context().features = feature::padlock_hash | feature::padlock_hash_blocks;
        scoped_padlock_table model(padlock_model());
        padlock_engine* e = padlock_engine_create(c.block_size, c.state_size);
        ASSERT_NE(e, nullptr);
        const std::vector<uint8_t> data = patterned_bytes(c.block_size);
        uint8_t state[64];
        for (unsigned i = 0; i < sizeof state; ++i) {
            // The bytes 0xA0 to 0xDF all differ, so a write past state_size shows up: for SHA-1,
            // bytes 20 to 63 must come back unchanged.
            state[i] = static_cast<uint8_t>(0xA0 + i);
        }
        uint8_t expected[64];
        std::memcpy(expected, state, sizeof expected);
        if (c.form != nullptr) {
            // The expected state comes from calling the model form directly on a 16-byte aligned
            // copy, of which just state_size bytes are taken over. For the unknown size, expected
            // stays equal to the starting pattern.
            alignas(16) uint8_t work[64];
            std::memcpy(work, expected, sizeof work);
            c.form(data.data(), work, 1);
            std::memcpy(expected, work, c.state_size);
        }
        // The direct call above was logged as well; without this reset the count below would be 2
        // instead of 1.
        reset_model_log();

        EXPECT_EQ(padlock_engine_process(e, state, data.data(), 1), c.processed);
        EXPECT_EQ(std::memcmp(state, expected, sizeof state), 0);
        ASSERT_EQ(model_log().count, c.form != nullptr ? 1u : 0u);
        if (c.form != nullptr) {
            EXPECT_EQ(model_log().calls[0].form, c.form);
            // The form reads the caller's buffer itself, with no staging copy, and its count is in
            // blocks here, not in bytes as for the whole-message form.
            EXPECT_EQ(model_log().calls[0].source, data.data());
            EXPECT_EQ(model_log().calls[0].count, 1u);
        }
        padlock_engine_destroy(e, 0);
    }
}

TEST(padlock_engine, staging_mode_without_a_whole_message_form_does_nothing) {
    staging_context ctx;
    scoped_padlock_table model(padlock_model());
    padlock_engine* e = padlock_engine_create(128, 64);
    ASSERT_NE(e, nullptr);
    // 2048 bytes in 16 blocks are enough for staging, as the SHA-256 case with 16 blocks shows, so
    // a short input can't be the reason for the result of 0.
    const std::vector<uint8_t> data = patterned_bytes(128 * 16);
    uint8_t state[64] = {1, 2, 3};
    EXPECT_EQ(padlock_engine_process(e, state, data.data(), 16), 0u);
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(model_log().count, 0u);
    padlock_engine_destroy(e, 8);
}

TEST(padlock_engine, null_engine_is_ignored) {
    uint32_t state[8] = {};
    const uint8_t block[64] = {};
    // Both calls must return without touching the engine, so callers can hold a null engine and
    // needn't check for it.
    EXPECT_EQ(padlock_engine_process(nullptr, state, block, 1), 0u);
    padlock_engine_destroy(nullptr, padlock_destroy_wipe);
}

// What destroy left behind at the moment it released the staging region and the record.
struct destroy_record {
    padlock_engine* engine;
    bool staging_zero;
    DWORD guard_state;
    bool record_zero;
    int releases;
};
destroy_record g_destroy;

bool all_zero(const uint8_t* bytes, size_t size) {
    // An empty range counts as zero.
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

uint32_t recording_page_release(void* address, size_t size, uint32_t type) {
    ++g_destroy.releases;
    const padlock_engine* e = g_destroy.engine;
    // Has to look before page_release, since the region is gone afterwards. It reads the record
    // too, so destroy must release the region before it wipes or frees the record. The range runs
    // from the region's start to the chunk's end and leaves out the guard page, where a read would
    // fault.
    g_destroy.staging_zero = all_zero(e->region, e->chunk + e->chunk_size - e->region);
    g_destroy.guard_state = query(e->chunk + e->chunk_size).State;
    return page_release(address, size, type);
}

void recording_free(void* memory) {
    // The record is checked before std::free, the last moment at which its bytes may be read.
    g_destroy.record_zero = all_zero(static_cast<const uint8_t*>(memory), sizeof(padlock_engine));
    std::free(memory);
}

struct destroy_case {
    const char* name;
    uint32_t flags;
    bool wiped;
};

TEST(padlock_engine, destroy_wipes_the_staging_buffer_but_not_the_guard_page) {
    const destroy_case cases[] = {{"wipe", padlock_destroy_wipe, true}, {"no wipe", 0, false}};
    for (const destroy_case& c : cases) {
        SCOPED_TRACE(c.name);
        staging_context ctx;
        scoped_padlock_table model(padlock_model());
        context().page_release = &recording_page_release;
        context().free = &recording_free;
        padlock_engine* e = padlock_engine_create(64, 32);
        ASSERT_NE(e, nullptr);
        const std::vector<uint8_t> data = patterned_bytes(1024);
        uint32_t state[8];
        std::memcpy(state, sha256_initial_state, sizeof state);
        // Leaves message bytes in the staging area. Fresh pages are zero, so without this step the
        // "no wipe" case would find zeros and the "wipe" case would prove nothing.
        ASSERT_EQ(padlock_engine_process(e, state, data.data(), 16), 1024u);
        uint8_t* region = e->region;
        // Set after creation, when the address of the engine is known, and before destroy calls
        // the recording callbacks. The flags start as false, so a wipe that a callback never saw
        // can't pass.
        g_destroy = {e, false, 0, false, 0};

        padlock_engine_destroy(e, c.flags);
        EXPECT_EQ(g_destroy.releases, 1);
        EXPECT_EQ(g_destroy.staging_zero, c.wiped);
        // Still reserved means that destroy did not commit the guard page in order to wipe it.
        EXPECT_EQ(g_destroy.guard_state, static_cast<DWORD>(MEM_RESERVE));
        EXPECT_EQ(g_destroy.record_zero, c.wiped);
        EXPECT_EQ(query(region).State, static_cast<DWORD>(MEM_FREE));
    }
}

TEST(padlock_engine, destroy_in_block_mode_wipes_the_record_only) {
    scoped_crypto_context saved;
    context().features = feature::padlock_hash | feature::padlock_hash_blocks;
    context().page_release = &recording_page_release;
    context().free = &recording_free;
    padlock_engine* e = padlock_engine_create(64, 32);
    ASSERT_NE(e, nullptr);
    g_destroy = {e, false, 0, false, 0};
    padlock_engine_destroy(e, padlock_destroy_wipe);
    // Block mode has no region, so page_release must not be called even though it is set.
    EXPECT_EQ(g_destroy.releases, 0);
    EXPECT_TRUE(g_destroy.record_zero);
}

struct context_case {
    const char* name;
    uint64_t features;
    size_t piece;
};

// The SHA-256 context hands whole blocks to its engine and hashes the rest itself.
TEST(padlock_engine, sha256_context_with_an_engine_gives_the_standard_digest) {
    // A piece of 5000 bytes is 78 blocks of 64 and 8 bytes over, so the context has to carry
    // partial blocks between updates; 20480 comes in one update of 320 whole blocks.
    const context_case cases[] = {
        {"staging, one update", feature::padlock_hash, 20480},
        {"staging, pieces of 5000", feature::padlock_hash, 5000},
        {"block mode, pieces of 5000", feature::padlock_hash | feature::padlock_hash_blocks, 5000},
    };
    const std::vector<uint8_t> data = patterned_bytes(20480);
    for (const context_case& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_crypto_context saved;
        context().features = c.features;
        scoped_padlock_table model(padlock_model());
        // A null forced function leaves the engine of sha256_init in place.
        EXPECT_EQ(to_hex(sha256_digest_in_pieces(data, c.piece, nullptr)),
                  "27b7b74e37d8ba8fd6a7f6fa8d5d3bd46b1ded9c4d98cff81ba7255e1db68487");
        // The digest would also be right if software had hashed everything, so this checks that
        // the engine took part.
        EXPECT_GT(model_log().count, 0u);
    }
}

const void* g_seen_source;
void* g_seen_state;
uint32_t g_seen_count;

// Stores the arguments and reads nothing through them, so the test may pass the address of a
// single int together with a count of 1025.
void remember_arguments(const void* source, void* state, uint32_t count) {
    g_seen_source = source;
    g_seen_state = state;
    g_seen_count = count;
}

TEST(padlock_engine, padlock_call_passes_its_record_on) {
    int source = 0;
    int state = 0;
    padlock_call_record record{&remember_arguments, &source, &state, 1025};
    // The result is 0 when the function returns normally.
    EXPECT_EQ(padlock_call(&record), 0);
    EXPECT_EQ(g_seen_source, &source);
    EXPECT_EQ(g_seen_state, &state);
    EXPECT_EQ(g_seen_count, 1025u);
}

} // namespace
} // namespace zel::crypto
