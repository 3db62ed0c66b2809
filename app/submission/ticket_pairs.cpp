/*
 * Walks the ticket text once, line by line, with a small state machine that ignores a line, splits
 * it into a pair or collects it for the description. The lines are views into the caller's buffer,
 * which must outlive the walk; text is copied only when a pair or the description takes it. New
 * pairs go after those the caller already has, and repeated keys are all kept.
 */
#include "app/submission/ticket_pairs.h"

namespace zel::app {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // With no LF left, end is npos and substr takes the rest, so an unterminated last line
        // still counts. "a\n" gives one line, without an empty one after it.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3);
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

void add_ticket_text_pairs(std::string_view text, ticket_pairs& pairs) {
    enum class block { outside, headers, body };
    static constexpr std::string_view case_id_prefix = "CaseID:";

    block state = block::outside;
    std::string description;
    for (std::string_view line : split_lines(text)) {
        switch (state) {
        case block::outside:
            if (line == "<headers>") {
                state = block::headers;
            } else if (line == "<body>") {
                state = block::body;
            }
            break;
        case block::headers:
            if (line == "</headers>") {
                state = block::outside;
            } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
                pairs.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
            }
            break;
        case block::body:
            if (line == "</body>") {
                state = block::outside;
                break;
            }
            // Appended before the CaseID test, so that line stays in the description as well as
            // giving its own pair.
            description.append(line).push_back('\n');
            if (line.starts_with(case_id_prefix)) {
                pairs.emplace_back("case_id", std::string(line.substr(case_id_prefix.size())));
            }
            break;
        }
    }
    pairs.emplace_back("desc", std::move(description));
}

} // namespace zel::app
