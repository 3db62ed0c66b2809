// reg_holder.h: zel::reg_holder<void>, a registry of void() callbacks, and the tokens that
// withdraw a registration.
//
// The token holds the only strong reference to its entry; the registry keeps weak ones, so a
// released token ends the registration without asking the registry. call_all runs every live
// callback under the registry's recursive call mutex, and withdrawing takes that mutex too:
// once unregister returns (on any thread) the callback is not running and never runs again. A
// callback may add or withdraw registrations on its own thread. The call mutex is shared with
// the tokens, so a token may outlive its registry. Callbacks must not be empty and should not
// throw: an exception leaves call_all at once.
//
//   zel::reg_holder<void> holder;
//   zel::registration_token token = holder.add([&] { SetEvent(stop_event); });
//   holder.call_all();     // sets the event
//   token.unregister();    // never again
#pragma once
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace zel {

// A registration that can be withdrawn; releasing the last reference withdraws it too.
class registrator_intf {
public:
    virtual ~registrator_intf() = default;
    // Withdraws the registration (waiting for a running call of it); returns false.
    virtual bool unregister() = 0;
};

template <class Signature>
class reg_holder;

template <>
class reg_holder<void> {
public:
    struct registration_entry {
        std::function<void()> callback;
    };

    reg_holder() = default;
    reg_holder(const reg_holder&) = delete;
    reg_holder& operator=(const reg_holder&) = delete;

    class registration_token add(std::function<void()> callback);
    // Calls every callback whose token is still held, in the order of registration.
    void call_all();

private:
    std::mutex list_mutex_;
    std::list<std::weak_ptr<registration_entry>> entries_;
    const std::shared_ptr<std::recursive_mutex> call_mutex_ = std::make_shared<std::recursive_mutex>();
};

class registration_token : public registrator_intf {
public:
    registration_token() = default;
    registration_token(std::shared_ptr<reg_holder<void>::registration_entry> entry,
                       std::shared_ptr<std::recursive_mutex> call_mutex) noexcept;
    registration_token(registration_token&& other) noexcept;
    registration_token& operator=(registration_token&& other) noexcept;
    ~registration_token() override;

    bool unregister() override;

private:
    std::shared_ptr<reg_holder<void>::registration_entry> entry_;
    std::shared_ptr<std::recursive_mutex> call_mutex_; // empty once withdrawn
};

} // namespace zel
