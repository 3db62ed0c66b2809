// lifetime_object.cpp: creation monitor, process lifetime lock and teardown of lifetime objects.
#include "framework/core/lifetime/lifetime_object.h"

#include "framework/core/lifetime/critical_section.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/lifetime/lifetime_errors.h"
#include "framework/core/modules/module_address.h"
#include "framework/core/handles/handle.h"

#include <new>

namespace zel::lifetime::impl {

namespace {

// One address that no object can have: the failure marker in the instance slot and the done
// marker in the monitor slot.
const char sentinel_byte = 0;
void* const sentinel = const_cast<char*>(&sentinel_byte);
// Only compared, never dereferenced: code that reads the monitor slot must rule this value out
// before using it as an event.
creation_event* const done_marker = static_cast<creation_event*>(sentinel);

constexpr uint32_t process_lifetime_lock_priority = 0;

std::atomic<threading::critical_section*> process_lifetime_lock{nullptr};

class process_lifetime_lock_node final : public at_exit_action_node_base {
public:
    uint32_t priority() const override { return process_lifetime_lock_priority; }
    // The slot is emptied before the delete, so a later lifetime_lock call builds a new lock
    // instead of returning the freed one.
    void action() override { delete process_lifetime_lock.exchange(nullptr); }
};

// The process lifetime lock, created on first use; the thread that publishes it registers its
// teardown, the last of all at-exit actions.
threading::critical_section& lifetime_lock() {
    if (threading::critical_section* published = process_lifetime_lock.load()) {
        return *published;
    }
    auto* created = new threading::critical_section;
    threading::critical_section* expected = nullptr;
    // When two threads both build a lock, the loser finds the winner's pointer in expected,
    // deletes its own and returns before registering a second teardown.
    if (!process_lifetime_lock.compare_exchange_strong(expected, created)) {
        delete created;
        return *expected;
    }
    register_at_exit_action(new process_lifetime_lock_node);
    return *created;
}

} // namespace

class creation_event {
public:
    // Manual reset and initially unsignalled: one set wakes all waiters, and a thread that starts
    // waiting afterwards passes straight through.
    creation_event() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), creator_(GetCurrentThreadId()) {
        if (!event_) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), "Cannot create event");
        }
    }

    void add_reference() noexcept { references_.fetch_add(1); }

    void release() noexcept {
        if (references_.fetch_sub(1) == 1) {
            delete this;
        }
    }

    void set() const noexcept { SetEvent(event_.get()); }
    void wait() const noexcept { WaitForSingleObject(event_.get(), INFINITE); }
    bool created_by_this_thread() const noexcept { return creator_ == GetCurrentThreadId(); }

private:
    // The initial 1 is the holder's reference. With two waiters the count is 3; set_created drops
    // it to 2, and the last waiter to let go deletes the event.
    std::atomic<uint32_t> references_{1};
    win::unique_handle event_;
    DWORD creator_;
};

creation_event_ref::~creation_event_ref() {
    reset();
}

// Takes over a reference the caller has already added; it does not add one itself.
void creation_event_ref::reset(creation_event* event) noexcept {
    if (event_ != nullptr) {
        event_->release();
    }
    event_ = event;
}

void creation_event_ref::wait() const {
    event_->wait();
}

bool begin_creation(lifetime_creation_monitor_holder& holder, creation_event_ref& event) {
    event.reset();
    sync::critical_section_lock guard(lifetime_lock());
    creation_event* monitor = holder.monitor_.load();
    if (monitor != nullptr && monitor != done_marker) {
        // The creating thread would otherwise wait for an event that only it can set.
        if (monitor->created_by_this_thread()) {
            guard.unlock();
            throw exceptions::fatal("lifetime_object: recursive creation (the factory reached its own object)");
        }
        // Added under the lock, because set_created drops the holder's reference under the same
        // lock; outside it the event could be deleted before it is counted.
        monitor->add_reference();
        event.reset(monitor);
    }
    if (monitor != nullptr) {
        return false;
    }
    // If building the event throws, the slot stays null and a later access can try again.
    holder.monitor_.store(new creation_event);
    return true;
}

void lifetime_creation_monitor_holder::set_created(void* value) {
    // Stored before the event is set, so a woken waiter finds the object or the failure marker in
    // get.
    instance_.exchange(value);
    sync::critical_section_lock guard(lifetime_lock());
    creation_event* monitor = monitor_.load();
    if (monitor == nullptr || monitor == done_marker) {
        guard.unlock();
        throw exceptions::fatal("zel::lifetime::impl::lifetime_creation_monitor_holder::set_created");
    }
    monitor->set();
    monitor->release();
    // The slot never returns to null, so neither a failed nor a destroyed object is created again.
    monitor_.store(done_marker);
}

void* lifetime_creation_monitor_holder::get() const {
    void* instance = instance_.load();
    // After teardown the monitor still says done, so an access skips creation and ends here.
    if (instance == nullptr) {
        throw object_already_destroyed();
    }
    if (instance == sentinel) {
        if (const std::exception_ptr* failure = creation_failure_.load()) {
            std::rethrow_exception(*failure);
        }
        throw object_creation_error();
    }
    return instance;
}

void* lifetime_creation_monitor_holder::take_for_teardown() noexcept {
    delete creation_failure_.exchange(nullptr);
    void* instance = instance_.exchange(nullptr);
    // The failure marker is not an object and must not reach the caller's delete; null makes that
    // delete do nothing.
    return instance == sentinel ? nullptr : instance;
}

void lifetime_creation_monitor_holder::check_static_memory() const {
    if (outside_static_memory_) {
        throw exceptions::fatal(
            "lifetime_object must be allocated on static memory (static or global variable or member of such a "
            "variable).");
    }
}

bool lifetime_creation_monitor_holder::is_static_memory(const void* address) noexcept {
    return win32::lies_in_module_image(address);
}

void lifetime_creation_monitor_holder::fail_creation(failure_record record) noexcept {
    if (record == failure_record::keep_exception) {
        // Must run inside the catch block, where current_exception is still the factory's. If the
        // allocation fails, null is stored and get throws object_creation_error instead. The
        // record is in place before the marker is published below, so a reader that sees the
        // marker also finds the exception.
        delete creation_failure_.exchange(new (std::nothrow) std::exception_ptr(std::current_exception()));
    }
    set_created(sentinel);
}

} // namespace zel::lifetime::impl
