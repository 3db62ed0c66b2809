// routing_path.h: the path texts of routing.
//
// A path is a narrow string of nodes separated by "." (empty nodes kept: "a..b" has three
// nodes, "" one empty node). A registration path may end in the node "*", which stands for
// everything below the node before it; "*" anywhere else is refused. A raised path text may
// name several paths separated by ";" (empty pieces dropped).
//
//   registration_path p = parse_registration_path("a.b.*");   // nodes {a, b}, wildcard
//   std::vector<std::string> pieces = split_raised_paths("a;;b");   // {a, b}
#pragma once
#include <string>
#include <vector>

namespace zel::event_routing::impl {

struct registration_path {
    std::vector<std::string> nodes;
    bool wildcard = false;
};

// The nodes of a path, empty nodes kept.
std::vector<std::string> split_path(const std::string& path);

// zel::exceptions::error "Wildcards are not supported except '*' as a last subnode." for a
// "*" anywhere but as the whole last node.
registration_path parse_registration_path(const std::string& path);

std::vector<std::string> split_raised_paths(const std::string& text);

// prefix + "." + name, or the name alone when the prefix is empty.
std::string join_path(const std::string& prefix, const std::string& name);

} // namespace zel::event_routing::impl
