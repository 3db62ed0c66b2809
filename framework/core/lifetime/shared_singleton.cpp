// shared_singleton.cpp: the type-independent part of shared singletons.
#include "framework/core/lifetime/shared_singleton.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::lifetime::impl {

shared_singleton_base::~shared_singleton_base() {
    delete lock_.exchange(nullptr);
}

// get() comes here only after finding no published object, so the usual path skips this check.
void shared_singleton_base::throw_if_destroyed() const {
    if (destroyed_.load() == singleton_destroyed_mark) {
        throw exceptions::fatal();
    }
}

std::shared_ptr<threading::critical_section> shared_singleton_base::creation_lock() {
    if (std::shared_ptr<threading::critical_section>* published = lock_.load()) {
        return *published;
    }
    auto* created = new std::shared_ptr<threading::critical_section>(std::make_shared<threading::critical_section>());
    std::shared_ptr<threading::critical_section>* expected = nullptr;
    // When two threads race, one publishes its lock. For the other the exchange fails and stores
    // the winner's pointer in expected, so it drops its own candidate and both return the same
    // critical section.
    if (lock_.compare_exchange_strong(expected, created)) {
        return *created;
    }
    delete created;
    return *expected;
}

} // namespace zel::lifetime::impl
