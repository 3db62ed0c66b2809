// edition_table.cpp: the edition table and its display names (see edition_table.h).
#include "app/editions/edition_table.h"

namespace {

// Names that several editions share.
constexpr const wchar_t* free_antivirus = L"Free Antivirus";
constexpr const wchar_t* endpoint_security = L"Endpoint Security";

// The names are built on the first call, and every later call returns the same object.
// Initialisation of a local static is thread-safe, and callers get a const reference, so they can
// read without a lock.
const EditionNameTable& build_table() {
    static const EditionNameTable table{
        {1, {{edition_default_language, L"Internet Security"},
             {edition_french_language, L"S\u00e9curit\u00e9 Internet"}}},
        {2, {{edition_default_language, L"Antivirus"}}},
        {3, {{edition_default_language, free_antivirus}}},
        {12, {{edition_default_language, L"Total Security"},
              {edition_french_language, L"S\u00e9curit\u00e9 Totale"}}},
        {14, {{edition_default_language, endpoint_security}}},
        {15, {{edition_default_language, L"Premium Security"},
              {edition_french_language, L"S\u00e9curit\u00e9 Premium"}}},
        {16, {{edition_default_language, free_antivirus}}},
        {17, {{edition_default_language, endpoint_security}}},
        {18, {{edition_default_language, endpoint_security}}},
        {19, {{edition_default_language, L"Family Security"}}},
        {20, {{edition_default_language, L"Small Office Security"}}},
        {21, {{edition_default_language, L"Ultimate Security"}}},
        {22, {{edition_default_language, L"Antivirus Plus"}}},
    };
    return table;
}

// Built while the program starts. The table itself is a function-local static, so a lookup
// from another unit's initialiser finds it built whatever the link order.
[[maybe_unused]] const bool table_ready = (build_table(), true);

// Both ends are included. The brand hangs on the id alone, not on the name: 14, 17 and 18 share
// one name, yet only 17 is Ostrel.
bool is_ostrel_edition(int32_t edition_id) {
    return edition_id >= 15 && edition_id <= 17;
}

} // namespace

const EditionNameTable& edition_name_table() {
    return build_table();
}

std::wstring edition_display_name(int32_t edition_id) {
    return edition_display_name(edition_name_table(), edition_id);
}

std::wstring edition_display_name(const EditionNameTable& table, int32_t edition_id) {
    // find leaves the table untouched and turns an unknown id, such as 13, into an empty text; at
    // would throw.
    const auto edition = table.find(edition_id);
    if (edition == table.end()) {
        return {};
    }
    const auto name = edition->second.find(edition_default_language);
    if (name == edition->second.end()) {
        return {};
    }
    // The parentheses matter: without them the name would be appended to the second brand only,
    // and id 15 would give just "Ostrel ". The language key is fixed to the default, so French
    // names never get here.
    return (is_ostrel_edition(edition_id) ? L"Ostrel " : L"Velmora ") + name->second;
}
