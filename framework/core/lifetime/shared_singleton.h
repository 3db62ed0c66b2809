// shared_singleton.h: a lazily created, process-wide object handed out by shared pointer.
//
// The holder is a static with a constant initialiser, so it works before and during the static
// initialisers of other units. The first get() creates the object under a lock that is itself
// created on first use; later calls only copy the published pointer. The holder's static
// destructor marks it destroyed before it lets the object go: a get() after that throws the
// destroyed-singleton zel::exceptions::fatal ("Singleton already destroyed", 0xC0000005)
// instead of building a second object during process teardown.
//
//   std::shared_ptr<settings> settings_instance() {
//       static constinit zel::lifetime::shared_singleton<settings> holder;
//       return holder.get([] { return std::make_shared<settings>(load_settings()); });
//   }
#pragma once
#include "framework/core/lifetime/critical_section.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zel::lifetime {

inline constexpr uint32_t singleton_destroyed_mark = 0xA552F188;

namespace impl {

// The part of every shared singleton that does not depend on the object's type.
class shared_singleton_base {
public:
    shared_singleton_base(const shared_singleton_base&) = delete;
    shared_singleton_base& operator=(const shared_singleton_base&) = delete;

protected:
    constexpr shared_singleton_base() noexcept = default;
    ~shared_singleton_base();

    void mark_destroyed() noexcept { destroyed_.store(singleton_destroyed_mark); }
    // Throws the destroyed-singleton fatal once the holder's destructor has run.
    void throw_if_destroyed() const;
    // The creation lock, created and published on first use; the caller's reference keeps it
    // alive while the holder is torn down.
    std::shared_ptr<threading::critical_section> creation_lock();

private:
    std::atomic<std::shared_ptr<threading::critical_section>*> lock_{nullptr};
    std::atomic<uint32_t> destroyed_{0};
};

} // namespace impl

template <class T>
class shared_singleton : private impl::shared_singleton_base {
public:
    constexpr shared_singleton() noexcept = default;

    ~shared_singleton() {
        mark_destroyed();
        delete instance_.exchange(nullptr);
    }

    // The object; `make` (returning std::shared_ptr<T>) runs once, on the first call.
    template <class Factory>
    std::shared_ptr<T> get(Factory&& make) {
        if (const std::shared_ptr<T>* published = instance_.load()) {
            return *published;
        }
        throw_if_destroyed();
        const std::shared_ptr<threading::critical_section> lock = creation_lock();
        sync::critical_section_lock guard(*lock);
        if (const std::shared_ptr<T>* published = instance_.load()) {
            return *published;
        }
        auto* created = new std::shared_ptr<T>(make());
        instance_.store(created);
        return *created;
    }

    std::shared_ptr<T> get() {
        return get([] { return std::make_shared<T>(); });
    }

private:
    std::atomic<std::shared_ptr<T>*> instance_{nullptr};
};

} // namespace zel::lifetime
