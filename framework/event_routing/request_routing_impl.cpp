// request_routing_impl.cpp: the stages of a request and the registration of its handlers.
#include "framework/event_routing/request_routing_impl.h"

#include "framework/event_routing/call_timer.h"
#include "framework/event_routing/registration_cookie.h"
#include "framework/serialization/data_factory.h"

#include <mutex>
#include <shared_mutex>

namespace zel::event_routing::impl {

namespace {

// Takes a request through sets of handlers until one processes it, and keeps the registrations
// those sets come from. ProcessRequest builds one request_call on its stack, run_stages asks the
// redirection, ordinary and fallback handlers in turn, and call_set makes the calls. Handlers are
// matched under the tree lock, which collect releases before they are called, each under its own
// lock. What the request_call records goes to the monitors once, whether the request returns or
// throws.
constexpr auto tag = log::make_tag("event_rout");

using matched_levels = std::map<int32_t, std::vector<RequestRoutingImpl::node::matched>>;

void set_timing(monitor::handler_call_record& record, const call_timer& timer) {
    const tasklib::cpu_seconds spent = timer.elapsed();
    record.seconds = spent.elapsed;
    record.cpu_seconds = spent.cpu;
}

// Level 2 and description "status provider" give "  2-status provider", one line of the
// multiple-handler message.
std::string handler_text(const monitor::handler_call_record& record) {
    return "  " + std::to_string(record.level) + "-" + record.description;
}

} // namespace

// One request on its way through the stages.
struct RequestRoutingImpl::request_call {
    // These refer to ProcessRequest's own arguments, so the object must not outlive that call.
    // Nothing clears reply and error between handlers: what a declining handler leaves there, the
    // next one finds.
    const std::string& path;
    const data_ptr& request;
    data_holder_ptr& reply;
    data_holder_ptr& error;
    routing_parameters handed;  // the parameters handlers see
    monitor::request_handling_info_3 info;

    // Asks the handlers level by level (most specific first) until a level has processed the
    // request; a redirection set stops at the first handler that takes it.
    bool call_set(const matched_levels& levels, bool stop_at_first) {
        for (const auto& [key, handlers] : levels) {
            for (const RequestRoutingImpl::node::matched& handler : handlers) {
                // Taken before the weak pointer is tried and held through the call, so that a
                // release of the cookie can wait for the call to end. A handler whose function is
                // already gone is passed over without a record.
                const std::shared_lock running(*handler.handler_lock);
                const std::shared_ptr<request_handler> function = handler.function.lock();
                if (!function) {
                    continue;
                }
                // Stored before the call so that, when the handler throws, the monitors can tell
                // which one was running; its times then stay NaN.
                info.current_handler = monitor::handler_call_record{handler.level, handler.description};
                const call_timer timer;
                const bool processed = (*function)(path, request, reply, error, handed);
                set_timing(*info.current_handler, timer);
                if (!processed) {
                    info.declined_handlers.push_back(*info.current_handler);
                    continue;
                }
                // The loop goes on after a handler has answered true, to find a second taker on
                // the same level: if A and B both return true, B has already run when this throws.
                // Later levels are not asked and so cannot clash.
                if (info.processing_handler) {
                    throw multiple_request_handlers("Multiple handler registered for processing of " + path +
                                                        " request. Handlers:\n" + handler_text(*info.processing_handler) +
                                                        "\n" + handler_text(*info.current_handler) + ".",
                                                    path, handed);
                }
                info.processing_handler = info.current_handler;
                if (stop_at_first) {
                    return true;
                }
            }
            if (info.processing_handler) {
                return true;
            }
        }
        return false;
    }

    // The ordinary handlers group by group, lowest group number first.
    bool call_groups(const matched_levels& levels) {
        // The levels are sorted again within each group, so the group number outranks specificity:
        // for "a.b", a "*" handler of group 0 is asked before an "a.b" handler of group 5.
        // Handlers of one level in different groups do not clash, since the first group to process
        // the request ends the search.
        std::map<int32_t, matched_levels> groups;
        for (const auto& [key, handlers] : levels) {
            for (const auto& handler : handlers) {
                groups[handler.node_data.group][key].push_back(handler);
            }
        }
        for (const auto& [group, group_levels] : groups) {
            if (call_set(group_levels, false)) {
                return true;
            }
        }
        return false;
    }
};

RequestRoutingImpl::RequestRoutingImpl(std::weak_ptr<IEventRouting> announcements)
    : announcements_(std::move(announcements)),
      handlers_(std::make_shared<node>()),
      fallback_handlers_(std::make_shared<node>()),
      redirection_handlers_(std::make_shared<node>()),
      monitors_(std::make_shared<monitor_list>()) {}

std::map<int32_t, std::vector<RequestRoutingImpl::node::matched>> RequestRoutingImpl::collect(const node& root,
                                                                                               const std::string& path) {
    // Held only while matching; the weak function pointers in the result let call_set notice
    // handlers removed afterwards.
    const std::shared_lock guard(tree_lock_);
    return root.match(path);
}

bool RequestRoutingImpl::run_stages(request_call& call) {
    // Handlers do not see this parameter, so a request they make with the parameters they were
    // given throws when nobody takes it. ProcessRequest reads it from the caller's unchanged set.
    call.handed.erase(param_names::supress_not_processed_exception);

    call.info.stage = monitor::stage_redirection_handlers;
    bool processed = call.call_set(collect(*redirection_handlers_, call.path), true);

    if (!processed) {
        // Matched once for both passes below, so a handler registered during the first is not
        // asked in the second.
        const matched_levels ordinary = collect(*handlers_, call.path);
        bool ask_all = true;
        // Erasing tests for the parameter and removes it in one step: ordinary and fallback
        // handlers do not see it, while the redirection handlers above did.
        if (call.handed.erase(param_names::prefer_local_request_handlers) != 0) {
            const parameter_record previous = params_get(call.handed, param_names::target_session);
            // With -3 already set, the extra pass would ask the same handlers with the same
            // parameters, so only the general pass runs.
            if (previous.name.empty() || previous.number != -3) {
                params_set_integer(call.handed, param_names::target_session, -3);
                call.info.stage = monitor::stage_local_handlers;
                processed = call.call_groups(ordinary);
                // The caller's target is put back before the next pass: with 7 given, the first
                // pass sees -3 and the second 7 again; with none given, the entry is removed. A
                // handler declining in both passes is listed twice among the declined ones.
                if (previous.name.empty()) {
                    call.handed.erase(param_names::target_session);
                } else {
                    call.handed[param_names::target_session] = {previous.number, previous.text};
                }
                ask_all = !processed;
            }
        }
        if (ask_all) {
            call.info.stage = monitor::stage_handlers;
            processed = call.call_groups(ordinary);
        }
    }

    if (!processed && !call.handed.contains(param_names::skip_request_fallbacsk)) {
        call.info.stage = monitor::stage_fallback_handlers;
        processed = call.call_set(collect(*fallback_handlers_, call.path), false);
    }
    return processed;
}

bool RequestRoutingImpl::ProcessRequest(const std::string& path, const data_ptr& request, data_holder_ptr& reply,
                                        data_holder_ptr& error, const routing_parameters& params) {
    const call_timer timer;
    reply.reset();
    error.reset();
    request_call call{path, request, reply, error, params, {}};
    // The list is fixed here: a monitor registered while the request runs is not told of it.
    const monitor_list::list_copy monitors = monitors_->copy();
    if (!monitors.empty()) {
        add_monitoring_ids(call.handed, &next_request_message_id);
    }
    const auto tell_monitors = [&](std::exception_ptr failure) {
        if (monitors.empty()) {
            return;
        }
        // Measured before the first monitor runs, so the monitors' own time is not counted.
        const tasklib::cpu_seconds spent = timer.elapsed();
        call.info.total_seconds = spent.elapsed;
        call.info.total_cpu_seconds = spent.cpu;
        monitor_list::call(monitors, path, request, data_ptr(reply), data_ptr(error), call.handed, call.info, failure);
    };

    bool result = false;
    try {
        const bool processed = run_stages(call);
        call.info.stage = monitor::stage_final_decision;
        const bool suppressed = params.contains(param_names::supress_not_processed_exception);
        if (processed) {
            // An error holder whose Data() is null does not count as an error.
            result = suppressed || !(error && error->Data() != nullptr);
        } else if (!suppressed) {
            throw request_was_not_processed(
                "Request '" + path + "' was not processed. Routing parameters: " + parameters_text(call.handed), path,
                call.handed);
        }
    } catch (...) {
        tell_monitors(std::current_exception());
        throw;
    }
    // Outside the try block, so that a throw from here cannot make the catch above tell the
    // monitors a second time.
    tell_monitors(nullptr);
    return result;
}

std::shared_ptr<tasklib::keep_registered> RequestRoutingImpl::add(node& root, const std::string& path, int32_t group,
                                                                  request_handler handler,
                                                                  const std::string& description) {
    // The cookie holds this pointer, so the trees and their lock last as long as the cookie, even
    // when everyone else has dropped the routing object.
    const std::shared_ptr<void> self = shared_from_this();
    return register_item(self, tree_lock_, root, path,
                         node::item{std::make_shared<request_handler>(std::move(handler)),
                                    RequestRoutingNodeAdditionalData{group}, description,
                                    std::make_shared<threading::recursive_shared_mutex>()});
}

std::shared_ptr<tasklib::keep_registered> RequestRoutingImpl::RegisterHandler(const std::string& path, int32_t group,
                                                                              request_handler handler,
                                                                              const std::string& description) {
    log::make_log_line(log::level::debug, tag) << "Registering request handler for " << path << ".";
    const std::unique_lock guard(tree_lock_);
    std::shared_ptr<tasklib::keep_registered> cookie = add(*handlers_, path, group, std::move(handler), description);
    // An exception leaving from here would destroy the cookie and so unregister the handler just
    // added.
    try {
        if (const std::shared_ptr<IEventRouting> events = announcements_.lock()) {
            events->RaiseEvent(request_handler_registered_event, serialization::make_string_data(path), {}, nullptr);
        }
    } catch (const std::exception&) {
        // The registration stands without its announcement.
    }
    return cookie;
}

std::shared_ptr<tasklib::keep_registered> RequestRoutingImpl::RegisterFallbackHandler(const std::string& path,
                                                                                      request_handler handler,
                                                                                      const std::string& description) {
    log::make_log_line(log::level::debug, tag)
        << "Registering request fallback handler for " << path << ". Description: " << description;
    const std::unique_lock guard(tree_lock_);
    // Group 0 has no effect here, because fallback handlers go straight to call_set, which does
    // not look at groups.
    return add(*fallback_handlers_, path, 0, std::move(handler), description);
}

std::shared_ptr<tasklib::keep_registered> RequestRoutingImpl::RegisterRedirectionHandler(
    const std::string& path, request_handler handler, const std::string& description) {
    log::make_log_line(log::level::debug, tag)
        << "Registering request redirection handler for " << path << ". Description: " << description;
    const std::unique_lock guard(tree_lock_);
    return add(*redirection_handlers_, path, 0, std::move(handler), description);
}

std::vector<std::pair<std::string, std::string>> RequestRoutingImpl::ListHandlers() {
    return list_handlers(*handlers_, tree_lock_);
}

std::shared_ptr<tasklib::keep_registered> RequestRoutingImpl::RegisterMonitor(request_monitor monitor) {
    // Unlike a handler's cookie, this one refers to its list only weakly: it does not keep the
    // routing object alive, and releasing it after the list is gone does nothing.
    return monitors_->RegisterMonitor(std::move(monitor));
}

} // namespace zel::event_routing::impl
