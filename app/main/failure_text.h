// failure_text.h: the text of the exception being handled, for the log lines of the catch-all
// boundaries (window procedures, the package thread, the program's run).
//
//   catch (...) { support_log("Window message %u failed: %s", message, zel::app::current_failure_text()); }
#pragma once
#include <exception>

namespace zel::app {

// Only inside a catch block.
inline const char* current_failure_text() noexcept {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an exception of no standard type";
    }
}

} // namespace zel::app
