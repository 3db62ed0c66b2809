// ntp_evaluation_test.cpp: answers turned into times, the choice among them, the clock's bounds,
// the host list.
#include "framework/ntp_time/ntp_evaluation.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/ntp_time/ntp_host_setting.h"
#include "framework/ntp_time/tests/ntp_standin_control.h"

#include <gtest/gtest.h>

namespace zel::ntp_time::detail {
namespace {

using test::ntp_seconds;

// Two units meet in these tests: t1, t4 and the steady readings count nanoseconds, while candidate
// times, distances and the clock's own time count steps of 100 ns. Mixing them up shifts a result
// by a factor of 100.
constexpr int64_t second_ns = 1000000000;
constexpr int64_t second_100ns = 10000000;

// Receive and transmit time are equal, so the server seems to have spent no time on the request
// and the whole of t4 - t1 counts as network delay.
NtpCandidate answer_at(uint64_t transmit_seconds, uint64_t fraction = 0) {
    NtpCandidate candidate;
    candidate.sample.receive_seconds = transmit_seconds;
    candidate.sample.receive_fraction = fraction;
    candidate.sample.transmit_seconds = transmit_seconds;
    candidate.sample.transmit_fraction = fraction;
    return candidate;
}

TEST(NtpEvaluation, TimestampsBecomeUnixNanoseconds) {
    // 2020-11-18 04:03:12.5 UTC.
    EXPECT_EQ(unix_nanoseconds(3814660992u, 2147483648u), 1605672192 * second_ns + 500000000);
    // 2208988800 s lie between 1900, where NTP seconds start, and 1970, so this timestamp is Unix
    // time zero.
    EXPECT_EQ(unix_nanoseconds(2208988800u, 0), 0);
}

TEST(NtpEvaluation, TheEstimateAddsHalfTheNetworkDelay) {
    NtpCandidate candidate = answer_at(ntp_seconds(1700000000));
    candidate.sample.t1 = 5 * second_ns;
    candidate.sample.t4 = 7 * second_ns;  // 2 s on the network, none at the server
    ASSERT_TRUE(evaluate_sample(candidate));
    // The round trip took 7 - 5 = 2 s. Half of it, 1 s, is the way back and is added to the
    // transmit time.
    EXPECT_EQ(candidate.time, (1700000000 + 1) * second_100ns);

    // Fraction 2^31 of 2^32 is 0.5 s. The network's share falls to 2 - 0.5 = 1.5 s, so the
    // estimate is 0.5 + 0.75 = 1.25 s past the full second, or 12500000 steps of 100 ns.
    candidate.sample.transmit_fraction = 2147483648u;  // the server kept it half a second: 0.75 s each way
    ASSERT_TRUE(evaluate_sample(candidate));
    EXPECT_EQ(candidate.time, 1700000000 * second_100ns + 12500000);
}

// The clock trusts only 2020-01-01..2036-01-01: an answer outside would be taken and then
// refuse every reading for good.
TEST(NtpEvaluation, TimesOutsideTheTrustedYearsAreRejected) {
    struct bound_case {
        uint64_t ntp_seconds;
        bool valid;
    };
    const bound_case cases[] = {
        {0, false},                                  // before 1970
        {ntp_seconds(0), false},
        {ntp_seconds(1), false},
        {ntp_seconds(earliest_trusted_seconds - 1), false},
        {ntp_seconds(earliest_trusted_seconds), true},
        {ntp_seconds(latest_trusted_seconds), true},
        {ntp_seconds(latest_trusted_seconds + 1), false},
    };
    for (const auto [seconds, valid] : cases) {
        NtpCandidate candidate = answer_at(seconds);
        EXPECT_EQ(evaluate_sample(candidate), valid) << seconds;
    }
}

TEST(NtpEvaluation, TheAnswerClosestToTheOthersIsChosen) {
    // Only the times are filled in afterwards, since the choice rests on them alone. A candidate's
    // distance is the sum of its gaps to the others: 1 + 100 = 101 for the first, 1 + 99 = 100 for
    // the second, 100 + 99 = 199 for the third.
    std::vector<NtpCandidate> three{answer_at(0), answer_at(0), answer_at(0)};
    three[0].time = 100 * second_100ns;
    three[1].time = 101 * second_100ns;
    three[2].time = 200 * second_100ns;
    // The addresses are compared because the result refers to an element of the vector passed in,
    // which must therefore outlive it.
    EXPECT_EQ(&choose_candidate(three), &three[1]);
    EXPECT_EQ(three[0].distance, 101 * second_100ns);
    EXPECT_EQ(three[1].distance, 100 * second_100ns);
    EXPECT_EQ(three[2].distance, 199 * second_100ns);

    std::vector<NtpCandidate> two{answer_at(0), answer_at(0)};
    two[0].time = 300 * second_100ns;
    two[1].time = 100 * second_100ns;
    EXPECT_EQ(&choose_candidate(two), &two[0]);  // equal distances: the first host
}

TEST(NtpEvaluation, TheClockIsTrustedFrom2020To2036Inclusive) {
    struct clock_case {
        int64_t time;  // 100 ns
        bool trusted;
    };
    // The half second past the upper bound is still trusted while a full second is not: the last
    // trusted second counts to its end.
    const clock_case cases[] = {
        {earliest_trusted_seconds * second_100ns, true},
        {latest_trusted_seconds * second_100ns, true},
        {latest_trusted_seconds * second_100ns + second_100ns / 2, true},
        {(earliest_trusted_seconds - 1) * second_100ns, false},
        {(latest_trusted_seconds + 1) * second_100ns, false},
    };
    for (const auto [time, trusted] : cases) {
        // Both start at 0, so a refusal shows as a code with `now` untouched, and a trusted time
        // as code 0 with the time itself.
        int32_t code = 0;
        int64_t now = 0;
        try {
            // Equal steady readings mean that no time has passed since the synchronisation, so the
            // stored time must come back unchanged.
            now = current_time(time, 1000, 1000);
        } catch (const exceptions::error& e) {
            code = e.code();
        }
        EXPECT_EQ(code, trusted ? 0 : time_not_trusted_code) << time;
        EXPECT_EQ(now, trusted ? time : 0) << time;
    }
    // The steady time elapsed since the synchronisation counts.
    EXPECT_EQ(current_time(earliest_trusted_seconds * second_100ns, 0, 3 * second_ns),
              (earliest_trusted_seconds + 3) * second_100ns);
}

TEST(NtpHostSetting, NamesAreSplitWithoutEmptiesAndRepeats) {
    // The first occurrence of a name keeps its place, so the order in which hosts are asked
    // follows the setting.
    EXPECT_EQ(ntp_hosts(L"a;a;b;;a"), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(ntp_hosts(L";;;").empty());
    EXPECT_EQ(ntp_hosts(L"None"), (std::vector<std::wstring>{L"None"}));
    EXPECT_TRUE(ntp_disabled(L""));
    EXPECT_TRUE(ntp_disabled(L"none"));
    // The comparison is exact: "None" is taken as the name of a host and does not switch the
    // servers off.
    EXPECT_FALSE(ntp_disabled(L"None"));
    // A lone separator names no host, yet it is not the same as an empty setting. A
    // synchronisation with such a list fails instead of taking the computer's clock.
    EXPECT_FALSE(ntp_disabled(L";"));
}

} // namespace
} // namespace zel::ntp_time::detail
