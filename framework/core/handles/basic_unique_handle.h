// basic_unique_handle.h: the one owner of a system handle that must be closed on every way out.
//
// The traits name the handle type, the value that means "no handle" and the call that closes
// it; a traits type may add is_valid() where more than one value means "no handle" (kernel
// handles: null and INVALID_HANDLE_VALUE). An invalid value given to the owner is stored as
// the empty value, so get() of an empty owner always returns Traits::empty(). Not copyable;
// empty again after reset or after being moved from.
//
//   struct service_traits {
//       using handle_type = SC_HANDLE;
//       static handle_type empty() noexcept { return nullptr; }
//       static void close(handle_type handle) noexcept { CloseServiceHandle(handle); }
//   };
//   zel::win::basic_unique_handle<service_traits> manager(OpenSCManagerW(...));
//   if (!manager) throw zel::exceptions::error(GetLastError(), "...");
#pragma once
#include <utility>

namespace zel::win {

template <class Traits>
class basic_unique_handle {
public:
    using handle_type = typename Traits::handle_type;

    basic_unique_handle() noexcept = default;
    explicit basic_unique_handle(handle_type handle) noexcept : handle_(stored(handle)) {}
    ~basic_unique_handle() { reset(); }
    basic_unique_handle(basic_unique_handle&& other) noexcept : handle_(other.release()) {}
    basic_unique_handle& operator=(basic_unique_handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    basic_unique_handle(const basic_unique_handle&) = delete;
    basic_unique_handle& operator=(const basic_unique_handle&) = delete;

    handle_type get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return is_valid(handle_); }

    // Closes the held handle (if any) and takes the given one.
    void reset(handle_type handle = Traits::empty()) noexcept {
        const handle_type old = std::exchange(handle_, stored(handle));
        if (is_valid(old)) {
            Traits::close(old);
        }
    }

    // Gives the handle up without closing it; the owner becomes empty.
    handle_type release() noexcept { return std::exchange(handle_, Traits::empty()); }

private:
    static bool is_valid(handle_type handle) noexcept {
        if constexpr (requires { Traits::is_valid(handle); }) {
            return Traits::is_valid(handle);
        } else {
            return handle != Traits::empty();
        }
    }
    static handle_type stored(handle_type handle) noexcept { return is_valid(handle) ? handle : Traits::empty(); }

    handle_type handle_ = Traits::empty();
};

} // namespace zel::win
