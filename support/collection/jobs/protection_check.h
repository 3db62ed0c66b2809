// protection_check.h: the custom job "protectionCheck": the sizes of the product's program and
// data folders, and whether the program folder and the product's registry keys can be written.
//
// The folders come from the report tree built so far (the first node titled with
// "ProgramFolder" or "DataFolder", which must be a leaf holding the path); a missing one makes
// "Directories size" STATUS 3. The folders are sized through the door (foreign_folder.h): one that
// leads elsewhere gets no leaf, and a file that is a link or lies elsewhere counts nothing. The
// write tests create a file or key of their own and delete it again; what exists already is never
// opened for writing nor deleted: it is reported as 183 (ERROR_ALREADY_EXISTS) and left as it
// was. The test file is made through the door as a write goes (foreign_file.h): with a link on
// its way nothing is made, and the door's code is the result. A registry write test waits until no registry export
// is in progress: its key would hide the product's key from that export's judgement
// (registry_turns.h).
//
//   zel::support_fwk::protectionCheck(item_folder, XmlProcessor::currentReportRoot());
#pragma once
#include "support/collection/report/report_node.h"

#include <string>

namespace zel::support_fwk {

// 1, or 0 when the "Directories size" folder cannot be allocated.
int protectionCheck(cNode* parent, cNode* root);

// A leaf titled by the path with the directory's total size; 1, or 0 when it cannot be listed
// (no leaf then).
int addDirectorySize(cNode* folder, const std::wstring& path);

// "Write test to install directory" with "Write Test" (the creation's code) and, after a
// creation, "Delete Test". 1, or 0 when the folder cannot be allocated.
int fileWriteTest(cNode* parent, const std::wstring& path);

// A folder titled name with the same leaves for a key below HKEY_LOCAL_MACHINE (the process's
// default view). 1, or 0 when the folder cannot be allocated.
int registryWriteTest(cNode* folder, const wchar_t* name, const std::wstring& subkey);

} // namespace zel::support_fwk
