// security_center.cpp: the Security Center products (see security_center.h).
#include "support/collection/product/security_center.h"

#include "support/collection/script/script_environment.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/text/nocase.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include <windows.h>

namespace zel::support {

using Microsoft::WRL::ComPtr;

namespace {

constexpr size_t product_text_limit = 100;

struct product_kind {
    const wchar_t* prefix;
    const wchar_t* class_name;
};
constexpr product_kind product_kinds[] = {
    {L"AV", L"AntiVirusProduct"},
    {L"AS", L"AntiSpywareProduct"},
    {L"FW", L"FirewallProduct"},
};
constexpr const wchar_t* security_namespaces[] = {L"\\\\.\\root\\SecurityCenter", L"\\\\.\\root\\SecurityCenter2"};

// Products that are not "other" products.
constexpr const wchar_t* skipped_products[] = {L"Velmora", L"Windows Defender"};

class bstr_text {
public:
    explicit bstr_text(const wchar_t* text) : text_(SysAllocString(text)) {}
    ~bstr_text() { SysFreeString(text_); }
    bstr_text(const bstr_text&) = delete;
    bstr_text& operator=(const bstr_text&) = delete;
    BSTR get() const noexcept { return text_; }

private:
    BSTR text_;
};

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

// A string property, cut to the report's limit; empty for any other type or a failed read.
std::wstring text_property(IWbemClassObject* object, const wchar_t* name) {
    variant_value value;
    if (FAILED(object->Get(name, 0, value.get(), nullptr, nullptr)) || V_VT(value.get()) != VT_BSTR ||
        V_BSTR(value.get()) == nullptr) {
        return {};
    }
    const BSTR text = V_BSTR(value.get());
    return std::wstring(text, std::min<size_t>(SysStringLen(text), product_text_limit));
}

bool is_skipped_product(const std::wstring& name) {
    if (name.empty()) {
        return true;
    }
    for (const wchar_t* word : skipped_products) {
        const int length = static_cast<int>(std::wcslen(word));
        if (nocase::compare(name.c_str(), word, -1, length, length) == 0) {
            return true;
        }
    }
    return false;
}

std::wstring version_string(const std::vector<uint8_t>& block, WORD language, WORD code_page, const wchar_t* name) {
    const std::wstring query = format_wide(L"\\StringFileInfo\\%04x%04x\\%s", language, code_page, name);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return {};
    }
    return std::wstring(value, wcsnlen(value, length));
}

// Fills what is still empty from the version resource of the product's signed program.
void fill_from_program(const std::wstring& program, std::wstring& version, std::wstring& company) {
    const std::wstring path = support_fwk::expandEnvironmentStrings(program);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return;
    }
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return;
    }
    struct translation {
        WORD language;
        WORD code_page;
    };
    const translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(const_cast<translation**>(&translations)), &length)) {
        return;
    }
    for (UINT i = 0; i < length / sizeof(translation) && (version.empty() || company.empty()); ++i) {
        if (version.empty()) {
            version = version_string(block, translations[i].language, translations[i].code_page, L"ProductVersion");
        }
        if (company.empty()) {
            company = version_string(block, translations[i].language, translations[i].code_page, L"CompanyName");
        }
    }
}

ComPtr<IWbemServices> connect_with_locator(const wchar_t* wmi_namespace) {
    ComPtr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IWbemLocator, reinterpret_cast<void**>(locator.GetAddressOf())))) {
        return nullptr;
    }
    const bstr_text name(wmi_namespace);
    ComPtr<IWbemServices> services;
    if (FAILED(locator->ConnectServer(name.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      services.GetAddressOf()))) {
        return nullptr;
    }
    return services;
}

void write_counts(const stats_report& report, const uint32_t (&counts)[3]) {
    for (size_t i = 0; i < 3; ++i) {
        report.set_number(L"Main", product_kinds[i].prefix, counts[i]);
    }
}

} // namespace

void write_security_product_class(IWbemServices* services, const wchar_t* prefix, const wchar_t* class_name,
                                  uint32_t& counter, const stats_report& report) {
    const bstr_text name(class_name);
    ComPtr<IEnumWbemClassObject> products;
    if (FAILED(services->CreateInstanceEnum(name.get(), WBEM_FLAG_FORWARD_ONLY, nullptr, products.GetAddressOf()))) {
        return;
    }
    for (;;) {
        ComPtr<IWbemClassObject> product;
        ULONG returned = 0;
        if (products->Next(0, 1, product.GetAddressOf(), &returned) != WBEM_S_NO_ERROR || returned != 1) {
            return;
        }
        const std::wstring display_name = text_property(product.Get(), L"displayName");
        if (is_skipped_product(display_name)) {
            continue;
        }
        std::wstring version = text_property(product.Get(), L"versionNumber");
        std::wstring company = text_property(product.Get(), L"companyName");
        if (version.empty() || company.empty()) {
            fill_from_program(text_property(product.Get(), L"pathToSignedProductExe"), version, company);
        }
        ++counter;
        const std::wstring section = format_wide(L"%s-%u", prefix, counter);
        report.set(section.c_str(), L"Product", display_name);
        report.set(section.c_str(), L"Version", version);
        report.set(section.c_str(), L"Company", company);
    }
}

void write_security_center(const stats_report& report, const wmi_connector& connect) {
    uint32_t counts[3] = {};
    for (const wchar_t* wmi_namespace : security_namespaces) {
        const ComPtr<IWbemServices> services = connect(wmi_namespace);
        if (!services) {
            continue;
        }
        for (size_t i = 0; i < 3; ++i) {
            write_security_product_class(services.Get(), product_kinds[i].prefix, product_kinds[i].class_name,
                                         counts[i], report);
        }
    }
    write_counts(report, counts);
}

void write_security_products(const stats_report& report) {
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(entered) && entered != RPC_E_CHANGED_MODE) {
        write_counts(report, {0, 0, 0});
        return;
    }
    write_security_center(report, &connect_with_locator);
    if (SUCCEEDED(entered)) {
        CoUninitialize();
    }
}

} // namespace zel::support
