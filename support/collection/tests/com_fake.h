// com_fake.h: reference counting and QueryInterface for the tests' COM objects over one
// interface, which answer only for that interface and IUnknown. An object starts with one
// reference, its maker's, and deletes itself with its last.
//
//   class fake_enumerator final : public zel::test_support::com_fake<IEnumWbemClassObject> { ... };
//   IEnumWbemClassObject* made = new fake_enumerator;  // one reference, the caller's
#pragma once
#include <atomic>

#include <windows.h>
#include <unknwn.h>

namespace zel::test_support {

template <class Interface>
class com_fake : public Interface {
public:
    virtual ~com_fake() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != __uuidof(Interface)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// The object's interface iid of a new object, its maker's reference given up: what a class
// factory or DllGetClassObject hands out.
template <class Made>
HRESULT hand_out(REFIID iid, void** object) {
    Made* made = new Made;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

} // namespace zel::test_support
