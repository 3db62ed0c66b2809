// registration_cookie.h: the cookie of one handler registration in a routing tree.
//
// The cookie keeps its routing object alive and knows its item's place in the tree; releasing
// its last reference unregisters the handler (routing_map.h: the release waits for running
// calls of the handler unless it comes from inside one). Its description is the path, ", " and
// the handler's description. Failures of the release are logged under "event_rout", never
// thrown.
//
//   std::shared_ptr<zel::tasklib::keep_registered> cookie = routing->RegisterHandler(...);
//   cookie.reset();   // unregistered; the handler is not running and never called again
#pragma once
#include "framework/core/modules/interface_versions.h"
#include "framework/event_routing/routing_map.h"
#include "framework/tasks/cancellation/cancellation_registration.h"

#include <list>
#include <memory>
#include <string>

namespace zel::event_routing::impl {

class KeepRegisteredWithDescr : public mi::versioned_interface<InterfaceBase, 1> {
public:
    explicit KeepRegisteredWithDescr(std::string description) : description_(std::move(description)) {}
    const std::string& description() const noexcept { return description_; }

private:
    std::string description_;
};

namespace detail {
// Logs a failed release under "event_rout" (level fatal for zel::exceptions::fatal, else error).
void log_release_failure(const std::exception& e) noexcept;
} // namespace detail

template <class Item>
class KeepRegistered final : public KeepRegisteredWithDescr, public tasklib::keep_registered {
public:
    KeepRegistered(std::string description, std::shared_ptr<void> routing, threading::recursive_shared_mutex& tree_lock,
                   std::list<Item>& list, typename std::list<Item>::iterator at)
        : KeepRegisteredWithDescr(std::move(description)),
          routing_(std::move(routing)),
          tree_lock_(tree_lock),
          list_(list),
          at_(at) {}

    ~KeepRegistered() override {
        try {
            unregister_item(tree_lock_, list_, at_);
        } catch (const std::exception& e) {
            detail::log_release_failure(e);
        }
    }

private:
    // Keeps the tree (owned by the routing object) alive while the cookie exists.
    std::shared_ptr<void> routing_;
    threading::recursive_shared_mutex& tree_lock_;
    std::list<Item>& list_;
    typename std::list<Item>::iterator at_;
};

// Adds the item under the tree lock held exclusively and makes its cookie; `routing` is the
// routing object that owns the tree (a std::bad_weak_ptr while it is being destroyed).
template <class Node>
std::shared_ptr<tasklib::keep_registered> register_item(const std::shared_ptr<void>& routing,
                                                        threading::recursive_shared_mutex& tree_lock, Node& root,
                                                        const std::string& path, typename Node::item item) {
    const std::string description = path + ", " + item.description;
    const registration_path parsed = parse_registration_path(path);
    const typename Node::position at = root.add(parsed, std::move(item));
    try {
        return std::make_shared<KeepRegistered<typename Node::item>>(description, routing, tree_lock, *at.list, at.at);
    } catch (...) {
        at.list->erase(at.at);
        throw;
    }
}

} // namespace zel::event_routing::impl
