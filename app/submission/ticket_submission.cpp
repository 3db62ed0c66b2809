/*
 * Runs the two posts of a submission: the ticket first, then the package if the reply asks for it.
 * submit_ticket fills in the support service's endpoint, time limits and cancellation, and
 * send_ticket does the work for whatever target it is given. Both posts use one session, and the
 * path of the second is built from the id in the first reply. Nothing is caught here, so a failure
 * in the first post or in reading its reply ends the call before the package goes out.
 */
#include "app/submission/ticket_submission.h"

#include "app/submission/ticket_message.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/string_conversion.h"

namespace zel::app {

namespace {

// Shared with the writer, which holds the file (deleted as it closes) while it is submitted. An
// unreadable ticket text still submits the pairs the caller gave.
std::string read_ticket_text(const std::wstring& path) {
    const win::unique_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // A nonzero HighPart means 4 GiB or more, beyond the 32-bit count of a single ReadFile, so
    // such a file is treated as unreadable.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.HighPart != 0) {
        return std::string();
    }
    std::string text(size.LowPart, '\0');
    DWORD done = 0;
    if (!text.empty() && !ReadFile(file.get(), text.data(), size.LowPart, &done, nullptr)) {
        return std::string();
    }
    // Fewer bytes may arrive than the size promised; cutting to done keeps the buffer's filler
    // zeros out of the ticket.
    text.resize(done);
    return text;
}

} // namespace

void send_ticket(const std::string& action, const https_target& target, const std::wstring& package_path,
                 const std::wstring& ticket_path, ticket_pairs pairs) {
    add_ticket_text_pairs(read_ticket_text(ticket_path), pairs);
    file_body package(package_path);
    if (package.size() > MAXDWORD) {
        throw exceptions::error(ERROR_FILE_TOO_LARGE, "The package is too large to submit: %llu bytes",
                                static_cast<unsigned long long>(package.size()));
    }
    memory_body ticket(serialize_ticket_request(action, pairs));

    const auto session = open_ticket_session(target.service);
    std::string response;
    https_post(session, target, "/V1/MD", ticket, response);
    // The answer holds its own copy of the id, so response can be reused for the package's reply,
    // which is not examined.
    const ticket_answer answer = read_ticket_answer(response);
    if (answer.upload_wanted) {
        https_post(session, target, upload_path(answer.data_id), package, response);
    }
}

void submit_ticket(const std::wstring& package_path, const std::wstring& ticket_path, const std::wstring& email,
                   std::function<bool()> cancelled) {
    ticket_pairs pairs;
    if (!email.empty()) {
        pairs.emplace_back("email", to_narrow(email));
    }
    https_target target;
    target.service = support_service_endpoint();
    target.answer_time_limit_ms = answer_time_limit_ms(target.service);
    target.connect_time_limit_ms = connect_time_limit_ms(target.service);
    target.cancelled = std::move(cancelled);
    send_ticket(ticket_action, target, package_path, ticket_path, std::move(pairs));
}

} // namespace zel::app
