// wait_registrations.h: bookkeeping of the waits registered with the system thread pool.
//
// wait_registrations holds the handles of RegisterWaitForSingleObject waits that are still
// registered; a handle added twice is reported once per process ("RegisterWaitForSingleObject
// handle is already used") and kept once. Handles still listed when it is destroyed at exit
// (priority 10) are reported as "A few RegisterWaitForSingleObject handles unregistered".
// wait_unregister_slot holds an optional service that wait-object tasks tell about the address
// of their check word; nothing in this program installs one.
//
//   zel::tasklib::the_wait_registrations().add(wait_handle);
//   if (zel::tasklib::the_wait_registrations().remove(wait_handle)) UnregisterWaitEx(wait_handle, ...);
#pragma once
#include "framework/core/lifetime/critical_section.h"

#include <cstddef>
#include <memory>
#include <set>

#include <windows.h>

namespace zel::tasklib {

inline constexpr uint32_t wait_registrations_priority = 10;
inline constexpr uint32_t wait_unregister_slot_priority = 100000;

class wait_registrations {
public:
    wait_registrations() = default;
    ~wait_registrations();
    wait_registrations(const wait_registrations&) = delete;
    wait_registrations& operator=(const wait_registrations&) = delete;

    void add(HANDLE wait_handle);
    // True when the handle was listed (it is not any more).
    bool remove(HANDLE wait_handle);

private:
    threading::critical_section lock_;
    std::set<HANDLE> handles_;
};

wait_registrations& the_wait_registrations();

// Told about the check word of every wait-object task while the task exists.
class wait_check_word_service_ifc {
public:
    virtual ~wait_check_word_service_ifc() = default;
    virtual void offer(const void* address, size_t size) = 0;
    virtual void withdraw(const void* address) = 0;
};

class wait_unregister_slot {
public:
    std::shared_ptr<wait_check_word_service_ifc> get() const;
    // Installs a service (empty: none); the previous one is released outside the global lock.
    void set(std::shared_ptr<wait_check_word_service_ifc> service);

private:
    std::shared_ptr<wait_check_word_service_ifc> service_;
};

wait_unregister_slot& the_wait_unregister_slot();

} // namespace zel::tasklib
