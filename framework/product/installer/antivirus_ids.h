// antivirus_ids.h: the ids under which the running brand's antivirus and its virus definitions
// are known to the Nimbrel framework.
//
// Brand 1 is Velmora; every other brand uses Ostrel's ids.
//
//   std::wstring av = zel::rigwell::antivirus_id(zel::product::get_product_info().brand);   // "velmora-av"
#pragma once
#include <cstdint>
#include <string>

namespace zel::rigwell {

inline std::wstring antivirus_id(int32_t brand) {
    return brand == 1 ? L"velmora-av" : L"ostrel-av";
}

inline std::wstring definitions_id(int32_t brand) {
    return brand == 1 ? L"velmora-av-vps" : L"ostrel-av-vps";
}

} // namespace zel::rigwell
