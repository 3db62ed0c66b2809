// failure_hook.h: an optional process-wide receiver of runnable failures.
//
// When a callable is installed, a failure recorded by a runnable goes to it (under the hook's
// lock) instead of to the log. Nothing in the program installs one; tests may. A callable that
// throws loses its exception. Every runnable constructor brings the hook up; it is never
// destroyed, since a run may end after the exit's budgets ran out.
//
//   zel::tasklib::the_failure_hook().install([](zel::tasklib::runnable& r, const std::exception_ptr& e) { ... });
//   zel::tasklib::the_failure_hook().install(nullptr);
#pragma once
#include "framework/core/lifetime/critical_section.h"

#include <exception>
#include <functional>

namespace zel::tasklib {

class runnable;

class failure_hook {
public:
    using callback = std::function<void(runnable&, const std::exception_ptr&)>;

    void install(callback receiver);
    // True when a callable took the failure.
    bool report(runnable& failed, const std::exception_ptr& failure) noexcept;

private:
    threading::critical_section lock_;
    callback receiver_;
};

failure_hook& the_failure_hook();

} // namespace zel::tasklib
