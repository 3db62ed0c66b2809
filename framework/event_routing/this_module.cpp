// this_module.cpp: the event-routing module object and its built-in request.
#include "framework/event_routing/event_routing_module.h"

#include "framework/core/log/log_client.h"
#include "framework/core/modules/module_instance.h"
#include "framework/core/modules/shared_handle_list.h"
#include "framework/event_routing/enumerate_handlers.h"
#include "framework/event_routing/event_routing_impl.h"
#include "framework/event_routing/in_wnd_proc_handling.h"
#include "framework/event_routing/request_routing_impl.h"
#include "framework/event_routing/snowball_routing_impl.h"
#include "framework/serialization/bin_serialization_module.h"
#include "framework/tasks/sync/global_lock.h"

#include <atomic>

namespace zel::event_routing {

namespace impl {

namespace {

constexpr auto tag = log::make_tag("event_rout");

using named_routings = std::vector<std::pair<std::string, std::shared_ptr<EventRoutingImpl>>>;

// Tags one routing's (path, description) pairs with the handler kind; an empty listing still gives
// a list of that kind, with no handlers.
enumerate_handlers::handler_list listed(enumerate_handlers::handler_type type, const handler_listing& handlers) {
    enumerate_handlers::handler_list list{type, {}};
    for (const auto& [path, description] : handlers) {
        list.handlers.push_back({path, description});
    }
    return list;
}

} // namespace

// Owns the default event, request and snowball routings and a growing set of event routings looked
// up by name. Its accessors hand out shared pointers, so callers can still hold a routing after
// the destructor has closed it.
class ThisModule final : public IModule, public std::enable_shared_from_this<ThisModule> {
public:
    ThisModule()
        : event_routing_(std::make_shared<EventRoutingImpl>()),
          request_routing_(std::make_shared<RequestRoutingImpl>(event_routing_)),
          snowball_routing_(std::make_shared<SnowballRoutingImpl>()) {
        // enumerate() creates its reply by type name, so the types are registered before the
        // handler can be reached.
        enumerate_handlers::register_data_types();
        // The handler captures a bare this. Its registration is kept in registrations_, so that it
        // can be dropped before the routings that enumerate() reads.
        registrations_.add(request_routing_->RegisterFallbackHandler(
            enumerate_handlers::request_path,
            [this](const std::string& path, const data_ptr& input, data_holder_ptr& reply, data_holder_ptr&,
                   const routing_parameters& params) { return enumerate(path, input, reply, params); },
            "event_routing_enumerate_handlers_handler"));
    }

    ~ThisModule() override {
        // A std::exception that left the destructor would end the process through std::terminate,
        // so it is logged here instead. The steps after the one that threw are then skipped.
        try {
            // Goes first, so that the built-in request is unregistered before the routings it
            // lists are closed.
            registrations_.clear();
            event_routing_->Close();
            request_routing_->Close();
            snowball_routing_->Close();
            // The named routings are closed too: their deliveries must not outlive the module.
            if (const std::shared_ptr<named_routings> named = tasklib::copy_under_global_lock(named_routings_)) {
                for (const auto& [name, routing] : *named) {
                    routing->Close();
                }
            }
            registrations_.clear();
        } catch (const std::exception& e) {
            if (const std::shared_ptr<log::ILogger> logger = log::get_default_logger()) {
                log::WriteExceptionf(logger.get(), tag, e, "%s", "zel::event_routing::impl::ThisModule::~ThisModule");
            }
        }
    }

    std::shared_ptr<IEventRouting> GetEventRouting() override { return event_routing_; }

    // Finds or creates a routing by copy-on-write. A published vector is not modified; a copy with
    // the new entry replaces it only if named_routings_ is still the snapshot this pass searched.
    // Otherwise the loop searches again, because another thread may have added the same name, and
    // one name must not get two routings.
    std::shared_ptr<IEventRouting> GetNamedEventRouting(const std::string& name) override {
        std::shared_ptr<EventRoutingImpl> created;
        for (;;) {
            const std::shared_ptr<named_routings> current = tasklib::copy_under_global_lock(named_routings_);
            if (current) {
                for (const auto& [known, routing] : *current) {
                    if (known == name) {
                        return routing;
                    }
                }
            }
            // Kept across retries, so a lost race builds no second routing. If another thread has
            // published the name meanwhile, this one is dropped unused.
            if (!created) {
                created = std::make_shared<EventRoutingImpl>();
            }
            auto next = current ? std::make_shared<named_routings>(*current) : std::make_shared<named_routings>();
            next->emplace_back(name, created);
            const sync::critical_section_lock guard(tasklib::global_lock());
            // Comparing pointers is enough: current keeps the old vector alive, so no newer vector
            // can have its address. It also delays freeing the old vector until the guard has been
            // released.
            if (named_routings_ == current) {
                named_routings_ = std::move(next);
                return created;
            }
        }
    }

    std::shared_ptr<IRequestRouting> GetRequestRouting() override { return request_routing_; }
    std::shared_ptr<ISnowballRouting> GetSnowballRouting() override { return snowball_routing_; }

    // Window handling is tied to the default event routing, not to a named one.
    std::shared_ptr<IInWndProcHandling> GetInWndProcHandling(HWND window) override {
        return InWndProcHandlingManager::Global()->GetForWindow(window, *event_routing_);
    }

    std::vector<uint8_t> SerializeRoutingParameters(const routing_parameters& params) override {
        return serialize_parameters(params);
    }

    routing_parameters DeserializeRoutingParameters(const uint8_t* bytes, uint32_t size) override {
        return deserialize_parameters(bytes, size);
    }

    // The atomic increment gives concurrent calls different numbers, shared by all prefixes; the
    // first name ends in "-1". The 32-bit counter wraps to 0 after 4294967295, and names can
    // repeat from then on.
    std::string MakeUniqueName(const std::string& prefix) override {
        return prefix + "ADD3D808-347A-4DF5-B2E8-C234DA07DCEC-" + std::to_string(++unique_name_counter_);
    }

    int32_t NextEventMessageId() override { return next_event_message_id(); }
    int32_t NextRequestMessageId() override { return next_request_message_id(); }
    int32_t NextSnowballMessageId() override { return next_snowball_message_id(); }

private:
    // The built-in request: accepts the empty tuple, as a typed value or as the JSON [].
    bool enumerate(const std::string& path, const data_ptr& input, data_holder_ptr& reply,
                   const routing_parameters& params) {
        namespace eh = enumerate_handlers;
        // Each return of false comes before reply is assigned, so a declined request leaves it as
        // it was.
        if (!input || input->Data() == nullptr) {
            return false;
        }
        if (const auto* tuple = dynamic_cast<const serialization::SerializableData<eh::request_input>*>(input->Data())) {
            tuple->Value();
        } else if (const auto* json = dynamic_cast<const serialization::json_data_t*>(input->Data())) {
            // A local copy, so unwrapping the envelope below does not change the caller's input.
            Json::Value value = json->Value();
            std::string type_name;
            Json::Value data;
            // JSON may come wrapped in an envelope with a type name. A foreign type name declines
            // the request; JSON without an envelope goes to the check as it is.
            if (serialization::get_json_conversion_module()->UnpackEnvelope(value, type_name, data, false)) {
                if (type_name != eh::input_type_name) {
                    return false;
                }
                value = data;
            }
            eh::check_empty_tuple_json(value);
        } else {
            return false;
        }
        reply = serialization::get_bin_serialization_module()->CreateData(eh::result_type_name);
        auto* result = reply ? dynamic_cast<serialization::SerializableData<eh::request_result>*>(reply->Data()) : nullptr;
        // Reached both when no object was created and when the object has another C++ type.
        if (result == nullptr) {
            throw data_type_not_registered("Request", path, params, eh::result_type_name);
        }
        // Only the three default routings are listed; handlers on named event routings do not
        // appear.
        result->MutableValue().first = {
            listed(eh::handler_type::event, event_routing_->ListHandlers()),
            listed(eh::handler_type::request, request_routing_->ListHandlers()),
            listed(eh::handler_type::snowball, snowball_routing_->ListHandlers()),
        };
        return true;
    }

    // Must stay declared before request_routing_: members are initialised in declaration order,
    // and the request routing is constructed from this pointer.
    std::shared_ptr<EventRoutingImpl> event_routing_;
    // Null until the first named routing is created. Replaced only under the global lock, and
    // always by a new vector.
    std::shared_ptr<named_routings> named_routings_;
    std::shared_ptr<RequestRoutingImpl> request_routing_;
    std::shared_ptr<SnowballRoutingImpl> snowball_routing_;
    std::atomic<uint32_t> unique_name_counter_{0};
    // Declared last and so destroyed first: a registration still held is released while the
    // routings exist.
    mi::shared_handle_list registrations_;
};

} // namespace impl

namespace detail {

std::shared_ptr<IModule> CreateModule() {
    return mi::acquire_module_instance<impl::ThisModule, event_routing_module_priority>();
}

} // namespace detail

} // namespace zel::event_routing
