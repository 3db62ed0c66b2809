// ticket_submission.h: submits a finished package to the support service.
//
// The ticket text file becomes the ticket's pairs (ticket_pairs.h), posted to "/V1/MD" with
// the action "csSubmit"; when the answer asks for the data, the package is posted to
// "/V1/PD/<id in hex>". One session per call; every failure throws zel::exceptions::error
// with its code (the package thread makes the second attempt).
//
//   zel::app::submit_ticket(package_path, ticket_path, L"a@b.c");
#pragma once
#include "app/submission/https_post.h"
#include "app/submission/ticket_pairs.h"

#include <functional>
#include <string>

namespace zel::app {

inline constexpr const char* ticket_action = "csSubmit";

// Submits to the service of support_service_endpoint(); cancelled as in https_target.
void submit_ticket(const std::wstring& package_path, const std::wstring& ticket_path, const std::wstring& email,
                   std::function<bool()> cancelled = {});

// Submits to target. The package must open (110 otherwise) and fit the request's 32-bit length
// (223 otherwise); both are checked before anything is sent. A missing ticket text file gives
// only the pairs already in pairs and an empty "desc".
void send_ticket(const std::string& action, const https_target& target, const std::wstring& package_path,
                 const std::wstring& ticket_path, ticket_pairs pairs);

} // namespace zel::app
