// builtin_script.h: the collection script the program carries (resource 200, type "XML").
//
// It says what a package holds: category "info" builds the report tree, "logs" packs the
// product's and the system's logs, settings and databases, "minidumps" the newest crash dump of
// the system. Programs that run it link the object library collection_script_resource.
//
//   const XmlNode script = zel::support_fwk::load_builtin_script();
//   for (int32_t i = 0; i < variables.childCount(); ++i) processor.processVariable(variables.child(i));
//   processor.run(script, L"logs", nullptr);
#pragma once
#include "support/collection/xml/xml_node.h"

#include <cstdint>

namespace zel::support_fwk {

inline constexpr uint16_t builtin_script_resource_id = 200;

// The script's "root" element. Throws the resource's zel::exceptions::error when the program
// carries no script, and zel::exceptions::error (13) "The collection script cannot be parsed
// (line <n>, column <n>)" when it does not parse.
XmlNode load_builtin_script();

// The script's "variables" element; the empty node when there is none.
XmlNode script_variables(const XmlNode& script);

} // namespace zel::support_fwk
