// digest_windows.h: the window loop of zel::root::digest::of_file, over any mapping that
// offers map_view(offset, size) and view() as zel::files::file_mapping does (tests drive it with
// a made-up mapping to cover files beyond 4 GiB).
//
//   zel::root::detail::hash_windows(hash, mapping, zel::root::digest::window_size);
#pragma once
#include "framework/core/digest/basic_hash.h"
#include "framework/core/exceptions/exceptions.h"

#include <cstdint>

namespace zel::root::detail {

// Feeds every window of the mapping, from offset 0 until a view of size 0 comes back, to the
// hash's update; the offset is carried as a 64-bit value.
template <class Mapping>
void hash_windows(basic_hash& hash, Mapping& mapping, uint32_t window_size) {
    uint64_t offset = 0;
    while (mapping.map_view(offset, window_size) != 0) {
        const auto& view = mapping.view();
        if (!view.mapped() || view.base() == nullptr) {
            throw exceptions::error("Unable to retrieve size of unmapped view!");
        }
        hash.update(view.base(), view.size());
        offset += view.size();
    }
}

} // namespace zel::root::detail
