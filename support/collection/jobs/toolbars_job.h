// toolbars_job.h: the custom job "internetBrowsersToolbars", the toolbars registered for the
// system browser.
//
// Every value name under the toolbar key is a class id; one registered under the classes key
// gives a leaf in the item folder, titled by the id and valued with the class's default text.
// The key's opening result is the item folder's STATUS (2 when there is no such key).
//
//   zel::support_fwk::internetBrowsersToolbars(item_folder);
#pragma once
#include "support/collection/report/report_node.h"

namespace zel::support_fwk {

// Where the toolbars are registered, below HKEY_LOCAL_MACHINE; tests point them elsewhere.
struct toolbar_keys {
    const wchar_t* toolbars = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
    const wchar_t* classes = L"SOFTWARE\\Classes\\CLSID";
};

// 1, or 0 for a null parent or when the "Internet Explorer" folder cannot be allocated.
int internetBrowsersToolbars(cNode* parent, const toolbar_keys& keys = {});

} // namespace zel::support_fwk
