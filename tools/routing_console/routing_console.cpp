// routing_console: shows the byte and JSON forms of typed values and routing parameters, and
// the handlers the event-routing module knows.
//
//   routing_console data int32 1          blob: 01000000
//                                         envelope: {"data":1,"signature":"9A72...","type":"int32"}
//   routing_console data json "{\"a\":1}"  blob: 7b2261223a317d0a
//   routing_console data string abc       (text that is not JSON is taken as a string)
//   routing_console params a=1:x b=2      bytes: 0100000061...
//   routing_console route enumerate       handlers: [[{"type":{...},"handlers":[...]},...],[]]
//   routing_console data int8 1 --and params a=1
//                                         several commands in one run, each one's lines after a
//                                         line "command: N" (N from 0); exit code: the first
//                                         failure's
#include "framework/core/text/hex_text.h"
#include "framework/core/text/string_conversion.h"
#include "framework/event_routing/enumerate_handlers.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/serialization/data_factory.h"
#include "framework/serialization/json_conversion_module.h"
#include "framework/serialization/json_text.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace zel;

int usage() {
    std::fprintf(stderr,
                 "usage: routing_console data <type> <value>\n"
                 "       routing_console params <name>=<number>[:<text>] ...\n"
                 "       routing_console route enumerate\n"
                 "       routing_console COMMAND --and COMMAND ...\n");
    return 2;
}

void print_line(const char* label, const std::string& text) {
    std::printf("%s: %s\n", label, text.c_str());
}

std::string compact(const Json::Value& value) {
    std::string text = serialization::write_compact_json(value);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

int show_data(const std::string& type_name, const std::string& value_text) {
    Json::Value value;
    std::string errors;
    if (!serialization::parse_json(value_text, value, errors)) {
        value = value_text;  // plain text for the string types
    }
    const auto json = serialization::get_json_conversion_module();
    const std::shared_ptr<serialization::IDataHolder> holder = json->FromJson(json->MakeEnvelope(type_name, value), true);
    if (!holder) {
        std::fprintf(stderr, "no value of type '%s' could be made from %s\n", type_name.c_str(), value_text.c_str());
        return 1;
    }
    const uint8_t* bytes = nullptr;
    const uint32_t size = holder->Data()->GetSerializedData(bytes);
    print_line("blob", bytes_to_hex(bytes, size));
    print_line("envelope", compact(json->ToJson(holder)));
    return 0;
}

// name=number[:text]
event_routing::routing_parameters parse_parameters(const std::vector<std::string>& arguments) {
    event_routing::routing_parameters params;
    for (const std::string& argument : arguments) {
        const size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument("a parameter is written name=number[:text]: " + argument);
        }
        const std::string rest = argument.substr(equals + 1);
        const size_t colon = rest.find(':');
        event_routing::routing_parameter_value value;
        value.number = std::stoll(rest.substr(0, colon));
        if (colon != std::string::npos) {
            value.text = rest.substr(colon + 1);
        }
        params[argument.substr(0, equals)] = value;
    }
    return params;
}

int show_parameters(const std::vector<std::string>& arguments) {
    const std::vector<uint8_t> bytes =
        event_routing::get_event_routing_module()->SerializeRoutingParameters(parse_parameters(arguments));
    print_line("bytes", bytes_to_hex(bytes.data(), bytes.size()));
    return 0;
}

int show_handlers() {
    event_routing::data_holder_ptr reply;
    event_routing::data_holder_ptr error;
    event_routing::get_request_routing()->ProcessRequest(event_routing::enumerate_handlers::request_path,
                                                         serialization::make_json_data(Json::Value(Json::arrayValue)),
                                                         reply, error, {});
    print_line("handlers", compact(serialization::get_json_conversion_module()->ToJson(reply)["data"]));
    return 0;
}

int run(const std::vector<std::string>& arguments) {
    if (arguments.size() == 3 && arguments[0] == "data") {
        return show_data(arguments[1], arguments[2]);
    }
    if (!arguments.empty() && arguments[0] == "params") {
        return show_parameters({arguments.begin() + 1, arguments.end()});
    }
    if (arguments.size() == 2 && arguments[0] == "route" && arguments[1] == "enumerate") {
        return show_handlers();
    }
    return usage();
}

// The commands separated by "--and", one after the other: one process start serves a whole table
// of them, where 32-bit code is emulated and each start costs seconds.
int run_each(const std::vector<std::string>& arguments) {
    const std::string separator = "--and";
    if (std::find(arguments.begin(), arguments.end(), separator) == arguments.end()) {
        return run(arguments);
    }
    int result = 0;
    unsigned number = 0;
    for (auto begin = arguments.begin();; ++begin) {
        const auto end = std::find(begin, arguments.end(), separator);
        std::printf("command: %u\n", number++);
        const int code = run({begin, end});
        result = result != 0 ? result : code;
        if (end == arguments.end()) {
            return result;
        }
        begin = end;
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(zel::to_narrow(argv[i]));
        }
        return run_each(arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
