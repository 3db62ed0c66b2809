// impersonation_check.cpp: reverting leftover impersonation (see impersonation_check.h).
#include "framework/tasks/task/impersonation_check.h"

#include "framework/core/exceptions/anomaly.h"
#include "framework/core/handles/handle.h"

#include <atomic>

#include <windows.h>

namespace zel::tasklib {

namespace {

// Finds a thread that still carries an impersonation token, reports it and reverts it. The guard
// arms itself only when the thread has no token at its construction, so its destructor acts on
// impersonation begun in between and leaves an earlier one alone. This flag is shared by all
// threads: the first find is reported, later ones are only reverted.
std::atomic<int32_t> impersonation_reported{0};

win::unique_handle thread_token() noexcept {
    HANDLE token = nullptr;
    // A thread that does not impersonate has no token of its own, so the call fails.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
        return {};
    }
    return win::unique_handle(token);
}

void erase_all(std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        text.erase(at, word.size());
    }
}

} // namespace

void check_not_impersonated(const std::string& name) noexcept {
    win::unique_handle token = thread_token();
    if (!token) {
        return;
    }
    if (impersonation_reported.exchange(1) == 0) {
        try {
            const std::string text = detail::impersonation_report_text(name);
            main::report_anomaly(text.c_str());
        } catch (...) {
        }
    }
    token.reset();
    // Placed after the handler, so a failed report cannot prevent the revert.
    RevertToSelf();
}

namespace detail {

std::string impersonation_report_text(std::string name) {
    // "struct app::scan" becomes " app::scan", then " app.scan", and the result is "Still
    // Impersonated- app.scan"; the space stays.
    erase_all(name, "struct");
    erase_all(name, "class");
    std::string cleaned;
    for (size_t at = 0; at < name.size();) {
        if (name.compare(at, 2, "::") == 0) {
            cleaned += '.';
            at += 2;
        } else {
            cleaned += name[at++];
        }
    }
    std::string text = "Still Impersonated";
    if (!cleaned.empty()) {
        text += "-" + cleaned;
    }
    return text;
}

impersonation_check_guard::impersonation_check_guard(std::string name)
    : name_(std::move(name)), armed_(!thread_token()) {}

impersonation_check_guard::~impersonation_check_guard() {
    if (armed_) {
        check_not_impersonated(name_);
    }
}

} // namespace detail

} // namespace zel::tasklib
