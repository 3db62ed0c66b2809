// answer_size.h: what an answer's size limit counts.
//
// The status line and headers count with the body: a server can send its bulk in either, and a
// limit on the body alone let a 64 MiB header line through. Every client that limits the size
// of an answer counts by this one rule (the WinHTTP and libcurl back ends, the ticket service's
// posts, the plain web GETs); each fails the request in its own way once add returns false.
//
//   zel::net::answer_size size(limit);
//   if (!size.add(head_bytes) || !size.fits_still(announced_body)) refuse();
//   ... if (!size.add(piece)) refuse();
#pragma once
#include <cstdint>

namespace zel::net {

class answer_size {
public:
    // limit 0: no limit.
    explicit answer_size(uint64_t limit) noexcept : limit_(limit) {}

    // Counts bytes of the answer, head or body; false once the count is above the limit.
    bool add(uint64_t bytes) noexcept;
    // Whether the answer stays within the limit when `more` bytes come after those counted (a
    // body announced by its length, refused before its first byte).
    bool fits_still(uint64_t more) const noexcept;

    uint64_t limit() const noexcept { return limit_; }
    uint64_t counted() const noexcept { return counted_; }

private:
    uint64_t limit_;
    uint64_t counted_ = 0;
};

} // namespace zel::net
