// scoped_crypto_context.h: lets a test change the crypto context and puts it back afterwards.
//
//   zel::crypto::test_support::scoped_crypto_context saved;   // filled, then saved
//   zel::crypto::context().features = zel::crypto::feature::padlock_hash;
#pragma once
#include "framework/hashing/crypto_context.h"

namespace zel::crypto::test_support {

class scoped_crypto_context {
public:
    scoped_crypto_context() : saved_((ensure_context(), context())) {}
    ~scoped_crypto_context() { context() = saved_; }
    scoped_crypto_context(const scoped_crypto_context&) = delete;
    scoped_crypto_context& operator=(const scoped_crypto_context&) = delete;

private:
    crypto_context saved_;
};

} // namespace zel::crypto::test_support
