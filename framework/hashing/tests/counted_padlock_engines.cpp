// counted_padlock_engines.cpp: the counted PadLock engines (see counted_padlock_engines.h).
#include "framework/hashing/tests/counted_padlock_engines.h"

#include "framework/hashing/crypto_context.h"

#include <cstdlib>

namespace zel::crypto::test_support {

namespace {

engine_record_count counts;

void* counting_alloc(size_t size) {
    ++counts.made;
    return std::malloc(size);
}

void counting_free(void* memory) {
    ++counts.freed;
    std::free(memory);
}

// The context's features and allocator change before the model table goes in.
const padlock_instructions& model_with_counting_context() {
    context().features = feature::padlock_hash | feature::padlock_hash_blocks;
    context().alloc = &counting_alloc;
    context().free = &counting_free;
    counts = {};
    static const padlock_instructions model = padlock_model();
    return model;
}

} // namespace

counted_padlock_engines::counted_padlock_engines() : model_(model_with_counting_context()) {}

const engine_record_count& counted_padlock_engines::records() const {
    return counts;
}

} // namespace zel::crypto::test_support
