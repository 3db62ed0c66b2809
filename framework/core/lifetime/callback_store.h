// callback_store.h: cookies of registered callbacks and the holders that carry them across
// module boundaries.
//
// A store hands out a callback_cookie per registered callback; releasing the cookie (reset,
// or its destruction) removes the callback from the store while the store still exists. A
// callback_cookie_holder owns one cookie behind an abstract interface, so that the module that
// registered the callback can release it without knowing the store's type: the holder's
// release deletes it (in the store's module) and so unregisters the callback.
//
//   zel::storage::callback_cookie cookie = store->add(callable, module_address, priority);
//   auto* holder = new zel::storage::callback_cookie_holder(std::move(cookie));
//   holder->release();   // unregisters
#pragma once
#include <cstdint>
#include <memory>

namespace zel::storage {

class callback_cookie;

// A store of callbacks, as far as a cookie needs to know it.
class callback_store {
public:
    // Removes the cookie's callback and clears the cookie; an unknown id is ignored.
    virtual void remove(callback_cookie& cookie) noexcept = 0;

protected:
    ~callback_store() = default;
};

class callback_cookie {
public:
    callback_cookie() noexcept = default;
    callback_cookie(int32_t id, std::weak_ptr<callback_store> store) noexcept : id_(id), store_(std::move(store)) {}
    ~callback_cookie() { reset(); }
    callback_cookie(callback_cookie&& other) noexcept;
    callback_cookie& operator=(callback_cookie&& other) noexcept;
    callback_cookie(const callback_cookie&) = delete;
    callback_cookie& operator=(const callback_cookie&) = delete;

    // 0 for an empty cookie.
    int32_t id() const noexcept { return id_; }

    // Removes the callback from its store (when the store still exists) and empties the cookie.
    void reset() noexcept;

    // Empties the cookie without touching the store (the store's remove does this).
    void clear() noexcept;

private:
    int32_t id_ = 0;
    std::weak_ptr<callback_store> store_;
};

// What the on-exit registration connector hands to the registering module.
class callback_cookie_holder_ifc {
public:
    virtual ~callback_cookie_holder_ifc() = default;
    // Deletes the holder, which unregisters its callback.
    virtual void release() noexcept = 0;
    virtual int32_t id() const noexcept = 0;
};

class callback_cookie_holder final : public callback_cookie_holder_ifc {
public:
    explicit callback_cookie_holder(callback_cookie cookie) noexcept : cookie_(std::move(cookie)) {}

    void release() noexcept override { delete this; }
    int32_t id() const noexcept override { return cookie_.id(); }

private:
    callback_cookie cookie_;
};

} // namespace zel::storage
