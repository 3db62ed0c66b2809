// ticket_pairs.h: the ticket's key/value pairs, read back from the ticket text.
//
// The ticket text has a "<headers>" block of "key:value" lines and a "<body>" block; each
// header line becomes a pair split at its first ':' with nothing trimmed, a body line
// "CaseID:X" also gives ("case_id", "X"), and ("desc", every body line followed by LF) is always
// the last pair. Lines end at LF; one trailing CR and a leading UTF-8 byte-order mark are
// dropped from each line.
//
//   zel::app::ticket_pairs pairs{{"email", "a@b.c"}};
//   zel::app::add_ticket_text_pairs(text, pairs);
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::app {

// (key, value), both UTF-8.
using ticket_pairs = std::vector<std::pair<std::string, std::string>>;

// Appends the pairs of the ticket text (raw file bytes) to pairs.
void add_ticket_text_pairs(std::string_view text, ticket_pairs& pairs);

} // namespace zel::app
