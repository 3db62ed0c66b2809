// routing_path.cpp: path texts (see routing_path.h).
#include "framework/event_routing/routing_path.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::event_routing::impl {

namespace {

// A separator at the very end leaves begin equal to the text size, which substr accepts, so "a."
// gives "a" and an empty part. With keep_empty there is at least one part, even for "".
std::vector<std::string> split(const std::string& text, char separator, bool keep_empty) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        std::string part = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (keep_empty || !part.empty()) {
            parts.push_back(std::move(part));
        }
        if (end == std::string::npos) {
            return parts;
        }
        begin = end + 1;
    }
}

} // namespace

std::vector<std::string> split_path(const std::string& path) {
    return split(path, '.', true);
}

registration_path parse_registration_path(const std::string& path) {
    registration_path parsed{split_path(path), false};
    // back() is valid because split_path returns at least one node. The path "*" leaves no nodes,
    // which puts the handler on the root.
    if (parsed.nodes.back() == "*") {
        parsed.nodes.pop_back();
        parsed.wildcard = true;
    }
    const size_t star = path.find('*');
    // star is the first "*" of the text: "a.*" has it at 2, the last place, and passes; "a*.*" has
    // it at 1 and is refused, as is "a*", whose last node is not "*" alone.
    if (star != std::string::npos && (!parsed.wildcard || star != path.size() - 1)) {
        throw exceptions::error("Wildcards are not supported except '*' as a last subnode.");
    }
    return parsed;
}

std::vector<std::string> split_raised_paths(const std::string& text) {
    return split(text, ';', false);
}

std::string join_path(const std::string& prefix, const std::string& name) {
    return prefix.empty() ? name : prefix + "." + name;
}

} // namespace zel::event_routing::impl
