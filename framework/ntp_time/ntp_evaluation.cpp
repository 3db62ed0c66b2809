// ntp_evaluation.cpp: from server answers to one network time.
#include "framework/ntp_time/ntp_evaluation.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_client.h"

#include <cstdlib>
#include <ctime>

namespace zel::ntp_time::detail {

namespace {

constexpr auto tag = log::make_tag("ntp_time");
// The seconds from 1900 to 1970: 25567 days (70 years with 17 leap days) of 86400 s.
constexpr int64_t unix_epoch_in_ntp_seconds = 2208988800;
constexpr int64_t nanoseconds_per_second = 1000000000;

void log_timestamp(const char* label, int64_t unix_ns) {
    const std::time_t seconds = static_cast<std::time_t>(unix_ns / nanoseconds_per_second);
    char text[64] = "?";
    // gmtime returns null for a time it cannot represent; the log line then shows "?".
    if (const std::tm* utc = std::gmtime(&seconds)) {
        std::strftime(text, sizeof(text), "%d.%m.%Y %H:%M:%S", utc);
    }
    log::make_log_line(log::level::debug, tag) << label << ": " << text;
}

} // namespace

// The product is formed before the shift and stays below 2^62 for a 32-bit fraction, so it cannot
// overflow. Seconds 2208988801 with fraction 2147483648 (one half) give 1000000000 + 500000000 =
// 1500000000 ns.
int64_t unix_nanoseconds(uint64_t ntp_seconds, uint64_t fraction) noexcept {
    return (static_cast<int64_t>(ntp_seconds) - unix_epoch_in_ntp_seconds) * nanoseconds_per_second +
           static_cast<int64_t>(fraction * nanoseconds_per_second >> 32);
}

bool evaluate_sample(NtpCandidate& candidate) {
    const NtpSample& sample = candidate.sample;
    const int64_t t2 = unix_nanoseconds(sample.receive_seconds, sample.receive_fraction);
    const int64_t t3 = unix_nanoseconds(sample.transmit_seconds, sample.transmit_fraction);
    // Half the time the exchange spent on the network, without the server's own processing.
    const int64_t half_delay = ((sample.t4 - sample.t1) - (t3 - t2)) / 2;
    log_timestamp("unixReceiveTimestamp", t2);
    log_timestamp("unixTransmitTimestamp", t3);
    const int64_t estimate = t3 + half_delay;
    const int64_t seconds = estimate / nanoseconds_per_second;
    // Whole seconds are compared and both limits are accepted. A rejected candidate keeps its
    // previous time.
    if (seconds < earliest_trusted_seconds || seconds > latest_trusted_seconds) {
        log::make_log_line(log::level::error, tag) << zel::format("incorrect NTP time %I64d returned", seconds);
        return false;
    }
    candidate.time = estimate / 100;
    return true;
}

// Times 100, 110 and 500 give distances 410, 400 and 790, so 110 is chosen and the outlier loses.
// The result refers into the vector and is invalid once the vector reallocates.
const NtpCandidate& choose_candidate(std::vector<NtpCandidate>& candidates) noexcept {
    const NtpCandidate* chosen = &candidates.front();
    for (NtpCandidate& candidate : candidates) {
        candidate.distance = 0;
        for (const NtpCandidate& other : candidates) {
            candidate.distance += std::llabs(candidate.time - other.time);
        }
        // `chosen` is never later in the list than `candidate`, so its distance is already
        // computed. The strict comparison keeps the earlier one on a tie.
        if (candidate.distance < chosen->distance) {
            chosen = &candidate;
        }
    }
    return *chosen;
}

int64_t current_time(int64_t time_at_sync, int64_t steady_at_sync, int64_t steady_now) {
    // The stored time is scaled to nanoseconds before the steady difference is added: 2.5 s after
    // the synchronisation adds 2500000000 ns, which is 25000000 units in the result.
    const int64_t now_ns = time_at_sync * 100 + (steady_now - steady_at_sync);
    const int64_t seconds = now_ns / nanoseconds_per_second;
    // Checked on every reading, since a time accepted at synchronisation can run past the last
    // trusted second later.
    if (seconds < earliest_trusted_seconds || seconds > latest_trusted_seconds) {
        throw exceptions::error(time_not_trusted_code, "The network time %I64d lies outside the trusted years",
                                seconds);
    }
    return now_ns / 100;
}

} // namespace zel::ntp_time::detail
