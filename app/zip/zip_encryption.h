// zip_encryption.h: the traditional PKWARE encryption of zip entries: three keys stepped by
// the password and then by every plain byte, and the 12-byte header that starts each
// encrypted entry.
//
//   zel::zip::zip_cipher cipher("secret");
//   std::array<uint8_t, 12> header = zel::zip::encryption_header(dos_time);
//   cipher.encrypt(header.data(), header.size());
//   cipher.encrypt(data, size);
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace zel::zip {

inline constexpr uint32_t encryption_header_size = 12;

class zip_cipher {
public:
    explicit zip_cipher(std::string_view password);

    // Encrypts in place.
    void encrypt(uint8_t* data, size_t count);
    // Decrypts in place (for checking what was written).
    void decrypt(uint8_t* data, size_t count);

private:
    uint8_t key_stream_byte() const;
    void update_keys(uint8_t plain);

    uint32_t keys_[3];
};

// Random bytes from the runtime's generator; the last one is the high byte of the DOS time,
// which readers check the password against (the entry's CRC is not known yet).
std::array<uint8_t, encryption_header_size> encryption_header(uint16_t dos_time);

} // namespace zel::zip
