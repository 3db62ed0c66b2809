// package_links.h: the links of the form and result pages to the latest package.
//
// The last-package link shows only while its package is an existing file: on the form "Last
// file" above the buttons for the package "LatestPackage" names (made by this window or by any
// other run), on the result pages the path of the package this window just made under the result
// text (a cancelled or failed package left none). Clicking it opens the file's folder. The result
// pages also show the what-next link to the support-file article.
#pragma once
#include "app/ui/main_window.h"

#include <string>
#include <windows.h>

namespace zel::app {

// Whether the result page offers the package just made (its link, Copy, the folder sentence and
// its File ID): only when it was finished and kept. A cancelled package was deleted, a failed one
// never finished; "LatestPackage" then still names an earlier one.
bool result_offers_package(const App& state);

// The "LastPackage" static and the what-next link, hidden.
void create_package_links(App& state);

// Shows, places and words both links for the current page (hidden on the others), and the
// note of when the package was made that the form paints beside its link.
void lay_out_package_links(App& state);

// Copy: only the file name of the package the result page offers on the clipboard as text. With
// none it leaves nothing there: a name an earlier Copy put there is removed.
void copy_package_name(App& state);

} // namespace zel::app
