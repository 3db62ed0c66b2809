// security_center_walk.cpp: see security_center_walk.h.
#include "support/collection/product/security_center_walk.h"

#include "support/collection/log/support_log.h"

#include "framework/core/handles/com_handles.h"

#include <algorithm>

#include <oleauto.h>

namespace zel::support {

using Microsoft::WRL::ComPtr;

namespace {

using std::chrono::milliseconds;

// Walks WMI classes under a time limit. Namespaces are connected one after the other and handed to
// a callback, which can fetch a class's instances one at a time and copy texts out of them. A
// shared clock is asked between the steps: running out of time gives false, while COM and WMI
// errors merely end the step they occur in and count as finished. The VARIANT owner frees what a
// property read stored, on every way out.
class variant_value {
public:
    variant_value() { VariantInit(&value_); }
    ~variant_value() { VariantClear(&value_); }
    variant_value(const variant_value&) = delete;
    variant_value& operator=(const variant_value&) = delete;
    VARIANT* get() noexcept { return &value_; }

private:
    VARIANT value_;
};

} // namespace

bool walk_clock::over() const noexcept {
    // Without an abandoned flag the deadline alone decides, and the moment of the deadline already
    // counts as over.
    return (abandoned_ != nullptr && abandoned_->load()) || std::chrono::steady_clock::now() >= deadline_;
}

milliseconds walk_clock::left() const noexcept {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - std::chrono::steady_clock::now());
    // A deadline in the past gives a negative difference, which is raised to 0. Fractions are
    // dropped, so 0 can also mean that less than a millisecond is left.
    return std::max(milliseconds(0), left);
}

ComPtr<IWbemServices> connect_security_center(const wchar_t* wmi_namespace) {
    ComPtr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IWbemLocator, reinterpret_cast<void**>(locator.GetAddressOf())))) {
        return nullptr;
    }
    const win::bstr_ptr name(SysAllocString(wmi_namespace));
    ComPtr<IWbemServices> services;
    // The flag makes WMI give up on a connection after a limited time instead of waiting without
    // end; the walk's clock is not asked during this call.
    if (!name || FAILED(locator->ConnectServer(name.get(), nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                                               nullptr, nullptr, services.GetAddressOf()))) {
        return nullptr;
    }
    return services;
}

bool walk_namespaces(const wmi_connector& connect, const walk_clock& clock,
                     const std::function<bool(IWbemServices*)>& walk_one) {
    // Declared before the connections so that it is destroyed after them: COM must still be
    // running when they are released.
    const win::com_apartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        // Without COM there is nothing to find, so the walk counts as complete and empty rather
        // than as out of time.
        return true;
    }
    for (const wchar_t* wmi_namespace : security_center_namespaces) {
        if (clock.over()) {
            return false;
        }
        const ComPtr<IWbemServices> services = connect(wmi_namespace);
        // A namespace that did not connect is passed over; only a callback that returns false ends
        // the walk.
        if (services && !walk_one(services.Get())) {
            return false;
        }
    }
    return true;
}

bool for_each_wmi_instance(IWbemServices* services, const wchar_t* class_name,
                           const std::function<void(IWbemClassObject*)>& visit, const walk_clock& clock,
                           milliseconds next_wait) {
    const win::bstr_ptr name(SysAllocString(class_name));
    ComPtr<IEnumWbemClassObject> instances;
    // WBEM_FLAG_RETURN_IMMEDIATELY moves the waiting from this call into Next, where it can be
    // limited.
    if (!name || FAILED(services->CreateInstanceEnum(name.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                                     nullptr, instances.GetAddressOf()))) {
        return true;
    }
    for (;;) {
        if (clock.over()) {
            return false;
        }
        // With 300 ms left and a next_wait of 1000 ms the wait is 300 ms. The lower limit of 1 ms
        // keeps the last wait from being 0, and std::clamp requires next_wait to be at least 1 ms
        // as well.
        const milliseconds wait = std::clamp(clock.left(), milliseconds(1), next_wait);
        const auto asked = std::chrono::steady_clock::now();
        ComPtr<IWbemClassObject> instance;
        ULONG returned = 0;
        const HRESULT fetched = instances->Next(static_cast<long>(wait.count()), 1, instance.GetAddressOf(), &returned);
        if (fetched == WBEM_S_TIMEDOUT) {
            // A provider that says so before its wait is over would be asked again at once, without
            // pause: it is asked at most once per wait.
            const auto early = std::chrono::ceil<milliseconds>(asked + wait - std::chrono::steady_clock::now());
            // If the wait was 500 ms and the answer came after 20 ms, the remaining 480 ms are
            // slept. Rounding up keeps a rest below 1 ms from turning into a busy loop.
            if (early.count() > 0) {
                Sleep(static_cast<DWORD>(early.count()));
            }
            continue;
        }
        // The normal end of the list and a failed fetch both end here, so true means that the
        // clock did not stop the loop, not that every instance was read.
        if (fetched != WBEM_S_NO_ERROR || returned != 1 || !instance) {
            return true;
        }
        // The instance is released at the end of this pass, so visit must copy what it wants to
        // keep.
        visit(instance.Get());
    }
}

std::optional<std::wstring> wmi_string_property(IWbemClassObject* object, const wchar_t* name, std::size_t limit) {
    variant_value value;
    if (FAILED(object->Get(name, 0, value.get(), nullptr, nullptr)) || V_VT(value.get()) != VT_BSTR ||
        V_BSTR(value.get()) == nullptr) {
        return std::nullopt;
    }
    const BSTR text = V_BSTR(value.get());
    // The length comes from the BSTR itself, so an embedded zero does not end the copy. The string
    // is copied before value is destroyed and frees the BSTR.
    return std::wstring(text, std::min<std::size_t>(SysStringLen(text), limit));
}

// Whole seconds are shown, so a bound of 2500 ms reads as 2 s.
void log_namespaces_left_out(milliseconds bound) {
    support_log("WMI's root\\SecurityCenter did not answer within %u s: the Security Center's products are those of "
                "root\\SecurityCenter2",
                static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
}

} // namespace zel::support
