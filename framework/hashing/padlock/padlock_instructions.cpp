// padlock_instructions.cpp: the PadLock instructions as inline assembly, and their table.
//
// Register use of the units: ESI source, EDI chaining value or destination, ECX count, EAX the
// bytes already hashed (whole-message form) or all ones (block form) for the hash unit, the IV
// for CBC; EBX the key schedule and EDX the control block for the AES unit; EDX the quality
// factor for the random unit. The instructions are written as bytes so that any assembler takes
// them; the units advance ESI, EDI, ECX and EAX, hence the read-write operands.
#include "framework/hashing/padlock/padlock_instructions.h"

namespace zel::crypto {

namespace {

// EAX for the hash forms: whole-message from the start, or blocks without padding.
constexpr uint32_t nothing_hashed_before = 0;
constexpr uint32_t block_form = 0xFFFFFFFF;

constexpr padlock_instructions native_table{
    &padlock_xsha1_full,  &padlock_xsha256_full, &padlock_xsha1_blocks, &padlock_xsha256_blocks,
    &padlock_xsha512_blocks, &padlock_xcrypt_ecb, &padlock_xcrypt_cbc,    &padlock_xstore,
};

padlock_instructions g_table = native_table;

// The last byte of the hash instruction F3 0F A6 xx names the algorithm.
constexpr uint8_t xsha1 = 0xC8;
constexpr uint8_t xsha256 = 0xD0;
constexpr uint8_t xsha512 = 0xE0;

template <uint8_t algorithm>
[[gnu::always_inline]] inline void rep_xsha(const void* source, void* state, uint32_t count, uint32_t mode) {
    asm volatile(".byte 0xF3, 0x0F, 0xA6, %c4 # rep xsha"
                 : "+S"(source), "+D"(state), "+c"(count), "+a"(mode)
                 : "i"(algorithm)
                 : "memory", "cc");
}

} // namespace

void padlock_xsha1_full(const void* source, void* state, uint32_t byte_count) {
    rep_xsha<xsha1>(source, state, byte_count, nothing_hashed_before);
}

void padlock_xsha256_full(const void* source, void* state, uint32_t byte_count) {
    rep_xsha<xsha256>(source, state, byte_count, nothing_hashed_before);
}

void padlock_xsha1_blocks(const void* source, void* state, uint32_t block_count) {
    rep_xsha<xsha1>(source, state, block_count, block_form);
}

void padlock_xsha256_blocks(const void* source, void* state, uint32_t block_count) {
    rep_xsha<xsha256>(source, state, block_count, block_form);
}

void padlock_xsha512_blocks(const void* source, void* state, uint32_t block_count) {
    rep_xsha<xsha512>(source, state, block_count, block_form);
}

// Writing EFLAGS clears the unit's "key loaded" state, so the schedule at EBX is read afresh
// rather than a key cached from an earlier call being reused.
void padlock_xcrypt_ecb(const void* key_schedule, const void* control, const void* source, void* destination,
                        uint32_t block_count) {
    asm volatile("pushfl\n\t"
                 "popfl\n\t"
                 ".byte 0xF3, 0x0F, 0xA7, 0xC8 # rep xcryptecb"
                 : "+S"(source), "+D"(destination), "+c"(block_count)
                 : "b"(key_schedule), "d"(control)
                 : "memory", "cc");
}

void padlock_xcrypt_cbc(const void* key_schedule, const void* control, const void* source, void* destination,
                        uint32_t block_count, void* iv) {
    asm volatile("pushfl\n\t"
                 "popfl\n\t"
                 ".byte 0xF3, 0x0F, 0xA7, 0xD0 # rep xcryptcbc"
                 : "+S"(source), "+D"(destination), "+c"(block_count), "+a"(iv)
                 : "b"(key_schedule), "d"(control)
                 : "memory", "cc");
}

uint32_t padlock_xstore(void* buffer) {
    uint32_t status;
    asm volatile(".byte 0x0F, 0xA7, 0xC0 # xstore"
                 : "=a"(status), "+D"(buffer)
                 : "d"(1u)
                 : "memory", "cc");
    return status & 0x1F;
}

const padlock_instructions& padlock_instruction_table() {
    return g_table;
}

void replace_padlock_instruction_table(const padlock_instructions& table) {
    g_table = table;
}

void restore_padlock_instruction_table() {
    g_table = native_table;
}

} // namespace zel::crypto
