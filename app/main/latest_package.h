// latest_package.h: the package "Support.ini" offers the user on the form.
//
// "LatestPackage" holds the full path of the last package kept, as it always has: every reader
// (the form's link, older versions of the tool) takes it as it stands. Whether that package was
// sent is a second key, "UnsentPackage", holding the path of the last package kept without being
// sent; it speaks of the latest package only while it names the same path, so a run that records
// a later package (a sent one, or one of a version that knows nothing of the key) makes it
// silent without touching it. Both keys are written in one turn on the file, the second first:
// a run that ends between them leaves the earlier package's record as it was.
//
//   zel::app::record_latest_package(path, sent);   // false: support.log says which key failed
//   const zel::app::latest_package latest = zel::app::read_latest_package();
//   if (!latest.sent) ... "was not sent" ...
#pragma once
#include <string>

namespace zel::app {

struct latest_package {
    std::wstring path;  // empty when none is recorded
    bool sent = true;   // false when the package was kept without being sent
};

latest_package read_latest_package();

// Records the package kept as the latest one, and whether it was sent. False when a key could not
// be written (the last error says why; support.log names the key).
bool record_latest_package(const std::wstring& path, bool sent);

} // namespace zel::app
