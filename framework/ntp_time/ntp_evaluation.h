// ntp_evaluation.h: from server answers to one network time, and the clock read from it.
//
// Times are 100 ns units since 1970-01-01 UTC; steady readings are nanoseconds. An answer's time
// is the server's transmit time plus half the network delay of the exchange; answers outside
// the trusted years 2020-01-01..2036-01-01 are rejected, since a clock set to one of them would
// refuse every reading until the next synchronisation. Of the rest the one closest to all others
// is chosen: the least sum of distances to the others, the earliest host on a tie. The network
// clock is the chosen time plus the steady time elapsed since, trusted only within those years.
//
//   if (evaluate_sample(candidate)) candidates.push_back(candidate);
//   const NtpCandidate& chosen = choose_candidate(candidates);
//   const int64_t now = current_time(chosen.time, chosen.steady_after, steady_clock_ns());
#pragma once
#include "framework/ntp_time/ntp_packet.h"

#include <cstdint>
#include <vector>

namespace zel::ntp_time::detail {

inline constexpr int64_t earliest_trusted_seconds = 1577836800;  // 2020-01-01 00:00:00 UTC
inline constexpr int64_t latest_trusted_seconds = 2082758400;    // 2036-01-01 00:00:00 UTC
inline constexpr int32_t time_not_trusted_code = 1398;           // ERROR_TIME_SKEW

struct NtpCandidate {
    NtpSample sample;
    int64_t steady_after = 0;  // ns, read once the query has returned
    int64_t time = 0;          // 100 ns since 1970, set by evaluate_sample
    int64_t distance = 0;      // 100 ns, set by choose_candidate
};

// Nanoseconds since 1970 of an NTP timestamp (seconds since 1900 and 2^-32 fractions).
int64_t unix_nanoseconds(uint64_t ntp_seconds, uint64_t fraction) noexcept;

// Sets the candidate's time and returns true, or logs and returns false for a time outside the
// trusted years.
bool evaluate_sample(NtpCandidate& candidate);

// Sets every distance and returns the chosen candidate; the list must not be empty.
const NtpCandidate& choose_candidate(std::vector<NtpCandidate>& candidates) noexcept;

// The network clock now (100 ns since 1970); zel::exceptions::error 1398 outside the trusted years.
int64_t current_time(int64_t time_at_sync, int64_t steady_at_sync, int64_t steady_now);

} // namespace zel::ntp_time::detail
