// versioned_ifc.h: the query root of the cancellation and sleep interfaces.
//
// Tasks, threads and the current-task object answer questions by 16-byte interface ids: the
// query of an object returns the part of it that implements the asked interface, or null.
// Each interface names its id as `id`; query_interface asks for it and converts the answer.
//
//   if (auto* sleeper = zel::tasklib::query_interface<zel::tasklib::sleep_ifc_2>(object)) {
//       sleeper->wake();
//   }
#pragma once
#include <cstring>

#include <windows.h>

namespace zel::tasklib {

// GUIDs are compared as four 32-bit words.
inline bool same_id(const GUID& a, const GUID& b) noexcept {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

class versioned_ifc {
public:
    // {EC9BB7D0-2887-4058-AF2E-C25F84CE78D8}
    static constexpr GUID id = {0xEC9BB7D0, 0x2887, 0x4058, {0xAF, 0x2E, 0xC2, 0x5F, 0x84, 0xCE, 0x78, 0xD8}};

    virtual ~versioned_ifc() = default;

    // The part of this object that implements the interface `asked`, or null.
    virtual versioned_ifc* query(const GUID& asked) noexcept = 0;

protected:
    versioned_ifc() = default;
    versioned_ifc(const versioned_ifc&) = default;
    versioned_ifc& operator=(const versioned_ifc&) = default;
};

template <class Interface>
Interface* query_interface(versioned_ifc* object) noexcept {
    return object == nullptr ? nullptr : static_cast<Interface*>(object->query(Interface::id));
}

} // namespace zel::tasklib
