// cancellation_registration.h: cancellation callbacks from callables, kept by cookies.
//
// register_cancellation_callback wraps a callable (taking nothing, or the cancelled
// zel::tasklib::cancellation_ifc&) and registers it on one cancellation object;
// register_cancellation_callback_without_cancelation_check registers it on every object of
// the calling thread's current-task stack. Both return a keep_registered cookie: the callback
// stays registered while the cookie lives and is unregistered when its last reference goes.
// Neither calls the callable when the object is already cancelled, hence the name of the
// second: ask is_cancelled right after registering when that matters.
//
//   auto cookie = zel::tasklib::register_cancellation_callback(task.get(), [&] { SetEvent(stop); });
//   if (task->is_cancelled()) SetEvent(stop);
//   ... // cookie.reset() unregisters
#pragma once
#include "framework/core/modules/module_bases.h"
#include "framework/tasks/cancellation/cancellation.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"

#include <concepts>
#include <memory>
#include <utility>
#include <vector>

namespace zel::tasklib {

// A registration cookie; releasing the last reference ends the registration.
class keep_registered : public virtual mi::IExportable {};

using registration = std::shared_ptr<keep_registered>;

namespace detail {

template <class Release>
class reg_cookie final : public keep_registered {
public:
    explicit reg_cookie(Release release) : release_(std::move(release)) {}
    ~reg_cookie() override { release_(); }

private:
    Release release_;
};

template <class Callable>
class callback_impl final : public cancellation_callback {
public:
    explicit callback_impl(Callable callable) : callable_(std::move(callable)) {}

    void on_cancelled(cancellation_ifc& cancelled) override {
        if constexpr (std::invocable<Callable&, cancellation_ifc&>) {
            callable_(cancelled);
        } else {
            callable_();
        }
    }

private:
    Callable callable_;
};

} // namespace detail

// A cookie that runs `release` (which must not throw) when its last reference goes.
template <class Release>
registration make_reg_cookie(Release release) {
    return std::make_shared<detail::reg_cookie<Release>>(std::move(release));
}

// An empty cookie for a null object.
template <class Callable>
registration register_cancellation_callback(cancellation_ifc* object, Callable callable) {
    if (object == nullptr) {
        return {};
    }
    auto callback = std::make_shared<detail::callback_impl<Callable>>(std::move(callable));
    object->register_callback(callback.get());
    try {
        return make_reg_cookie([object, callback]() noexcept { object->unregister_callback(callback.get()); });
    } catch (...) {
        object->unregister_callback(callback.get());
        throw;
    }
}

// Registers on the objects of the calling thread's stack at this moment; the cookie
// unregisters from exactly those objects.
template <class Callable>
registration register_cancellation_callback_without_cancelation_check(Callable callable) {
    auto callback = std::make_shared<detail::callback_impl<Callable>>(std::move(callable));
    std::vector<cancellation_ifc*> objects = this_task_cancellation_instance().register_on_stack(callback.get());
    try {
        return make_reg_cookie([objects, callback]() noexcept {
            for (cancellation_ifc* object : objects) {
                object->unregister_callback(callback.get());
            }
        });
    } catch (...) {
        for (cancellation_ifc* object : objects) {
            object->unregister_callback(callback.get());
        }
        throw;
    }
}

} // namespace zel::tasklib
