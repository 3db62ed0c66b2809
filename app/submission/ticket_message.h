// ticket_message.h: the ticket as the support service reads it, and what its answer asks for.
//
// The request is an envelope whose payload is the ticket plug-in message (action and pairs in
// order); the answer's plain-data resolution 2 asks for the package, to be posted to
// "/V1/PD/" followed by the id in lower-case hexadecimal.
//
//   const std::string body = zel::app::serialize_ticket_request("csSubmit", pairs);
//   const zel::app::ticket_answer answer = zel::app::read_ticket_answer(response_body);
//   if (answer.upload_wanted) post(zel::app::upload_path(answer.data_id), package);
#pragma once
#include "app/submission/ticket_pairs.h"

#include <string>

namespace zel::app {

struct ticket_answer {
    bool upload_wanted = false;
    std::string data_id;
};

std::string serialize_ticket_request(const std::string& action, const ticket_pairs& pairs);

// An empty body asks for nothing. A body that is not an envelope answer throws
// zel::exceptions::error 13 (ERROR_INVALID_DATA): a garbled answer must not pass for "no
// upload wanted", which would report a package that was never sent as submitted.
ticket_answer read_ticket_answer(const std::string& body);

// "/V1/PD/" and two lower-case hexadecimal digits per byte of the id.
std::string upload_path(const std::string& data_id);

} // namespace zel::app
