// enum_stringizer.h: a two-way table between the values of an enumeration and their names.
//
// Adding a row sets both directions. Looking up a value or name that has no row throws
// std::out_of_range, as the standard map's at() does.
//
//   const zel::EnumStringizer<Colour> colours{{Colour::red, "red"}, {Colour::green, "green"}};
//   colours.name(Colour::red);    // "red"
//   colours.value("green");       // Colour::green
#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace zel {

template <class Value>
class EnumStringizer {
public:
    EnumStringizer(std::initializer_list<std::pair<Value, const char*>> rows) {
        for (const auto& [value, name] : rows) {
            add(value, name);
        }
    }

    void add(Value value, const std::string& name) {
        names_[value] = name;
        values_[name] = value;
    }

    const std::string& name(Value value) const { return names_.at(value); }
    Value value(const std::string& name) const { return values_.at(name); }

    const std::map<Value, std::string>& names() const noexcept { return names_; }
    const std::map<std::string, Value>& values() const noexcept { return values_; }

private:
    std::map<Value, std::string> names_;
    std::map<std::string, Value> values_;
};

} // namespace zel
