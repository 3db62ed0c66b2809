// decimal_text.h: reading numbers written as decimal text, the way "%d" scans them.
//
// Leading blanks are skipped, a sign is taken, digits are read up to the first other
// character; no digits give 0. Values wrap around modulo 2^64 like an unchecked scan.
//
//   int32_t status = static_cast<int32_t>(zel::report::read_decimal(L"-1"));
#pragma once
#include <cstdint>
#include <string_view>

namespace zel::report {

int64_t read_decimal(std::wstring_view text) noexcept;

} // namespace zel::report
