// fake_wbem.cpp: the in-memory WMI namespace (see fake_wbem.h).
#include "support/collection/tests/product/fake_wbem.h"

#include "support/collection/tests/com_fake.h"

#include <algorithm>
#include <optional>

namespace fake_wbem {

namespace {

// A failure code, so code that starts to call one of these methods sees the call fail, not a
// success whose out parameters the stub never filled.
constexpr HRESULT unsupported = WBEM_E_NOT_SUPPORTED;

// A call that hangs until the test releases it, long after the walk left it.
void hang(behaviour& how) {
    // Set before the wait, as a test learns from it that the call is now blocked; reaches_hang
    // looks at this event.
    how.hanging.set();
    // The wait is bounded at two minutes and its result is ignored, so a test that never releases
    // the call delays the thread but does not hold it for good.
    how.release.wait(120000);
    // Set while the call is still on its way out: the caller goes on after this with its usual
    // lookup or fetch, so the event does not mean that the interface method itself is done.
    how.returned.set();
}

// One instance's properties, held as its own copy, so the object stays valid after the enumerator
// that made it has gone.
class fake_object final : public zel::test_support::com_fake<IWbemClassObject> {
public:
    explicit fake_object(instance properties) : properties_(std::move(properties)) {}

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) override {
        // Names match exactly, case included, although WMI itself ignores case: with "displayName"
        // in the table, asking for "displayname" gives WBEM_E_NOT_FOUND. The name must not be
        // null, as it becomes a std::wstring key.
        const auto found = properties_.find(name);
        if (found == properties_.end()) {
            // The caller's VARIANT is left untouched here, so it holds only what the caller put in
            // it before the call.
            return WBEM_E_NOT_FOUND;
        }
        // Initialises without clearing: whatever the VARIANT owned before is overwritten, not
        // freed, so callers pass an empty one.
        VariantInit(value);
        if (const auto* text = std::get_if<std::wstring>(&found->second)) {
            V_VT(value) = VT_BSTR;
            // The length is passed so that text with embedded nulls comes through whole. The BSTR
            // belongs to the caller, who frees it with VariantClear.
            V_BSTR(value) = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
        } else {
            V_VT(value) = VT_I4;
            // The variant has just these two alternatives, so what is not text is a long, which on
            // Windows has the 32 bits of VT_I4.
            V_I4(value) = std::get<long>(found->second);
        }
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return unsupported; }

private:
    instance properties_;
};

// A forward-only pass over its own copy of one class's instances. Each enumerator starts at the
// first instance, but the behaviour is shared, so the fetch count adds up over every enumerator
// made with it.
class fake_enumerator final : public zel::test_support::com_fake<IEnumWbemClassObject> {
public:
    fake_enumerator(std::vector<instance> instances, std::shared_ptr<behaviour> how)
        : instances_(std::move(instances)), how_(std::move(how)) {}

    HRESULT STDMETHODCALLTYPE Next(LONG wait, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        *returned = 0;
        // Recorded before any outcome is chosen, so fetches that hang, time out or are refused
        // count as well. Only the latest wait is kept.
        how_->next_wait = wait;
        ++how_->fetches;
        // Objects are handed out singly; a larger batch is refused, not partly filled.
        if (count != 1) {
            return WBEM_E_INVALID_PARAMETER;
        }
        if (how_->kind == misbehaviour::next_times_out || how_->kind == misbehaviour::next_times_out_at_once) {
            // The wait must be a finite number of milliseconds: WBEM_INFINITE, cast to DWORD,
            // would be a Sleep without end. The position does not move, so each later fetch times
            // out in the same way.
            Sleep(how_->kind == misbehaviour::next_times_out ? static_cast<DWORD>(wait) : 0);
            return WBEM_S_TIMEDOUT;
        }
        if (how_->kind == misbehaviour::hang_next) {
            // Once released, the fetch carries on below and can still deliver its object, which is
            // how a late answer reaches a caller that has given up.
            hang(*how_);
        }
        // Comes before the check for the end so that the end can be slow too. On a timeout next_
        // is unchanged, and the next fetch asks for the same object.
        if (!comes_within(std::chrono::milliseconds(wait))) {
            return WBEM_S_TIMEDOUT;
        }
        // Reaching the end is a success code with nothing returned, and further fetches repeat it.
        // A class with no instances gives it at once.
        if (next_ == instances_.size()) {
            return WBEM_S_FALSE;
        }
        // The new object's first reference passes to the caller, who must release it. The position
        // advances only here, when an object is really delivered.
        objects[0] = new fake_object(instances_[next_++]);
        *returned = 1;
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE Reset() override { return unsupported; }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return unsupported; }

private:
    // Waits until the coming object (or the end) is there, at most wait; false when it is not.
    bool comes_within(std::chrono::milliseconds wait) {
        // With two instances and next_ at 2 only the end is left, and that takes time only if
        // end_is_slow is set.
        const bool slow = next_ < instances_.size() || how_->end_is_slow;
        if (!slow || how_->object_delay.count() == 0) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        // The delay runs from the first request and goes on across fetches that time out. With a
        // delay of 250 ms and waits of 100 ms, made back to back, the first fetch has 250 left and
        // times out, the second about 150 and times out, the third about 50 and succeeds.
        if (!coming_since_) {
            coming_since_ = now;
        }
        // Rounded up, so that a remaining fraction of a millisecond counts as 1 and is not cut to
        // 0, which would bring the object early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*coming_since_ + how_->object_delay - now);
        if (left > wait) {
            Sleep(static_cast<DWORD>(wait.count()));
            return false;
        }
        // What is left is negative when the caller comes back after the object was due, for
        // example -20; without the floor of 0 the cast to DWORD would turn that into a sleep of
        // weeks.
        Sleep(static_cast<DWORD>(std::max<long long>(left.count(), 0)));
        // Cleared so that the next object's delay starts at its own first request; a start time
        // left over would make it due too soon.
        coming_since_.reset();
        return true;
    }

    std::vector<instance> instances_;
    // Index of the next instance to deliver, never above instances_.size(), which marks the end.
    size_t next_ = 0;
    // When the coming object was first asked for; empty while no delay is running.
    std::optional<std::chrono::steady_clock::time_point> coming_since_;
    // Shared ownership keeps the events alive for a call that is still hanging after the test has
    // dropped its own pointer.
    std::shared_ptr<behaviour> how_;
};

class fake_services final : public zel::test_support::com_fake<IWbemServices> {
public:
    fake_services(class_table classes, std::shared_ptr<behaviour> how)
        : classes_(std::move(classes)), how_(std::move(how)) {}

    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR class_name, LONG flags, IWbemContext*,
                                                 IEnumWbemClassObject** enumerator) override {
        // Stored before the possible hang and the class lookup, so a test can read the flags even
        // if the enumeration never starts.
        how_->enumeration_flags = flags;
        if (how_->kind == misbehaviour::hang_enumeration) {
            // After the release the lookup below runs as usual, so the late call still gets its
            // enumerator or its error.
            hang(*how_);
        }
        const auto found = classes_.find(class_name);
        // A class missing from the table fails here, whereas one listed with no instances succeeds
        // and gives an enumerator that is at its end. As with properties, names are matched with
        // case.
        if (found == classes_.end()) {
            *enumerator = nullptr;
            return WBEM_E_INVALID_CLASS;
        }
        *enumerator = new fake_enumerator(found->second, how_);
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return unsupported; }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                        IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                         IWbemObjectSink*) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                         IWbemClassObject**, IWbemCallResult**) override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                              IWbemObjectSink*) override {
        return unsupported;
    }

private:
    class_table classes_;
    std::shared_ptr<behaviour> how_;
};

} // namespace

Microsoft::WRL::ComPtr<IWbemServices> make_services(class_table classes, std::shared_ptr<behaviour> how) {
    // Empty at this point, so writing straight into its pointer below loses no earlier reference.
    Microsoft::WRL::ComPtr<IWbemServices> services;
    // MinGW's Attach adds a reference: the new object's own one is taken over as it stands.
    *services.GetAddressOf() = new fake_services(std::move(classes), std::move(how));
    return services;
}

zel::support::wmi_connector connect_to(class_table classes, std::shared_ptr<behaviour> how) {
    // The table is copied for each connection, so the connector can be called repeatedly and each
    // call gets a fresh namespace, whatever name is asked for; all of them share how. The lambda
    // copies how and does not move it, because how is also the second argument and the order in
    // which arguments are evaluated is not fixed.
    return watched(
        [classes = std::move(classes), how](const wchar_t*) {
            if (how->kind == misbehaviour::hang_connection) {
                // Blocks before any services exist; once released, the connection still succeeds.
                hang(*how);
            }
            return make_services(classes, how);
        },
        how);
}

zel::support::wmi_connector watched(zel::support::wmi_connector connect, std::shared_ptr<behaviour> how) {
    // Goes with the last copy of the connection.
    class watch {
    public:
        explicit watch(std::shared_ptr<behaviour> how) : how_(std::move(how)) {}
        // Runs once for each watched connection, when the last copy of the lambda below is
        // destroyed. A copy that the test keeps for itself counts too and holds the event back.
        ~watch() { how_->walk_ended.set(); }
        // A copied watch would set the event when the copy died, while the connection was still in
        // use.
        watch(const watch&) = delete;
        watch& operator=(const watch&) = delete;

    private:
        std::shared_ptr<behaviour> how_;
    };
    // The watch is held through a shared_ptr so that copies of the lambda share one watch. The
    // body never uses it: it is captured only for its lifetime.
    return [connect = std::move(connect), watching = std::make_shared<watch>(std::move(how))](
               const wchar_t* wmi_namespace) { return connect(wmi_namespace); };
}

bool reaches_hang(const behaviour& how) {
    // Ends on whichever comes first, so a walk that finished without hanging gives false without
    // using up the minute. The result of the wait is not needed, because the return reads the
    // event itself: if neither happened in time, the answer is false as well.
    zel::test_support::holds_within(60000, [&] { return how.hanging.is_set() || how.walk_ended.is_set(); });
    return how.hanging.is_set();
}

} // namespace fake_wbem
