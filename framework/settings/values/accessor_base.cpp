// accessor_base.cpp: the change event and callback every storage shares (see accessor_base.h).
#include "framework/settings/values/accessor_base.h"

#include <utility>

namespace zel::settings_accessor {

std::optional<settings_lite::Value> AccessorBase::readCurrent(const std::wstring& object, const std::wstring& key) {
    return read(object, key);
}

void AccessorBase::setChangeEvent(HANDLE event) {
    const sync::critical_section_lock guard(lock_);
    change_event_ = event;
}

void AccessorBase::setChangeCallback(ChangeCallback callback) {
    ChangeCallback previous;
    {
        const sync::critical_section_lock guard(lock_);
        previous = std::exchange(change_callback_, std::move(callback));
    }
    // The previous callable is destroyed outside the lock: it may hold what reports here.
}

HANDLE AccessorBase::change_event() const {
    const sync::critical_section_lock guard(lock_);
    return change_event_;
}

ChangeCallback AccessorBase::change_callback() const {
    const sync::critical_section_lock guard(lock_);
    return change_callback_;
}

void AccessorBase::report(const std::vector<ChangeRecord>& records) const {
    if (records.empty()) {
        return;
    }
    const ChangeCallback callback = change_callback();
    if (!callback) {
        return;
    }
    for (const ChangeRecord& record : records) {
        callback(record.type, record.object, record.key, record.value);
    }
}

} // namespace zel::settings_accessor
