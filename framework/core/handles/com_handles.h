// com_handles.h: owners of COM references, COM strings and a thread's COM initialisation.
//
// com_ptr releases its interface; bstr_ptr frees its string with SysFreeString. com_apartment
// initialises COM on the calling thread and undoes it when it goes, but only when its own call
// succeeded: a thread already in another apartment (RPC_E_CHANGED_MODE) goes on without it.
//
//   zel::win::com_apartment apartment(COINIT_MULTITHREADED);
//   if (!apartment.usable()) return apartment.result();
//   INetworkListManager* raw = nullptr;
//   const HRESULT hr = CoCreateInstance(..., reinterpret_cast<void**>(&raw));
//   zel::win::com_ptr<INetworkListManager> manager(raw);
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <windows.h>
#include <oleauto.h>

namespace zel::win {

template <class Interface>
struct com_release_traits {
    using handle_type = Interface*;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type pointer) noexcept { pointer->Release(); }
};

template <class Interface>
using com_ptr = basic_unique_handle<com_release_traits<Interface>>;

struct bstr_free_traits {
    using handle_type = BSTR;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type text) noexcept { SysFreeString(text); }
};

using bstr_ptr = basic_unique_handle<bstr_free_traits>;

class com_apartment {
public:
    explicit com_apartment(DWORD model) noexcept : result_(CoInitializeEx(nullptr, model)) {}
    ~com_apartment() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;

    HRESULT result() const noexcept { return result_; }
    // COM can be used on this thread: initialised here, or already in another apartment.
    bool usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

} // namespace zel::win
