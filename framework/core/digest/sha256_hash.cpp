// sha256_hash.cpp: the SHA-256 hash object (see sha256_hash.h).
#include "framework/core/digest/sha256_hash.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/hashing/sha256/sha256_engine.h"

#include <windows.h>

namespace zel::root {

void sha256::context_release::operator()(crypto::sha256_context* context) const noexcept {
    // The releasing finish frees a PadLock engine that a skipped final left attached; on a
    // context that was finished already it only clears what is clear.
    crypto::sha256_final(context, nullptr, 0);
    delete context;
}

sha256::~sha256() = default;

void sha256::init() {
    auto fresh = std::unique_ptr<crypto::sha256_context, context_release>(new crypto::sha256_context{});
    crypto::sha256_init(fresh.get());
    context_ = std::move(fresh);
}

bool sha256::ready() const noexcept {
    return context_ != nullptr && context_->block_fn != nullptr;
}

void sha256::update(const void* data, uint32_t length) {
    if (!ready()) {
        throw exceptions::fatal(ERROR_INVALID_PARAMETER, "sha256::update without init");
    }
    crypto::sha256_update(context_.get(), data, length);
}

void sha256::final(uint8_t* out) {
    if (ready()) {
        crypto::sha256_final(context_.get(), out, 0);
    }
}

} // namespace zel::root
