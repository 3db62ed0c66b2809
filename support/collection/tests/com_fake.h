// com_fake.h: reference counting and QueryInterface for the tests' COM objects over one
// interface, which answer only for that interface and IUnknown. An object starts with one
// reference, its maker's, and deletes itself with its last.
//
//   class fake_enumerator final : public zel::test_support::com_fake<IEnumWbemClassObject> { ... };
//   IEnumWbemClassObject* made = new fake_enumerator;  // one reference, the caller's
#pragma once
#include <atomic>
#include <functional>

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

// The interface iid of an object just made, its maker's reference given up: what a class factory
// or DllGetClassObject hands out.
template <class Made>
HRESULT hand_out_made(Made* made, REFIID iid, void** object) {
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

// The class factory of a stand-in library: each instance comes from make (a new object, one
// reference, the maker's).
template <class Interface>
class fake_class_factory final : public com_fake<IClassFactory> {
public:
    explicit fake_class_factory(std::function<Interface*()> make) : make_(std::move(make)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        return outer != nullptr ? CLASS_E_NOAGGREGATION : hand_out_made(make_(), iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::function<Interface*()> make_;
};

// What a stand-in's DllGetClassObject hands out for its one class.
template <class Interface>
HRESULT hand_out_factory(std::function<Interface*()> make, REFIID iid, void** object) {
    return hand_out_made(new fake_class_factory<Interface>(std::move(make)), iid, object);
}

} // namespace zel::test_support
