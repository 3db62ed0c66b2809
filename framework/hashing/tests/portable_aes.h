// portable_aes.h: the AES block cipher over a given round-key schedule, for tests.
//
// Models what the PadLock AES unit does with a software key schedule: encryption is the
// FIPS-197 cipher with the round keys as they lie in memory, decryption the equivalent inverse
// cipher taking them in memory order as well (so a real decryption needs the inverse schedule).
//
//   zel::crypto::test_support::aes_encrypt_block(schedule, 14, in, out);
#pragma once
#include <cstdint>

namespace zel::crypto::test_support {

// schedule holds rounds + 1 round keys of 16 bytes each.
void aes_encrypt_block(const uint8_t* schedule, unsigned rounds, const uint8_t in[16], uint8_t out[16]);
void aes_decrypt_block(const uint8_t* schedule, unsigned rounds, const uint8_t in[16], uint8_t out[16]);

// InvMixColumns of one round key: turns an encryption schedule into the equivalent inverse one.
void aes_inv_mix_columns(uint8_t block[16]);

} // namespace zel::crypto::test_support
