// routing_parameters.cpp: parameter sets, their byte form and the message counters.
#include "framework/event_routing/routing_parameters.h"

#include <atomic>
#include <cstring>

#include <windows.h>

namespace zel::event_routing {

namespace {

// Atomic, so threads that raise messages at the same moment take different numbers. The three
// kinds count apart: an event and a request may both carry number 1.
std::atomic<int32_t> event_messages{0};
std::atomic<int32_t> request_messages{0};
std::atomic<int32_t> snowball_messages{0};

// Copies the raw memory as it lies, so numbers go out in the byte order of the machine, which is
// the little-endian form on Windows.
void append(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), first, first + count);
}

// The length goes first as 4 bytes and no terminator follows, so a text may itself hold zero
// bytes: "a" becomes 01 00 00 00 61.
void append_text(std::vector<uint8_t>& out, const std::string& text) {
    const auto length = static_cast<uint32_t>(text.size());
    append(out, &length, sizeof(length));
    append(out, text.data(), text.size());
}

// Reads from a buffer, refusing every count larger than what remains.
class record_reader {
public:
    // Only borrows the bytes; they must stay valid until reading ends.
    record_reader(const uint8_t* bytes, uint32_t size) noexcept : bytes_(bytes), left_(size) {}

    bool done() const noexcept { return left_ == 0; }

    void read(void* target, uint32_t count) {
        // Compared before anything is copied, so a refused read moves neither the position nor the
        // rest count.
        if (count > left_) {
            throw exceptions::error("Invalid binary event routing data");
        }
        std::memcpy(target, bytes_, count);
        bytes_ += count;
        left_ -= count;
    }

    std::string read_text() {
        uint32_t length = 0;
        read(&length, sizeof(length));
        // Tested before the string is made: a length of 4294967295 in a short buffer throws here
        // instead of first allocating 4 GB.
        if (length > left_) {
            throw exceptions::error("Invalid binary event routing data");
        }
        std::string text(length, '\0');
        read(text.data(), length);
        return text;
    }

private:
    const uint8_t* bytes_;
    uint32_t left_;
};

} // namespace

void params_set_integer(routing_parameters& params, const std::string& name, int64_t number) {
    params[name] = routing_parameter_value{number, std::string()};
}

parameter_record params_get(const routing_parameters& params, const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end()) {
        return {};
    }
    return {found->first, found->second.number, found->second.text};
}

void params_map_emplace(routing_parameters& params, parameter_record&& record) {
    // The map's emplace leaves an entry of the same name alone, but the texts of the record may be
    // moved out even then, so callers should not use it afterwards.
    params.emplace(std::move(record.name), routing_parameter_value{record.number, std::move(record.text)});
}

// The map is walked in name order, so equal sets give equal bytes.
std::vector<uint8_t> serialize_parameters(const routing_parameters& params) {
    std::vector<uint8_t> out;
    for (const auto& [name, value] : params) {
        append_text(out, name);
        append(out, &value.number, sizeof(value.number));
        append_text(out, value.text);
    }
    return out;
}

routing_parameters deserialize_parameters(const uint8_t* bytes, uint32_t size) {
    routing_parameters params;
    record_reader reader(bytes, size);
    // Ends only exactly behind a whole record; one stray byte starts another record and throws.
    // Size 0 never touches the pointer and gives the empty set.
    while (!reader.done()) {
        std::string name = reader.read_text();
        routing_parameter_value value;
        reader.read(&value.number, sizeof(value.number));
        value.text = reader.read_text();
        params[std::move(name)] = std::move(value);
    }
    return params;
}

std::string parameters_text(const routing_parameters& params) {
    std::string text;
    for (const auto& [name, value] : params) {
        // Empty only before the first entry, because each entry adds at least its fixed words.
        if (!text.empty()) {
            text += "; ";
        }
        text += name + "= text: '" + value.text + "', number: " + std::to_string(value.number);
    }
    return text;
}

int32_t next_event_message_id() noexcept {
    return ++event_messages;
}

int32_t next_request_message_id() noexcept {
    return ++request_messages;
}

int32_t next_snowball_message_id() noexcept {
    return ++snowball_messages;
}

bool add_monitoring_ids(routing_parameters& params, int32_t (*next_id)() noexcept) {
    // A numbered message keeps its id and process id when it is passed on, and since next_id is
    // not called, no number is used up.
    if (params.contains(param_names::monitoring_message_id)) {
        return false;
    }
    params_map_emplace(params, {param_names::monitoring_message_id, next_id(), {}});
    params_map_emplace(params, {param_names::monitoring_message_pid, static_cast<int64_t>(GetCurrentProcessId()), {}});
    return true;
}

// Holds copies, so the exception may outlive the message it tells of.
data_type_not_registered::data_type_not_registered(const std::string& kind, const std::string& path,
                                                   const routing_parameters& params, const std::string& type_name)
    : exceptions::error(kind + " " + path + ": '" + type_name + "' data type is not registered."),
      path_(path),
      parameters_(params),
      type_name_(type_name) {}

} // namespace zel::event_routing
