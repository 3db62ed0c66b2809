// padlock_instructions.cpp: the PadLock instructions as inline assembly, and their table.
//
// Register use of the units: ESI source, EDI chaining value or destination, ECX count, EAX the
// bytes already hashed (whole-message form) or all ones (block form) for the hash unit, the IV
// for CBC; EBX the key schedule and EDX the control block for the AES unit; EDX the quality
// factor for the random unit. The instructions are written as bytes so that any assembler takes
// them; the units advance ESI, EDI, ECX and EAX, hence the read-write operands.
#include "framework/hashing/padlock_instructions.h"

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

} // namespace

void padlock_xsha1_full(const void* source, void* state, uint32_t byte_count) {
    uint32_t mode = nothing_hashed_before;
    asm volatile(".byte 0xF3, 0x0F, 0xA6, 0xC8 # rep xsha1"
                 : "+S"(source), "+D"(state), "+c"(byte_count), "+a"(mode)
                 :
                 : "memory", "cc");
}

void padlock_xsha256_full(const void* source, void* state, uint32_t byte_count) {
    uint32_t mode = nothing_hashed_before;
    asm volatile(".byte 0xF3, 0x0F, 0xA6, 0xD0 # rep xsha256"
                 : "+S"(source), "+D"(state), "+c"(byte_count), "+a"(mode)
                 :
                 : "memory", "cc");
}

void padlock_xsha1_blocks(const void* source, void* state, uint32_t block_count) {
    uint32_t mode = block_form;
    asm volatile(".byte 0xF3, 0x0F, 0xA6, 0xC8 # rep xsha1"
                 : "+S"(source), "+D"(state), "+c"(block_count), "+a"(mode)
                 :
                 : "memory", "cc");
}

void padlock_xsha256_blocks(const void* source, void* state, uint32_t block_count) {
    uint32_t mode = block_form;
    asm volatile(".byte 0xF3, 0x0F, 0xA6, 0xD0 # rep xsha256"
                 : "+S"(source), "+D"(state), "+c"(block_count), "+a"(mode)
                 :
                 : "memory", "cc");
}

void padlock_xsha512_blocks(const void* source, void* state, uint32_t block_count) {
    uint32_t mode = block_form;
    asm volatile(".byte 0xF3, 0x0F, 0xA6, 0xE0 # rep xsha512"
                 : "+S"(source), "+D"(state), "+c"(block_count), "+a"(mode)
                 :
                 : "memory", "cc");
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
