// shared_handle_list.h: a list of shared handles released together.
//
// Keeps registrations (event and request handler cookies and the like) alive until cleared.
// Clearing releases the handles one at a time outside the lock, so a release that calls back
// into the list (adding or clearing) does not deadlock; the list is empty when clear returns.
//
//   zel::mi::shared_handle_list registrations;
//   registrations.add(routing->register_handler(...));
//   registrations.clear();   // unregisters everything
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/core/modules/module_bases.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace zel::mi {

class shared_handle_list {
public:
    using handle = std::shared_ptr<InterfaceObjectReference>;

    shared_handle_list() = default;
    ~shared_handle_list();
    shared_handle_list(const shared_handle_list&) = delete;
    shared_handle_list& operator=(const shared_handle_list&) = delete;

    // An empty handle is ignored.
    void add(handle registration);
    // Releases the handles from the last one added back to the first.
    void clear();
    std::size_t size();

private:
    threading::critical_section lock_;
    std::vector<handle> handles_;
};

} // namespace zel::mi
