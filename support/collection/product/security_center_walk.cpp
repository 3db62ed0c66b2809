// security_center_walk.cpp: see security_center_walk.h.
#include "support/collection/product/security_center_walk.h"

#include "framework/core/handles/com_handles.h"

#include <algorithm>

#include <oleauto.h>

namespace zel::support {

using Microsoft::WRL::ComPtr;

namespace {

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

ComPtr<IWbemServices> connect_security_center(const wchar_t* wmi_namespace) {
    ComPtr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IWbemLocator, reinterpret_cast<void**>(locator.GetAddressOf())))) {
        return nullptr;
    }
    const win::bstr_ptr name(SysAllocString(wmi_namespace));
    ComPtr<IWbemServices> services;
    if (!name || FAILED(locator->ConnectServer(name.get(), nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                                               nullptr, nullptr, services.GetAddressOf()))) {
        return nullptr;
    }
    return services;
}

bool for_each_security_center(const wmi_connector& connect, const std::function<bool(IWbemServices*)>& ask) {
    const win::com_apartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return true;
    }
    for (const wchar_t* wmi_namespace : security_center_namespaces) {
        const ComPtr<IWbemServices> services = connect(wmi_namespace);
        if (services && !ask(services.Get())) {
            return false;
        }
    }
    return true;
}

bool for_each_wmi_instance(IWbemServices* services, const wchar_t* class_name,
                           const std::function<void(IWbemClassObject*)>& visit, std::chrono::milliseconds next_wait) {
    const win::bstr_ptr name(SysAllocString(class_name));
    ComPtr<IEnumWbemClassObject> instances;
    if (!name || FAILED(services->CreateInstanceEnum(name.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                                     nullptr, instances.GetAddressOf()))) {
        return true;
    }
    for (;;) {
        ComPtr<IWbemClassObject> instance;
        ULONG returned = 0;
        const HRESULT fetched =
            instances->Next(static_cast<long>(next_wait.count()), 1, instance.GetAddressOf(), &returned);
        if (fetched == WBEM_S_TIMEDOUT) {
            return false;
        }
        if (fetched != WBEM_S_NO_ERROR || returned != 1 || !instance) {
            return true;
        }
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
    return std::wstring(text, std::min<std::size_t>(SysStringLen(text), limit));
}

} // namespace zel::support
