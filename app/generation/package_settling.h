// package_settling.h: what becomes of a package at its end, decided once.
//
// A package is settled once: a whole one is kept, recorded in "Support.ini" as the latest package
// and, unless it was sent, as one not sent (latest_package.h); a cancelled or broken one is
// deleted as itself. Its thread settles it as its road ends, unless the end of the user's session
// has taken that over: the window then cancels the run and settles the package itself, whether
// or not the thread has ended by then, since the system ends the process soon after.
//
//   if (zel::app::claim_package_settling()) { ...keep or delete... }
#pragma once
#include "app/generation/package_state.h"

namespace zel::app {

// True for the first caller for the current package: it settles the package, and nobody else.
bool claim_package_settling() noexcept;

// Records the whole package as the latest one (as not sent unless it was) and marks it kept; a key
// that cannot be written costs later runs only their link to it, and support.log says why.
void keep_package(PackageState& state);

// Settles, for the session's end, a package taken over with claim_package_settling: a whole one
// is kept unless the user had cancelled it (keep_whole false); any other zip of it is deleted as
// itself, and what its run staged is removed.
void settle_package_at_session_end(bool keep_whole) noexcept;

} // namespace zel::app
