// module_bases.cpp: counting of exported objects.
#include "framework/core/modules/module_bases.h"

#include "framework/core/lifetime/at_exit.h"

#include <atomic>

namespace zel::mi {

namespace {

constexpr uint32_t first_exportable_priority = 10;

// Its registration makes the lifetime at-exit list install its exit hooks no later than the
// construction of the first exported object; the action itself has nothing to do.
class first_exportable_node final : public lifetime::at_exit_action_node_base {
public:
    uint32_t priority() const override { return first_exportable_priority; }
    void action() override {}
};

std::atomic<bool> first_exportable_registered{false};

} // namespace

IExportable::IExportable() {
    if (!first_exportable_registered.exchange(true)) {
        lifetime::register_at_exit_action(new first_exportable_node);
    }
    module_lock();
}

IExportable::~IExportable() {
    module_unlock();
}

} // namespace zel::mi
