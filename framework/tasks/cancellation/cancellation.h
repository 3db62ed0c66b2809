// cancellation.h: the cancellation record of every task and framework thread.
//
// A record is a flag that is set once and a list of callbacks that run, on the cancelling
// thread, when it is set. cancel answers true when the record was already cancelled (and then
// does nothing else). A callback registered after the cancellation is never called, so a
// caller that registers should ask is_cancelled right after. Every callback runs even when an
// earlier one throws: each failure is logged, and the first one is rethrown to the canceller
// once all callbacks have run. Callbacks run under the record's (re-entrant) lock, so after
// unregister_callback returns a callback is not called again; a callback may unregister
// others of the same record, which then do not run.
//
// Most code registers through register_cancellation_callback (cancellation_registration.h)
// rather than with raw callback objects.
//
//   class my_work : public zel::tasklib::cancellation_base { ... };
//   work.cancel();            // false: this call cancelled it
//   work.is_cancelled();      // true
#pragma once
#include "framework/tasks/cancellation/versioned_ifc.h"

#include <exception>
#include <memory>

namespace zel::tasklib {

class cancellation_ifc;

class cancellation_callback {
public:
    virtual void on_cancelled(cancellation_ifc& cancelled) = 0;

protected:
    ~cancellation_callback() = default;
};

class cancellation_ifc : public versioned_ifc {
public:
    // {69BEFB91-6FC2-4BF3-B2BF-A1F03227BED9}
    static constexpr GUID id = {0x69BEFB91, 0x6FC2, 0x4BF3, {0xB2, 0xBF, 0xA1, 0xF0, 0x32, 0x27, 0xBE, 0xD9}};

    // True when it was cancelled already; otherwise cancels, runs the callbacks and answers false.
    virtual bool cancel() = 0;
    virtual bool is_cancelled() const noexcept = 0;
    // Appends the callback (the same one may be registered more than once).
    virtual void register_callback(cancellation_callback* callback) = 0;
    // Removes its first registration; an unknown callback is ignored.
    virtual void unregister_callback(cancellation_callback* callback) noexcept = 0;
};

class cancellation_base : public cancellation_ifc {
public:
    cancellation_base();
    ~cancellation_base() override;
    cancellation_base(const cancellation_base&) = delete;
    cancellation_base& operator=(const cancellation_base&) = delete;

    versioned_ifc* query(const GUID& asked) noexcept override;
    bool cancel() override;
    bool is_cancelled() const noexcept override;
    void register_callback(cancellation_callback* callback) override;
    void unregister_callback(cancellation_callback* callback) noexcept override;

protected:
    // The record's part of a cancel, for overrides that do more before they let a callback's
    // failure go: sets the flag and runs every callback; the first failure of a callback is
    // left in first_failure. True when it was cancelled already.
    bool cancel_record(std::exception_ptr& first_failure) noexcept;

private:
    struct record;
    std::unique_ptr<record> record_;
};

} // namespace zel::tasklib
