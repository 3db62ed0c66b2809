// routing_map.h: the handler tree shared by event, request and snowball routing.
//
// Every node holds the handlers registered on exactly its path, the handlers registered with a
// trailing "*" on it, and its children by name. Each handler item owns its function (the list
// entry is the only owner) and a lock that every running call holds shared; matching hands out
// copies with a weak reference to the function, so a handler that is unregistered meanwhile is
// simply skipped. Unregistration takes the item out under the tree lock and then, unless the
// releasing thread is inside a call of that very handler, takes its lock exclusively: after
// that the handler is not running and is never called again. Nodes are never removed.
//
// The routing objects guard a tree with their own tree lock (exclusive for add and removal,
// shared for matching and listing); nothing here locks the tree.
//
//   root->add(parse_registration_path("a.*"), std::move(item));
//   auto matched = root->match("a.b");   // key -2: exact handlers of a.b; -1: "*" of a; 0: "*" of root
#pragma once
#include "framework/event_routing/routing_path.h"
#include "framework/tasks/sync/recursive_shared_mutex.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace zel::event_routing::impl {

using handler_listing = std::vector<std::pair<std::string, std::string>>;

template <class Function, class NodeData>
struct function_container_item {
    std::shared_ptr<Function> function;
    NodeData node_data;
    std::string description;
    std::shared_ptr<threading::recursive_shared_mutex> handler_lock;
};

// A handler found by matching: it may have been unregistered since.
template <class Function, class NodeData>
struct matched_item {
    std::weak_ptr<Function> function;
    NodeData node_data;
    std::string description;
    std::shared_ptr<threading::recursive_shared_mutex> handler_lock;
    // 0 for "*" of the root, otherwise the depth of the node the handler is registered on.
    int32_t level = 0;
};

template <class Function, class NodeData>
class RoutingMapNode {
public:
    using item = function_container_item<Function, NodeData>;
    using item_list = std::list<item>;
    using matched = matched_item<Function, NodeData>;

    struct position {
        item_list* list;
        typename item_list::iterator at;
    };

    // Appends the item on the path, creating the nodes on the way.
    position add(const registration_path& path, item new_item) {
        RoutingMapNode* node = this;
        for (const std::string& name : path.nodes) {
            std::shared_ptr<RoutingMapNode>& child = node->children[name];
            if (!child) {
                child = std::make_shared<RoutingMapNode>();
            }
            node = child.get();
        }
        item_list& list = path.wildcard ? node->wildcard_handlers : node->handlers;
        list.push_back(std::move(new_item));
        return {&list, std::prev(list.end())};
    }

    // (path, description) depth first: exact handlers, then "*" handlers, then the children by name.
    void list(const std::string& prefix, handler_listing& out) const {
        for (const item& handler : handlers) {
            out.emplace_back(prefix, handler.description);
        }
        for (const item& handler : wildcard_handlers) {
            out.emplace_back(join_path(prefix, "*"), handler.description);
        }
        for (const auto& [name, child] : children) {
            child->list(join_path(prefix, name), out);
        }
    }

    // The handlers of one path by key: the exact handlers under minus the number of nodes,
    // then the "*" handlers of every node above, up to the root under 0. Ascending keys give
    // the most specific handlers first.
    std::map<int32_t, std::vector<matched>> match(const std::string& path) const {
        std::map<int32_t, std::vector<matched>> found;
        const RoutingMapNode* node = this;
        int32_t key = 0;
        for (const std::string& name : split_path(path)) {
            add_matches(node->wildcard_handlers, key, found);
            const auto child = node->children.find(name);
            if (child == node->children.end()) {
                return found;
            }
            node = child->second.get();
            --key;
        }
        add_matches(node->handlers, key, found);
        return found;
    }

private:
    static void add_matches(const item_list& list, int32_t key, std::map<int32_t, std::vector<matched>>& found) {
        for (const item& handler : list) {
            found[key].push_back(matched{handler.function, handler.node_data, handler.description,
                                         handler.handler_lock, -key});
        }
    }

public:
    item_list handlers;
    item_list wildcard_handlers;
    std::map<std::string, std::shared_ptr<RoutingMapNode>> children;
};

// Every (path, description) of the tree (see RoutingMapNode::list), read under the routing's
// tree lock held shared.
template <class Node>
handler_listing list_handlers(const Node& root, threading::recursive_shared_mutex& tree_lock) {
    handler_listing listing;
    const std::shared_lock guard(tree_lock);
    root.list("", listing);
    return listing;
}

// Takes the item out of its list and waits for its running calls (not when the calling thread
// is inside one of them), then drops its function.
template <class Item>
void unregister_item(threading::recursive_shared_mutex& tree_lock, std::list<Item>& list,
                     typename std::list<Item>::iterator at) {
    Item removed;
    {
        const std::unique_lock guard(tree_lock);
        removed = std::move(*at);
        list.erase(at);
    }
    if (removed.handler_lock->held_shared_by_this_thread()) {
        removed.function.reset();
        return;
    }
    const std::unique_lock calls_done(*removed.handler_lock);
    removed.function.reset();
}

} // namespace zel::event_routing::impl
