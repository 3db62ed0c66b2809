// change_recorder.h: collects the change reports of a storage for the tests.
//
//   change_recorder changes;
//   storage->setChangeCallback(changes.callback());
//   EXPECT_EQ(changes.take(), (std::vector<change>{{ChangeType::Added, L"o", L"k", L"v"}}));
#pragma once
#include "framework/core/lifetime/critical_section.h"
#include "framework/settings/values/accessor_base.h"
#include "framework/settings/values/string_list.h"

#include <ostream>
#include <utility>
#include <string>
#include <vector>

namespace zel::test_support {

using settings_accessor::ChangeCallback;
using settings_accessor::ChangeType;

// One report with its value as text ("" for an empty value, a list in its text form).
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
            changes_.push_back({type, object, key, text_of(value)});
        };
    }

    // The reports so far, emptied.
    std::vector<change> take() {
        const sync::critical_section_lock guard(lock_);
        return std::exchange(changes_, {});
    }

private:
    static std::wstring text_of(const settings_lite::Value& value) {
        if (value.empty()) {
            return L"";
        }
        if (value.kind() == settings_lite::value_kind::string_list) {
            return settings::JoinStringList(value.toStringList());
        }
        return value.toString();
    }

    threading::critical_section lock_;
    std::vector<change> changes_;
};

} // namespace zel::test_support
