// snowball_routing_impl.cpp: raising snowballs and registering their handlers.
#include "framework/event_routing/snowball_routing_impl.h"

#include "framework/event_routing/call_timer.h"
#include "framework/event_routing/registration_cookie.h"

#include <mutex>
#include <shared_mutex>

namespace zel::event_routing::impl {

namespace {
constexpr auto tag = log::make_tag("event_rout");
} // namespace

SnowballRoutingImpl::SnowballRoutingImpl()
    : handlers_(std::make_shared<node>()), monitors_(std::make_shared<monitor_list>()) {}

void SnowballRoutingImpl::RaiseSnowball(const std::string& path, const data_ptr& data, data_holder_ptr& first,
                                        data_holder_ptr& second, const routing_parameters& params) {
    const call_timer timer;
    monitor::snowball_handling_info_3 info;
    // A copy, because the monitoring ids are added to it while the caller's set stays as it was.
    routing_parameters handed = params;
    // Taken once, so the choice to number the snowball and the telling at its end go by the same
    // list.
    const monitor_list::list_copy monitors = monitors_->copy();
    if (!monitors.empty()) {
        add_monitoring_ids(handed, &next_snowball_message_id);
    }
    // Captures by reference and so reads both holders and info when it is called: monitors see the
    // outputs as the last handler left them, also after a failure.
    const auto tell_monitors = [&](std::exception_ptr failure) {
        if (monitors.empty()) {
            return;
        }
        const tasklib::cpu_seconds spent = timer.elapsed();
        info.total_seconds = spent.elapsed;
        info.total_cpu_seconds = spent.cpu;
        monitor_list::call(monitors, path, data, data_ptr(first), data_ptr(second), handed, info, failure);
    };

    try {
        // For "app.report.daily" key -3 holds the exact handlers, -2 those of "app.report.*", -1
        // "app.*" and 0 "*". The map runs through them in that order.
        std::map<int32_t, std::vector<node::matched>> levels;
        {
            // Held for the matching only. Handlers run without the tree lock, so a slow one does
            // not hold up registration.
            const std::shared_lock guard(tree_lock_);
            levels = handlers_->match(path);
        }
        for (const auto& [key, handlers] : levels) {
            for (const node::matched& handler : handlers) {
                // Must come before the weak reference is locked: unregister_item takes this lock
                // exclusively, so it either waits for the call below or has already dropped the
                // function, and then the handler is skipped.
                const std::shared_lock running(*handler.handler_lock);
                const std::shared_ptr<snowball_handler> function = handler.function.lock();
                if (!function) {
                    continue;
                }
                // Set before the call, so that when the handler throws, monitors find it here
                // without times and not among the called ones.
                info.current_handler = monitor::handler_call_record{handler.level, handler.description};
                const call_timer call;
                (*function)(path, data, first, second, handed);
                const tasklib::cpu_seconds spent = call.elapsed();
                info.current_handler->seconds = spent.elapsed;
                info.current_handler->cpu_seconds = spent.cpu;
                info.called_handlers.push_back(*info.current_handler);
            }
        }
    } catch (...) {
        // Monitors hear of the failure before the caller does.
        tell_monitors(std::current_exception());
        throw;
    }
    tell_monitors(nullptr);
}

std::shared_ptr<tasklib::keep_registered> SnowballRoutingImpl::RegisterHandler(const std::string& path,
                                                                               snowball_handler handler,
                                                                               const std::string& description) {
    log::make_log_line(log::level::debug, tag) << "Registering snowball handler for " << path << ".";
    // Needs the object to be owned by a shared_ptr, else this throws std::bad_weak_ptr. Declared
    // before the guard, so the lock is released while the object is still held.
    const std::shared_ptr<void> self = shared_from_this();
    // Exclusive, because adding may create nodes and changes the lists that matching reads.
    const std::unique_lock guard(tree_lock_);
    return register_item(self, tree_lock_, *handlers_, path,
                         node::item{std::make_shared<snowball_handler>(std::move(handler)),
                                    SnowballRoutingNodeAdditionalData{}, description,
                                    std::make_shared<threading::recursive_shared_mutex>()});
}

std::vector<std::pair<std::string, std::string>> SnowballRoutingImpl::ListHandlers() {
    return list_handlers(*handlers_, tree_lock_);
}

std::shared_ptr<tasklib::keep_registered> SnowballRoutingImpl::RegisterMonitor(snowball_monitor monitor) {
    return monitors_->RegisterMonitor(std::move(monitor));
}

} // namespace zel::event_routing::impl
