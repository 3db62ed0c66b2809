// program_versions.h: the running product's program and virus-definitions versions, packed into
// 32-bit numbers.
//
// A product on the Nimbrel framework takes them from its product-info.xml files, any other
// product from its installer state (the parts "program" and "vps" of setup.ini).
//
//   uint32_t version = 0;
//   if (zel::rigwell::GetProgramVersion(&version)) { unsigned major = version >> 24; }
#pragma once
#include "framework/product/nimbrel/nimbrel_files.h"

#include <cstdint>

namespace zel::rigwell {

// Framework products: always true (0 when product-info.xml is missing). Installer products: the
// result of State::load, with 0xFFFFFFFF stored until a program release is found. The result
// pointer may be null.
bool GetProgramVersion(uint32_t* version);
bool GetDefinitionsVersion(uint32_t* version);

// major (8 bits) . minor (8 bits) . build (16 bits); the revision is dropped.
uint32_t pack_program_version(const nimbrel::framework_version& version);

// Four parts of 8 bits each.
uint32_t pack_definitions_version(const nimbrel::framework_version& version);

} // namespace zel::rigwell
