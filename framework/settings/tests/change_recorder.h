// change_recorder.h: collects the change reports of a storage for the tests.
//
//   change_recorder changes;
//   storage->setChangeCallback(changes.callback());
//   EXPECT_EQ(changes.take(), (std::vector<change>{{ChangeType::Added, L"o", L"k", L"v"}}));
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/values/accessor_base.h"

#include <ostream>
#include <utility>
#include <string>
#include <vector>

namespace zel::settings_accessor::test_support {

// One report with its value as text ("" for an empty value).
struct change {
    ChangeType type;
    std::wstring object;
    std::wstring key;
    std::wstring value;
    bool operator==(const change&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const change& item) {
    const auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
    return out << "{" << static_cast<int>(item.type) << ", " << narrow(item.object) << ", " << narrow(item.key)
               << ", " << narrow(item.value) << "}";
}

class change_recorder {
public:
    ChangeCallback callback() {
        return [this](ChangeType type, const std::wstring& object, const std::wstring& key,
                      const settings_lite::Value& value) {
            const sync::critical_section_lock guard(lock_);
            changes_.push_back({type, object, key, value.empty() ? L"" : value.toString()});
        };
    }

    // The reports so far, emptied.
    std::vector<change> take() {
        const sync::critical_section_lock guard(lock_);
        return std::exchange(changes_, {});
    }

private:
    threading::critical_section lock_;
    std::vector<change> changes_;
};

} // namespace zel::settings_accessor::test_support
