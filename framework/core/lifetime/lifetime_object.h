// lifetime_object.h: lazily created process-wide objects torn down in priority order at exit.
//
// A lifetime_object is a holder in static memory. The first access builds the object through
// the accessor's factory, exactly once even when several threads ask at the same moment (the
// others wait for the creating thread), and registers an at-exit action with the object's
// priority; at process exit the actions run from the highest priority down, so an object goes
// before the objects it depends on. A failed creation is final: later accesses rethrow the
// captured exception (or throw "Object creation failed" for holders that forget it), and an
// access after the at-exit action throws "Object was already destroyed". A factory that
// reaches its own holder on the same thread gets zel::exceptions::fatal ("recursive
// creation") instead of waiting for itself.
//
// One accessor per object, each with its own factory and priority:
//
//   log_module& the_log_module() {
//       static constinit zel::lifetime::lifetime_object<log_module, 201000> holder;
//       return holder.access([] { return std::make_unique<log_module>(default_settings()); });
//   }
//   task_registry& the_task_registry() {
//       static constinit zel::lifetime::lifetime_object<task_registry, 200> holder;
//       return holder.access();   // std::make_unique<task_registry>()
//   }
#pragma once
#include "framework/core/lifetime/at_exit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

namespace zel::lifetime {

// What a failed creation leaves for later callers.
enum class failure_record {
    keep_exception,    // later callers get the factory's exception again
    forget_exception,  // later callers get object_creation_error
};

namespace impl {

// The shared creation event: one manual-reset event with a reference count. The holder keeps
// one reference while a creation runs and every waiting thread one more; the last release
// closes the event. It also records the creating thread, to refuse a recursive creation.
class creation_event;

// A waiting thread's reference to a creation event; dropping it releases the reference.
class creation_event_ref {
public:
    creation_event_ref() noexcept = default;
    ~creation_event_ref();
    creation_event_ref(const creation_event_ref&) = delete;
    creation_event_ref& operator=(const creation_event_ref&) = delete;

    void reset(creation_event* event = nullptr) noexcept;
    void wait() const;
    explicit operator bool() const noexcept { return event_ != nullptr; }

private:
    creation_event* event_ = nullptr;
};

// The state of one lifetime object that does not depend on the object's type: the instance,
// the creation failure, the creation monitor, the outside-static-memory flag and the ready mark.
class lifetime_creation_monitor_holder {
public:
    lifetime_creation_monitor_holder(const lifetime_creation_monitor_holder&) = delete;
    lifetime_creation_monitor_holder& operator=(const lifetime_creation_monitor_holder&) = delete;

    // Publishes the result of a creation (the object, or the failure marker) and wakes the
    // threads waiting for it.
    void set_created(void* value);

    // The instance, or the exception that stands for its absence.
    void* get() const;

    // At-exit teardown: frees the creation failure and takes the instance out; returns the
    // object to destroy, or null.
    void* take_for_teardown() noexcept;

protected:
    // Constant-initialised holders are static by construction; a holder built at run time
    // checks where it lives.
    constexpr lifetime_creation_monitor_holder() noexcept
        : outside_static_memory_(!std::is_constant_evaluated() && !is_static_memory(this)) {}
    ~lifetime_creation_monitor_holder() = default;

    // Steps of an access: checks the placement and, unless the object is ready, either lets
    // `create` build it on this thread or waits for the thread that builds it. `create` returns
    // the new object with its at-exit action already registered.
    template <class Create>
    void ensure_created(Create&& create, failure_record record) {
        check_static_memory();
        if (ready_.load(std::memory_order_acquire) == this) {
            return;
        }
        creation_event_ref event;
        if (begin_creation(*this, event)) {
            void* object = nullptr;
            try {
                object = create();
            } catch (...) {
                fail_creation(record);
                throw;
            }
            set_created(object);
            ready_.store(this, std::memory_order_release);
        } else if (event) {
            event.wait();
        }
    }

    void check_static_memory() const;

private:
    friend bool begin_creation(lifetime_creation_monitor_holder& holder, creation_event_ref& event);

    static bool is_static_memory(const void* address) noexcept;
    void fail_creation(failure_record record) noexcept;

    std::atomic<void*> instance_{nullptr};
    std::atomic<std::exception_ptr*> creation_failure_{nullptr};
    std::atomic<creation_event*> monitor_{nullptr};
    bool outside_static_memory_;
    std::atomic<const void*> ready_{nullptr};
};

// Decides, under the process lifetime lock, who creates: true for the one thread that must
// build the object (a new creation event is installed); false for everyone else, and then
// `event` refers to the running creation's event when there is one to wait for. Throws
// zel::exceptions::fatal when the creating thread itself comes back (recursive creation).
bool begin_creation(lifetime_creation_monitor_holder& holder, creation_event_ref& event);

} // namespace impl

// The at-exit action of one lifetime object: destroys the object at the holder's priority.
template <class T>
class at_exit_action_node final : public at_exit_action_node_base {
public:
    at_exit_action_node(uint32_t priority, impl::lifetime_creation_monitor_holder& holder) noexcept
        : priority_(priority), holder_(holder) {}

    uint32_t priority() const override { return priority_; }
    void action() override { delete static_cast<T*>(holder_.take_for_teardown()); }

private:
    uint32_t priority_;
    impl::lifetime_creation_monitor_holder& holder_;
};

template <class T, uint32_t Priority, failure_record Record = failure_record::keep_exception>
class lifetime_object : public impl::lifetime_creation_monitor_holder {
public:
    constexpr lifetime_object() noexcept = default;

    // The object, built by `factory` (returning std::unique_ptr<T>) on the first access.
    template <class Factory>
    T& access(Factory&& factory) {
        ensure_created(
            [&]() -> void* {
                std::unique_ptr<T> object = factory();
                check_static_memory();
                register_at_exit_action(new at_exit_action_node<T>(Priority, *this));
                return object.release();
            },
            Record);
        return get();
    }

    T& access() {
        return access([] { return std::make_unique<T>(); });
    }

    // The object once created; throws the creation failure, or object_already_destroyed after
    // the at-exit action.
    T& get() const { return *static_cast<T*>(lifetime_creation_monitor_holder::get()); }
};

} // namespace zel::lifetime
