// event_routing_impl.cpp: raising, delivery, cumulative events and registration of events.
#include "framework/event_routing/event_routing_impl.h"

#include "framework/event_routing/call_timer.h"
#include "framework/event_routing/registration_cookie.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/module/tasks_module.h"
#include "framework/tasks/queues/task_queue.h"
#include "framework/tasks/scheduler/scheduling_params.h"
#include "framework/tasks/task/task_with_proc.h"
#include "framework/tasks/time/unbiased_clock.h"

#include <algorithm>
#include <shared_mutex>

namespace zel::event_routing::impl {

namespace {

constexpr auto tag = log::make_tag("event_rout");

// The wait of a synchronous raise: the low 32 bits of the number in milliseconds; all bits set
// is no limit.
tasklib::duration synchronous_limit(int64_t number) {
    // The cast keeps the low 32 bits: -1 becomes 0xFFFFFFFF and means no limit, 0 does not wait,
    // and 4294967301 is cut to 5 milliseconds.
    const auto milliseconds = static_cast<uint32_t>(number);
    return milliseconds == 0xFFFFFFFFu ? tasklib::duration::unlimited()
                                       : tasklib::duration::from_milliseconds(milliseconds);
}

void set_timing(monitor::event_handling_info_2& record, const call_timer& timer) {
    const tasklib::cpu_seconds spent = timer.elapsed();
    record.wall_seconds = spent.elapsed;
    record.cpu_seconds = spent.cpu;
}

} // namespace

EventRoutingImpl::EventRoutingImpl()
    : statistics_(tasklib::unbiased_clock::now()),
      root_(std::make_shared<node>()),
      delivery_tasks_(tasklib::task_container::create()),
      monitors_(std::make_shared<monitor_list>()) {}

EventRoutingImpl::~EventRoutingImpl() {
    // Reports the period still open, which no later count can close any more.
    write_statistics_report(statistics_.current(), tasklib::unbiased_clock::now());
}

std::shared_ptr<tasklib::task_queue_ifc> EventRoutingImpl::CreateTaskQueue() {
    return std::make_shared<tasklib::task_queue>(1);
}

// Matches each piece against the tree and gives a handler one delivery however many pieces reach
// it. Raising "a.b;a.c" with a handler on "a.*" first adds a delivery for "a.b", then extends its
// path to "a.b;a.c". With a record, the handlers are noted in the same order.
std::vector<EventRoutingImpl::delivery> EventRoutingImpl::collect_deliveries(const std::vector<std::string>& pieces,
                                                                             monitor::event_handling_info_2* record) {
    std::vector<delivery> deliveries;
    for (const std::string& piece : pieces) {
        std::map<int32_t, std::vector<node::matched>> matched;
        {
            // The tree lock covers only the matching. The results are held by value, so the
            // handlers' own locks are taken after it is released.
            const std::shared_lock guard(tree_lock_);
            matched = root_->match(piece);
        }
        // The map is walked by ascending key, which sets the order of the deliveries for a piece.
        for (auto& [key, items] : matched) {
            for (node::matched& item : items) {
                const std::shared_lock checking(*item.handler_lock);
                // The handler may have gone between the match and this point; its weak pointer
                // tells.
                if (item.function.expired()) {
                    continue;
                }
                // RegisterHandler creates a new lock for each registration, so the lock's address
                // identifies the registration. The same function registered twice still gets two
                // deliveries.
                const auto same_handler = std::find_if(deliveries.begin(), deliveries.end(), [&](const delivery& d) {
                    return d.item.handler_lock == item.handler_lock;
                });
                if (same_handler != deliveries.end()) {
                    same_handler->path += ";" + piece;
                    continue;
                }
                if (record != nullptr) {
                    record->handlers.emplace_back(item.level, item.description);
                }
                deliveries.push_back(delivery{piece, item});
            }
        }
    }
    return deliveries;
}

// Only builds the task. The closure has its own path, data, parameters and monitors because it may
// run after the raise has returned.
std::shared_ptr<tasklib::basic_task> EventRoutingImpl::make_delivery_task(delivery entry, const data_ptr& data,
                                                                        const routing_parameters& params,
                                                                        const std::shared_ptr<const void>& keep_alive,
                                                                        const monitor_list::list_copy& monitors) {
    const std::string name = "handling of " + entry.path + " event";
    return tasklib::make_task(name, [entry = std::move(entry), data, params, keep_alive, monitors] {
        // A delivery cancelled before it started (the routing object was closed) runs on the
        // cancelling thread: it must not call the handler there.
        if (tasklib::this_task::is_cancelled()) {
            return;
        }
        // Started before the lock is taken, so time spent waiting for the lock counts as wall
        // time.
        const call_timer timer;
        // Held shared until the handler and the monitors are done: several deliveries to one
        // handler may overlap, while whoever wants the lock exclusively waits for them.
        const std::shared_lock running(*entry.item.handler_lock);
        // The shared pointer keeps the function alive during the call. When it is already gone,
        // the delivery ends without a call and without a monitor record.
        const std::shared_ptr<event_handler> handler = entry.item.function.lock();
        if (!handler) {
            return;
        }
        const auto tell_monitors = [&] {
            if (monitors.empty()) {
                return;
            }
            monitor::event_handling_info_2 record;
            record.handler = monitor::handler_level(entry.item.level, entry.item.description);
            // Taken before the monitors are called, so their own running time is not charged to
            // the handler.
            set_timing(record, timer);
            monitor_list::call(monitors, entry.path, data, params, record);
        };
        try {
            (*handler)(entry.path, data, params);
        } catch (...) {
            tell_monitors();
            // Monitors hear of a failed call as well; the exception then goes on to the task.
            throw;
        }
        tell_monitors();
    });
}

// Without a queue the task goes straight to the processor. With one, it is stored, and a runner is
// submitted only if add returns true; otherwise this call submits nothing.
void EventRoutingImpl::start_delivery(const std::shared_ptr<tasklib::task_ifc>& task,
                                      const std::shared_ptr<tasklib::task_queue_ifc>& queue) {
    const std::shared_ptr<tasklib::task_processor_ifc> processor = tasklib::get_task_processor();
    if (!queue) {
        processor->submit(task, false);
        return;
    }
    if (queue->add(task)) {
        auto runner = tasklib::make_task("task queue", [queue, processor] {
            // A runner cancelled before it started (the routing object was closed) runs on the
            // cancelling thread: it must not deliver the queued events there.
            if (!tasklib::this_task::is_cancelled()) {
                queue->run_all_stored_tasks(*processor);
            }
        });
        // The runner joins the same container as the deliveries, so Close waits for it too.
        runner->attach_and_submit(delivery_tasks_->low_level_container());
        processor->submit(runner, false);
    }
}

// Collects the deliveries, starts them all, and waits only if "synchronous" is present. The raise
// is reported to the monitors and counted on both the normal and the failure path.
void EventRoutingImpl::RaiseEvent(const std::string& path, const data_ptr& data, const routing_parameters& params,
                                  const std::shared_ptr<const void>& keep_alive) {
    const call_timer timer;
    monitor_list::list_copy monitors;
    std::optional<monitor::event_handling_info_2> record;
    std::optional<routing_parameters> own_params;
    const routing_parameters* effective = &params;
    try {
        const std::vector<std::string> pieces = split_raised_paths(path);
        // One copy of the monitor list serves the raise record and its delivery tasks, so all of
        // them report to the same monitors.
        monitors = monitors_->copy();
        if (!monitors.empty()) {
            record.emplace();
            // The caller's parameters are const, so the ids go into a private copy, to which
            // effective then points. Ids the caller already set are kept, as happens when a raise
            // is passed on.
            if (!params.contains(param_names::monitoring_message_id)) {
                own_params = params;
                add_monitoring_ids(*own_params, &next_event_message_id);
                effective = &*own_params;
            }
        }
        std::vector<delivery> deliveries = collect_deliveries(pieces, record ? &*record : nullptr);
        const parameter_record synchronous = params_get(*effective, param_names::synchronous);
        std::vector<std::shared_ptr<tasklib::task_ifc>> tasks;
        for (delivery& entry : deliveries) {
            // Read before entry is moved into the task below. A synchronous raise uses no queue,
            // so its deliveries do not wait behind stored ones.
            const std::shared_ptr<tasklib::task_queue_ifc> queue =
                synchronous.name.empty() ? entry.item.node_data.queue : nullptr;
            std::shared_ptr<tasklib::basic_task> task =
                make_delivery_task(std::move(entry), data, *effective, keep_alive, monitors);
            // Attached before it is started, so a running delivery is already known to the
            // container that Close waits for.
            task->attach_and_submit(delivery_tasks_->low_level_container());
            start_delivery(task->as_task(), queue);
            tasks.push_back(std::move(task));
        }
        if (!synchronous.name.empty()) {
            const tasklib::duration limit = synchronous_limit(synchronous.number);
            // All waits share one limit measured from here: with 100 ms, a first delivery that
            // takes 70 leaves 30 for the next. On timeout the raise stops waiting, but the
            // deliveries are not cancelled.
            const int64_t start = tasklib::steady_now_ns();
            for (const auto& task : tasks) {
                if (!task->ended_state()->wait(tasklib::remaining_time(limit, start))) {
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // The record then lists the handlers collected before the failure, which is not proof that
        // each of them got its delivery.
        if (record) {
            set_timing(*record, timer);
            monitor_list::call(monitors, path, data, *effective, *record);
        }
        auto line = log::make_log_line(log::level::warning, tag);
        line.set_exception(&e);
        line << " Broadcasting of '" << path << "' event failed.";
        line.flush();
        count_raise(path);
        return;
    }
    if (record) {
        set_timing(*record, timer);
        monitor_list::call(monitors, path, data, *effective, *record);
    }
    count_raise(path);
}

// The statistics return a finished period when this raise closes one, and only then is a report
// written.
void EventRoutingImpl::count_raise(const std::string& path) noexcept {
    try {
        const int64_t now = tasklib::unbiased_clock::now();
        if (const std::optional<statistics_period> closed = statistics_.count(path, now)) {
            write_statistics_report(*closed, now);
        }
    } catch (const std::exception&) {
        // Counting never disturbs the raise.
    }
}

// A null entry in the map means no cycle is open for the path. The first raise opens one and
// schedules its delivery; later ones only update it. Three raises within the delay give one event
// with the third one's data and a count of 3.
void EventRoutingImpl::RaiseCumulativeEvent(tasklib::duration delay, const std::string& path, const data_ptr& data,
                                            const routing_parameters& params, const std::shared_ptr<const void>&) {
    bool first_of_cycle = false;
    {
        const std::lock_guard guard(cumulative_lock_);
        std::shared_ptr<cumulative_event_data>& pending = cumulative_events_[path];
        if (!pending) {
            pending = std::make_shared<cumulative_event_data>();
            first_of_cycle = true;
        }
        pending->data = data;
        pending->parameters = params;
        ++pending->count;
    }
    // Later raises do not move the due time, so a steady stream of them cannot put off the event
    // for ever.
    if (!first_of_cycle) {
        return;
    }
    // Weak, so that a waiting task does not keep the routing object alive; if the object is gone
    // when the task runs, nothing is delivered.
    const std::weak_ptr<EventRoutingImpl> self = shared_from_this();
    auto task = tasklib::make_task("Cumulative event " + path, [self, path] {
        // As with deliveries, a cancelled task may run on the cancelling thread and must not raise
        // the event there.
        if (tasklib::this_task::is_cancelled()) {
            return;
        }
        if (const std::shared_ptr<EventRoutingImpl> alive = self.lock()) {
            alive->deliver_cumulative(path);
        }
    });
    task->attach_and_submit(delivery_tasks_->low_level_container());
    tasklib::get_task_scheduler()->schedule(
        task, tasklib::get_task_processor(),
        tasklib::make_single_run_sch_params(tasklib::time_point_add(tasklib::unbiased_clock::now(), delay)), false);
}

void EventRoutingImpl::deliver_cumulative(const std::string& path) {
    std::shared_ptr<cumulative_event_data> pending;
    {
        const std::lock_guard guard(cumulative_lock_);
        // Taking the record out ends the cycle under the lock: a raise just before is still
        // included, one just after opens a new cycle with its own delay.
        pending = std::exchange(cumulative_events_[path], nullptr);
    }
    if (!pending) {
        return;
    }
    // The record is no longer in the map, so it can be changed without the lock, and RaiseEvent
    // runs with the lock released.
    params_set_integer(pending->parameters, param_names::cumulative_event_count, pending->count);
    RaiseEvent(path, pending->data, pending->parameters, nullptr);
}

std::shared_ptr<tasklib::keep_registered> EventRoutingImpl::RegisterHandler(
    const std::shared_ptr<tasklib::task_queue_ifc>& queue, const std::string& path, event_handler handler,
    const std::string& description) {
    log::make_log_line(log::level::debug, tag) << "Registering event handler for " << path << ".";
    const std::shared_ptr<void> self = shared_from_this();
    // Exclusive while the tree changes; collect_deliveries takes the same lock shared when it
    // matches.
    const std::unique_lock guard(tree_lock_);
    return register_item(self, tree_lock_, *root_, path,
                         node::item{std::make_shared<event_handler>(std::move(handler)),
                                    EventRoutingNodeAdditionalData{queue}, description,
                                    std::make_shared<threading::recursive_shared_mutex>()});
}

std::vector<std::pair<std::string, std::string>> EventRoutingImpl::ListHandlers() {
    return list_handlers(*root_, tree_lock_);
}

std::shared_ptr<tasklib::keep_registered> EventRoutingImpl::RegisterMonitor(event_monitor monitor) {
    return monitors_->RegisterMonitor(std::move(monitor));
}

bool EventRoutingImpl::Close() {
    // Cumulative events still waiting are in this container too, so closing covers them as well as
    // deliveries and queue runners.
    return tasklib::task_container::close_and_wait(*delivery_tasks_, tasklib::duration::unlimited());
}

} // namespace zel::event_routing::impl
