#include "framework/hashing/random/random.h"

#include "framework/hashing/random/random_generator.h"

#include <cstdio>
#include <type_traits>

namespace zel::crypto {
namespace {

// Trivially destructible: no static destructor can take the generator away while at-exit
// actions still draw from it.
static_assert(std::is_trivially_destructible_v<hash_chain_generator>);

hash_chain_generator& process_generator() {
    static hash_chain_generator generator{system_seed_sources()};
    return generator;
}

// The generator and its lock exist from start-up on (seeding waits for the first draw); a
// function-local static, so draws from other units' initialisers work whatever the link order.
[[maybe_unused]] const bool generator_ready = (process_generator(), true);

} // namespace

uint8_t* collect_seed(uint8_t* out) {
    return collect_seed(out, system_seed_sources());
}

uint64_t random64() {
    return process_generator().draw();
}

GUID guid_from_draws(uint64_t a, uint64_t b) {
    GUID guid;
    guid.Data1 = static_cast<uint32_t>(a);
    guid.Data2 = static_cast<uint16_t>(a >> 32);
    guid.Data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    }
    guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}

GUID* generate_guid(GUID* out) {
    const uint64_t a = random64();
    const uint64_t b = random64();
    *out = guid_from_draws(a, b);
    return out;
}

wchar_t* format_guid(const GUID* guid, wchar_t* out) {
    const unsigned char* d = guid->Data4;
    _snwprintf(out, guid_text_size, L"%08lx-%04hx-%04hx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
               guid->Data1, guid->Data2, guid->Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    out[guid_text_size - 1] = L'\0';
    return out;
}

std::wstring new_guid_text() {
    GUID guid;
    wchar_t text[guid_text_size];
    return format_guid(generate_guid(&guid), text);
}

} // namespace zel::crypto
