// description_list.cpp: the lines of describe mode (see description_list.h).
#include "support/collection/script/description_list.h"

#include <utility>

namespace zel::support_fwk {

void description_list::add(std::wstring line) {
    const std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

// The returned copy is built before the guard is destroyed, so an add on another thread cannot
// move the lines while they are being copied.
std::vector<std::wstring> description_list::lines() const {
    const std::lock_guard guard(lock_);
    return lines_;
}

size_t description_list::size() const {
    const std::lock_guard guard(lock_);
    return lines_.size();
}

} // namespace zel::support_fwk
