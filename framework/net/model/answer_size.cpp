// answer_size.cpp: see answer_size.h.
#include "framework/net/model/answer_size.h"

namespace zel::net {

// Keeps a running count and compares by subtracting from the limit, so the comparison itself
// cannot overflow.
bool answer_size::add(uint64_t bytes) noexcept {
    counted_ += bytes;
    return fits_still(0);
}

bool answer_size::fits_still(uint64_t more) const noexcept {
    return limit_ == 0 || (counted_ <= limit_ && more <= limit_ - counted_);
}

} // namespace zel::net
