// sha256_hash.h: zel::root::sha256, the SHA-256 hash object over the processor-dispatched
// SHA-256 engine (framework/hashing/sha256/sha256_engine.h).
//
// Each init starts from a freshly allocated context; final pads, writes the 32-byte digest and
// releases the context's hardware engine, so the object needs init again before more updates.
// A context that still holds an engine (final skipped, e.g. after an exception) is released
// properly before it is freed.
//
//   zel::root::sha256 hash;
//   hash.init();
//   hash.update("abc", 3);
//   uint8_t digest[32];
//   hash.final(digest);
#pragma once
#include "framework/core/digest/basic_hash.h"

#include <memory>

namespace zel::crypto {
struct sha256_context;
}

namespace zel::root {

class sha256 : public detail::basic_hash {
public:
    sha256() = default;
    ~sha256() override;

    void init() override;
    // Throws zel::exceptions::fatal 87 without an initialised context (no init since the last final).
    void update(const void* data, uint32_t length) override;
    // Writes nothing when the object holds no initialised context (no init since the last final).
    void final(uint8_t* out) override;
    uint32_t digest_size() const override { return 32; }

private:
    bool ready() const noexcept;

    struct context_release {
        void operator()(crypto::sha256_context* context) const noexcept;
    };

    std::unique_ptr<crypto::sha256_context, context_release> context_;
};

} // namespace zel::root
