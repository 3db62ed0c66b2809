// accessor_base.h: the storage interface behind every settings scheme, and its change reports.
//
// A storage maps (object, key) to a value; objects nest with '/'. Whether names ignore case is
// each storage's own rule (ini: ignores case; memory: exact). A storage collects a ChangeRecord
// per changed key while it holds its locks and calls its change callback for each afterwards,
// on the thread of the operation that found the change.
//
//   storage->setChangeCallback([](ChangeType type, const std::wstring& object, const std::wstring& key,
//                                 const zel::settings_lite::Value& value) { ... });
//   storage->write(L"Common", L"Language", zel::settings_lite::Value(L"1033"));
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/values/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::settings_accessor {

enum class ChangeType : std::int32_t { Added = 0, Changed = 1, Removed = 2 };

struct ChangeRecord {
    ChangeType type;
    std::wstring object;
    std::wstring key;
    settings_lite::Value value;  // the new value; empty for Removed
};

using ChangeCallback =
    std::function<void(ChangeType, const std::wstring& object, const std::wstring& key, const settings_lite::Value&)>;

class AccessorBase {
public:
    AccessorBase() = default;
    AccessorBase(const AccessorBase&) = delete;
    AccessorBase& operator=(const AccessorBase&) = delete;
    virtual ~AccessorBase() = default;

    // Absent when the object or the key does not exist.
    virtual std::optional<settings_lite::Value> read(const std::wstring& object, const std::wstring& key) = 0;
    // The value as the backing store holds it at this moment, for decisions that skip a write:
    // a storage that serves a copy reads its store again first. Absent also when the store
    // cannot be read. Plain read for storages without a backing store.
    virtual std::optional<settings_lite::Value> readCurrent(const std::wstring& object, const std::wstring& key);
    // Creates the object when missing; failures throw framework errors.
    virtual void write(const std::wstring& object, const std::wstring& key, const settings_lite::Value& value) = 0;
    // Removes the object with its keys and nested objects; nothing when it does not exist.
    virtual void deleteObject(const std::wstring& object) = 0;
    virtual void deleteValue(const std::wstring& object, const std::wstring& key) = 0;
    // The event (not owned) signalled after the changes the storage names.
    virtual void setChangeEvent(HANDLE event);
    // Forget cached content: the next access reads the backing store again.
    virtual void reload() = 0;
    // Stop watching the backing file for the rest of the storage's life.
    virtual void stopWatching() = 0;
    virtual void setChangeCallback(ChangeCallback callback);

protected:
    HANDLE change_event() const;
    ChangeCallback change_callback() const;
    // Calls a copy of the callback for every record in order; the caller holds no lock.
    void report(const std::vector<ChangeRecord>& records) const;

private:
    // Guards the event and the callback, which may be replaced while other threads report.
    mutable threading::critical_section lock_;
    HANDLE change_event_ = nullptr;
    ChangeCallback change_callback_;
};

} // namespace zel::settings_accessor
