#include "app/ui/precheck/security_center.h"

#include "framework/core/handles/com_handles.h"
#include "framework/core/text/nocase.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace zel::app {

namespace {

struct variant_value {
    VARIANT value;
    variant_value() noexcept { VariantInit(&value); }
    ~variant_value() { VariantClear(&value); }
    variant_value(const variant_value&) = delete;
    variant_value& operator=(const variant_value&) = delete;
};

bool starts_with_nocase(const std::wstring& text, const wchar_t* prefix) {
    const std::size_t length = wcslen(prefix);
    return text.size() >= length && nocase::compare(std::wstring_view(text).substr(0, length), prefix) == 0;
}

// A connection or enumeration that fails simply finds nothing in that namespace.
void collect_products(const wchar_t* space, const win::bstr_ptr& class_name, std::wstring& names, bool& found) {
    IWbemLocator* raw_locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IWbemLocator, reinterpret_cast<void**>(&raw_locator)))) {
        return;
    }
    const win::com_ptr<IWbemLocator> locator(raw_locator);
    const win::bstr_ptr space_name(SysAllocString(space));
    IWbemServices* raw_services = nullptr;
    if (FAILED(locator.get()->ConnectServer(space_name.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                            &raw_services))) {
        return;
    }
    const win::com_ptr<IWbemServices> services(raw_services);
    IEnumWbemClassObject* raw_products = nullptr;
    if (FAILED(services.get()->CreateInstanceEnum(class_name.get(), WBEM_FLAG_FORWARD_ONLY, nullptr, &raw_products))) {
        return;
    }
    const win::com_ptr<IEnumWbemClassObject> products(raw_products);
    for (;;) {
        IWbemClassObject* raw_product = nullptr;
        ULONG returned = 0;
        if (products.get()->Next(0, 1, &raw_product, &returned) != WBEM_S_NO_ERROR || returned == 0) {
            return;
        }
        const win::com_ptr<IWbemClassObject> product(raw_product);
        variant_value name;
        if (SUCCEEDED(product.get()->Get(L"displayName", 0, &name.value, nullptr, nullptr)) &&
            name.value.vt == VT_BSTR && name.value.bstrVal != nullptr) {
            const std::wstring display_name(name.value.bstrVal, SysStringLen(name.value.bstrVal));
            if (is_foreign_antivirus(display_name)) {
                names += display_name + L",";
                found = true;
            }
        }
    }
}

} // namespace

bool is_foreign_antivirus(const std::wstring& display_name) {
    if (starts_with_nocase(display_name, L"velmora") || starts_with_nocase(display_name, L"ostrel")) {
        return false;
    }
    return !(display_name.size() == 16 && starts_with_nocase(display_name, L"Windows Defender"));
}

bool query_security_center_products(std::wstring& names) {
    const win::bstr_ptr class_name(SysAllocString(L"AntiVirusProduct"));
    const win::com_apartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable() || !class_name) {
        return false;
    }
    bool found = false;
    for (const wchar_t* space : {L"\\\\.\\root\\SecurityCenter", L"\\\\.\\root\\SecurityCenter2"}) {
        collect_products(space, class_name, names, found);
    }
    return found;
}

} // namespace zel::app
