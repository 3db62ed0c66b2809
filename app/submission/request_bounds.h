// request_bounds.h: how long each request the tool makes may take as a whole and how large its
// answer may be.
//
// Waits for single reads are bounded by each request's own time-outs; these bounds hold across
// them, so that a service that answers slowly, one byte at a time or without end cannot hold a
// package, a check or the window for ever. Every answer the tool reads is a few hundred bytes;
// the bounds leave a wide margin. A bound that is hit fails the request with 12002 (the
// time-out code of WinHTTP and WinINet).
//
//   target.answer_time_limit_ms = zel::app::default_answer_time_limit_ms;
#pragma once
#include <cstdint>

namespace zel::app {

// The support service's answers, from the end of the request's body to the answer's last
// byte, headers included (sending the package itself takes as long as it progresses, and its
// answer gets an allowance for the body still on its way); the version list and the framework's
// requests (external address, network tests), from their start.
inline constexpr uint32_t default_answer_time_limit_ms = 60000;
// The support service's connection: from the start of a post to the end of its TLS handshake and
// its request (the ticket's body with it), however slowly the bytes come.
inline constexpr uint32_t default_connect_time_limit_ms = 60000;
// An analytics event: sent from the window's thread too, so it may hold it only briefly.
inline constexpr uint32_t analytics_time_limit_ms = 10000;
// Every answer held in memory.
inline constexpr uint32_t default_answer_size_limit = 1024 * 1024;

} // namespace zel::app
