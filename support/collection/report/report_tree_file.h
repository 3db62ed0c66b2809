// report_tree_file.h: the layout of "xmltree.xml" and the writing of its bytes.
//
// The file is UTF-16LE without a terminating NUL: the byte-order mark FF FE, the declaration
// line, then the text of the element "Root" (holding the tree's root element) written with tab
// indentation and LF line ends. cNode::saveToFile builds the text and writes it with these.
//
//   XmlError outcome = zel::report::write_tree_file(path, root_element.toString(0));
#pragma once
#include "support/collection/xml/xml_error.h"

#include <string>
#include <string_view>

namespace zel::report {

inline constexpr std::wstring_view tree_file_declaration = L"<?xml version=\"1.0\" encoding=\"utf-16\"?>\n";

// Writes the mark, the declaration and the text, replacing any file at path: none on success,
// XmlError::cannot_open_for_writing, or XmlError::cannot_write_into_file (the partly written
// file is then removed). On failure the thread's last error holds the system's code (such as
// ERROR_DISK_FULL, also for a write the disk cut short), so a caller can tell a full disk from
// other failures.
XmlError write_tree_file(const wchar_t* path, std::wstring_view text);

} // namespace zel::report
