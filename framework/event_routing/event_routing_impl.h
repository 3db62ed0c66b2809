// event_routing_impl.h: the event-routing object (see event_routing_ifc.h).
//
// It owns the handler tree, the monitors, the raise statistics, the pending cumulative events
// and the container every delivery task is attached to. Objects live in a shared control
// block: registration cookies keep them alive.
//
//   auto routing = std::make_shared<zel::event_routing::impl::EventRoutingImpl>();
#pragma once
#include "framework/event_routing/event_routing_ifc.h"
#include "framework/event_routing/event_statistics.h"
#include "framework/event_routing/monitor_handlers.h"
#include "framework/event_routing/routing_map.h"
#include "framework/tasks/queues/task_container.h"
#include "framework/tasks/task/basic_task.h"

#include <map>
#include <mutex>

namespace zel::event_routing {

namespace impl {

// Data the routing map carries for a node besides the handler. It shares ownership of the queue,
// so the queue lives at least as long as this record.
struct EventRoutingNodeAdditionalData {
    std::shared_ptr<tasklib::task_queue_ifc> queue;
};

// Base of the event-routing objects of the module.
class EventRouting : public IEventRouting {};

// An object of this class must be owned by a shared_ptr before shared_from_this can be used;
// called inside the constructor, for example, that throws std::bad_weak_ptr.
class EventRoutingImpl final : public EventRouting, public std::enable_shared_from_this<EventRoutingImpl> {
public:
    using node = RoutingMapNode<event_handler, EventRoutingNodeAdditionalData>;
    using monitor_list = MonitorHandlers<void(const std::string&, const data_ptr&, const routing_parameters&,
                                              const monitor::event_handling_info_2&)>;

    EventRoutingImpl();
    // Writes the report of the running statistics period.
    ~EventRoutingImpl() override;

    std::shared_ptr<tasklib::task_queue_ifc> CreateTaskQueue() override;
    void RaiseEvent(const std::string& path, const data_ptr& data, const routing_parameters& params,
                    const std::shared_ptr<const void>& keep_alive) override;
    void RaiseCumulativeEvent(tasklib::duration delay, const std::string& path, const data_ptr& data,
                              const routing_parameters& params, const std::shared_ptr<const void>& unused) override;
    std::shared_ptr<tasklib::keep_registered> RegisterHandler(const std::shared_ptr<tasklib::task_queue_ifc>& queue,
                                                              const std::string& path, event_handler handler,
                                                              const std::string& description) override;
    std::vector<std::pair<std::string, std::string>> ListHandlers() override;
    std::shared_ptr<tasklib::keep_registered> RegisterMonitor(event_monitor monitor) override;
    bool Close() override;

private:
    // What is pending for one path. cumulative_events_ is keyed by the path text, so a path has at
    // most one such record there at a time, and a new record starts with a count of 0.
    struct cumulative_event_data {
        data_ptr data;
        routing_parameters parameters;
        int32_t count = 0;
    };

    // Pairs a match from the tree with its own copy of the path text, so the text stays valid
    // after the strings of the raise are gone.
    struct delivery {
        std::string path;
        node::matched item;
    };

    std::vector<delivery> collect_deliveries(const std::vector<std::string>& pieces,
                                             monitor::event_handling_info_2* record);
    std::shared_ptr<tasklib::basic_task> make_delivery_task(delivery entry, const data_ptr& data,
                                                          const routing_parameters& params,
                                                          const std::shared_ptr<const void>& keep_alive,
                                                          const monitor_list::list_copy& monitors);
    void start_delivery(const std::shared_ptr<tasklib::task_ifc>& task,
                        const std::shared_ptr<tasklib::task_queue_ifc>& queue);
    void deliver_cumulative(const std::string& path);
    // An exception leaving this would end the process. event_statistics::count adds map entries
    // and can run out of memory, so the implementation has to catch what it throws.
    void count_raise(const std::string& path) noexcept;

    // Takes its own lock inside count and current, so no lock of this class is needed around it.
    // As the first member it is destroyed last, after the tasks, the tree and the monitors.
    event_statistics statistics_;
    threading::recursive_shared_mutex tree_lock_;
    std::shared_ptr<node> root_;
    std::shared_ptr<tasklib::task_container> delivery_tasks_;
    // Not recursive: a thread that holds it must not lock it again, so code that may come back to
    // this lock has to run after the release.
    std::mutex cumulative_lock_;
    std::map<std::string, std::shared_ptr<cumulative_event_data>> cumulative_events_;
    std::shared_ptr<monitor_list> monitors_;
};

} // namespace impl

} // namespace zel::event_routing
