// resources.h: copying a resource of the running executable into memory.
//
// The collection script and the packed tools travel as resources of the program.
//
//   std::vector<uint8_t> script = zel::files::load_resource(200, L"XML");
//   std::vector<uint8_t> data = zel::files::load_resource(210, 10);   // RT_RCDATA
#pragma once
#include <cstdint>
#include <vector>

namespace zel::files {

// The resource's bytes (empty when it cannot be locked). Throws zel::exceptions::error with the
// last error: "resource <id> of type <type> was not found" (1814 for a missing id, 1813 for a
// missing type) or "resource was not properly loaded".
std::vector<uint8_t> load_resource(uint16_t id, uint16_t type);
std::vector<uint8_t> load_resource(uint16_t id, const wchar_t* type_name);

} // namespace zel::files
