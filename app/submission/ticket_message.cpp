/*
 * Builds the bytes of the first post and decodes the reply that decides on a second. Both
 * directions are protobuf: the ticket message is serialized on its own and then carried as payload
 * bytes inside the request envelope. The functions share no state; the caller passes the id from
 * the decoded answer on to the path builder.
 */
#include "app/submission/ticket_message.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/gpb/flowret_envelope.pb.h"
#include "framework/gpb/hopsack.pb.h"

#include <windows.h>

namespace zel::app {

std::string serialize_ticket_request(const std::string& action, const ticket_pairs& pairs) {
    com::velmora::fr::plugins::hopsack::Hopsack ticket;
    ticket.set_action(action);
    for (const auto& [key, value] : pairs) {
        com::velmora::fr::plugins::hopsack::KeyValue* item = ticket.add_items();
        item->set_key(key);
        item->set_value(value);
    }
    com::velmora::fr::proto::FrRequest request;
    request.set_payload(ticket.SerializeAsString());
    return request.SerializeAsString();
}

ticket_answer read_ticket_answer(const std::string& body) {
    com::velmora::fr::proto::FrResponse response;
    if (!response.ParseFromString(body)) {
        throw exceptions::error(ERROR_INVALID_DATA, "The ticket service's answer is not a response message");
    }
    // plain_data() gives a default instance when the answer lacks that part, so no presence check
    // is needed here.
    const com::velmora::fr::proto::FrPlainDataResolution& plain = response.plain_data();
    ticket_answer answer;
    answer.upload_wanted = plain.resolution() == com::velmora::fr::proto::FrPlainDataResolution::RESOLUTION_UPLOAD;
    answer.data_id = plain.data_id();
    return answer;
}

std::string upload_path(const std::string& data_id) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string path = "/V1/PD/";
    for (unsigned char byte : data_id) {
        // High half first: byte 0x4A appends "4a". The unsigned loop variable keeps bytes from
        // 0x80 up from turning into negative indexes.
        path.push_back(digits[byte >> 4]);
        path.push_back(digits[byte & 0x0F]);
    }
    return path;
}

} // namespace zel::app
