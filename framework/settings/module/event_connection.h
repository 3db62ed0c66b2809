// event_connection.h: zel::mi::IEventConnection, the owning handle of one subscription to a
// module's signal, and zel::mi::EventConnection, its implementation over a boost::signals2
// connection.
//
// Deleting the handle (or calling Disconnect) ends the subscription; a slot whose subscription
// ended is not called again, also by a raise already under way. The handle holds the connection
// weakly: when the signal has gone first, ending the subscription does nothing. The 32-bit value
// is the subscriber's and is kept uninterpreted.
//
//   std::unique_ptr<zel::mi::IEventConnection> subscription = module->SubscribeAll(0, callback);
//   subscription.reset();   // the callback is no longer connected
#pragma once
#include "framework/core/modules/module_bases.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>

namespace zel::mi {

class IEventConnection : public virtual IExportable {
public:
    virtual void Disconnect() = 0;
};

class EventConnection final : public Exportable<IEventConnection> {
public:
    EventConnection(std::uint32_t value, boost::signals2::connection connection)
        : connection_(std::move(connection)), value_(value) {}
    ~EventConnection() override { Disconnect(); }

    void Disconnect() override { connection_.disconnect(); }
    std::uint32_t value() const noexcept { return value_; }

private:
    boost::signals2::connection connection_;
    std::uint32_t value_;
};

} // namespace zel::mi
