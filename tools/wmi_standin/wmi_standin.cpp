// wmi_standin.cpp: a WMI locator whose connection, or whose namespaces' enumerations, hang for
// real, as on a Windows whose WMI repository is being rebuilt.
//
// CASELOOM_WMI_STANDIN chooses what every connection does:
//   hang-connect        ConnectServer never returns;
//   late-connect:N      ConnectServer returns after N seconds with a namespace that lists the
//                       anti-virus product "Norvex Shield" (an answer that comes too late);
//   hang-enumeration    connects; each enumeration hangs for two minutes, then lists that product;
//   product             connects, and lists that product at once;
//   anything else       fails as Wine's own locator does (WBEM_E_INVALID_NAMESPACE).
// CASELOOM_WMI_STANDIN_LOG names a file to which each connection appends
// "ConnectServer <namespace> flags=0x<flags>".
#include "support/collection/tests/com_fake.h"
#include "support/collection/tests/product/fake_wbem.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <objbase.h>
#include <wbemidl.h>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[512] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 512);
    return length > 0 && length < 512 ? std::wstring(value, length) : std::wstring();
}

void log_connection(const BSTR space, long flags) {
    const std::wstring path = variable(L"CASELOOM_WMI_STANDIN_LOG");
    if (path.empty()) {
        return;
    }
    if (FILE* file = _wfopen(path.c_str(), L"a")) {
        std::fprintf(file, "ConnectServer %ls flags=0x%lx\n", space != nullptr ? space : L"", flags);
        std::fclose(file);
    }
}

Microsoft::WRL::ComPtr<IWbemServices> namespace_with_product(fake_wbem::misbehaviour how) {
    auto behaviour = std::make_shared<fake_wbem::behaviour>();
    behaviour->kind = how;
    return fake_wbem::make_services(
        {{L"AntiVirusProduct", {fake_wbem::instance{{L"displayName", L"Norvex Shield"}}}}}, behaviour);
}

class locator final : public zel::test_support::com_fake<IWbemLocator> {
public:
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR space, const BSTR, const BSTR, const BSTR, long flags, const BSTR,
                                            IWbemContext*, IWbemServices** services) override {
        *services = nullptr;
        log_connection(space, flags);
        const std::wstring mode = variable(L"CASELOOM_WMI_STANDIN");
        if (mode == L"hang-connect") {
            Sleep(INFINITE);
        }
        fake_wbem::misbehaviour how = fake_wbem::misbehaviour::none;
        if (mode.rfind(L"late-connect:", 0) == 0) {
            Sleep(static_cast<DWORD>(std::wcstoul(mode.c_str() + 13, nullptr, 10)) * 1000);
        } else if (mode == L"hang-enumeration") {
            how = fake_wbem::misbehaviour::hang_enumeration;
        } else if (mode != L"product") {
            return WBEM_E_INVALID_NAMESPACE;
        }
        *services = namespace_with_product(how).Detach();
        return WBEM_S_NO_ERROR;
    }
};

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    *object = nullptr;
    if (clsid != CLSID_WbemLocator) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return zel::test_support::hand_out_factory<IWbemLocator>([] { return new locator; }, iid, object);
}

// A call may hang in the DLL for good: it stays loaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
