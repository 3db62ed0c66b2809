// edition_table.h: the product editions the program knows and their display names.
//
// Each edition id of an installed product maps to its names by language (0 the default name,
// 1036 French). The display name is the brand word and the default name; the localised names
// are kept for completeness but not shown.
//
//   const std::wstring name = edition_display_name(15);   // L"Ostrel Premium Security"
#pragma once
#include <cstdint>
#include <map>
#include <string>

// Edition id -> language id -> display name.
using EditionNameTable = std::map<int32_t, std::map<uint16_t, std::wstring>>;

inline constexpr uint16_t edition_default_language = 0;
inline constexpr uint16_t edition_french_language = 1036;

// The process-wide table, built during start-up.
const EditionNameTable& edition_name_table();

// "Ostrel " for the ids 15 to 17, "Velmora " for every other id, then the edition's default
// name; empty when the id has no entry or the entry no default name.
std::wstring edition_display_name(int32_t edition_id);

// The same over the given table.
std::wstring edition_display_name(const EditionNameTable& table, int32_t edition_id);
