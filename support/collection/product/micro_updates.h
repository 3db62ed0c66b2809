// micro_updates.h: "av-microupdates.txt", the product's installed micro-updates, one line each.
//
// The product lists them in the REG_MULTI_SZ "MicroUpdates" of its key as name "=" seconds
// since 1970. A line is the entry in the ANSI code page and, when the text after its first '='
// is a decimal number, " : " and that time as a date text in UTF-8; every line ends in CR LF
// and the file has no byte-order mark. An empty list writes no file.
//
//   zel::support_fwk::GetVelmoraMicroupdates();   // packs "av-microupdates.txt" when there are updates
#pragma once
#include <string>
#include <vector>

namespace zel::support_fwk {

// The file's bytes for the entries; empty entries are left out.
std::string micro_updates_text(const std::vector<std::wstring>& entries);

// Reads the list from the running product's key (a key that cannot be opened throws
// zel::exceptions::error), writes the file into the package's temporary folder and packs it as
// "av-microupdates.txt". A list that cannot be read (another type than REG_MULTI_SZ, for
// example) or a write that fails is logged with its code and nothing is packed; a missing list
// is an empty one.
void GetVelmoraMicroupdates();

} // namespace zel::support_fwk
