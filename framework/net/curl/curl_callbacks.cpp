// curl_callbacks.cpp: see curl_callbacks.h.
#include "framework/net/curl/curl_callbacks.h"

#include "framework/net/curl/curl_transfer.h"
#include "framework/tasks/cancellation/cancellation.h"
#include "framework/tasks/cancellation/this_task_cancellation.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zel::net {

namespace {

bool cancelled(tasklib::cancellation_ifc* cancellation) {
    return (cancellation != nullptr && cancellation->is_cancelled()) ||
           tasklib::this_task_cancellation_instance().is_cancelled();
}

// Hands a piece of the response to `take` once there is data and a context, the server's
// certificate has passed and nobody cancelled. 0, which makes libcurl stop the transfer, when
// any of that fails or `take` throws: no exception may cross into libcurl.
template <class Take>
size_t receive(char* data, size_t size, size_t count, void* raw, Take take) noexcept {
    auto* context = static_cast<ResponseContext*>(raw);
    if (data == nullptr || context == nullptr) {
        return 0;
    }
    try {
        if (!context->transfer->check_server_certificate() || cancelled(context->cancellation)) {
            return 0;
        }
        return take(*context, std::string_view(data, size * count));
    } catch (...) {
        return 0;
    }
}

bool is_status_line(std::string_view line) {
    constexpr std::string_view prefix = "HTTP/";
    return line.size() >= prefix.size() &&
           compare_header_names(line.data(), prefix.data(), static_cast<int>(prefix.size()),
                                static_cast<int>(prefix.size())) == 0;
}

} // namespace

StatusLine parse_status_line(const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    StatusLine parsed;
    const size_t first = text.find(' ');
    if (first == std::string::npos) {
        parsed.version = text;
        return parsed;
    }
    parsed.version = text.substr(0, first);
    const size_t second = text.find(' ', first + 1);
    if (second == std::string::npos) {
        parsed.code = text.substr(first + 1);
        return parsed;
    }
    parsed.code = text.substr(first + 1, second - first - 1);
    parsed.reason = text.substr(second + 1);
    return parsed;
}

std::pair<std::string, std::string> parse_header_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return HttpHeaders::split_line(line);
}

int prerequest_callback(void* raw, char*, char*, int, int) {
    auto* transfer = static_cast<CurlTransfer*>(raw);
    if (transfer == nullptr) {
        return CURL_PREREQFUNC_ABORT;
    }
    try {
        return transfer->check_before_request() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    } catch (...) {
        return CURL_PREREQFUNC_ABORT;
    }
}

size_t read_callback(char* buffer, size_t size, size_t count, void* raw) {
    auto* context = static_cast<BodyContext*>(raw);
    if (buffer == nullptr || context == nullptr) {
        return 0;
    }
    try {
        if (!context->transfer->check_server_certificate() || cancelled(context->cancellation)) {
            return CURL_READFUNC_ABORT;
        }
        const uint64_t read = context->body->read(buffer, static_cast<uint64_t>(size) * count);
        const uint64_t announced = context->body->size();
        context->sent += read;
        // A stream that ends before its size would leave the server waiting for the rest.
        if (read == 0 && count != 0 && size != 0 && announced != unknown_size && context->sent < announced) {
            return CURL_READFUNC_ABORT;
        }
        return static_cast<size_t>(read);
    } catch (...) {
        return CURL_READFUNC_ABORT;
    }
}

int seek_callback(void* raw, curl_off_t offset, int origin) {
    auto* context = static_cast<BodyContext*>(raw);
    if (context == nullptr) {
        return CURL_SEEKFUNC_OK;
    }
    try {
        if (cancelled(context->cancellation) || context->body == nullptr) {
            return CURL_SEEKFUNC_FAIL;
        }
        const int64_t position = context->body->Seek(offset, origin);
        if (position == -1) {
            return CURL_SEEKFUNC_CANTSEEK;
        }
        context->sent = static_cast<uint64_t>(position);
        return CURL_SEEKFUNC_OK;
    } catch (...) {
        return CURL_SEEKFUNC_FAIL;
    }
}

size_t write_callback(char* data, size_t size, size_t count, void* raw) {
    return receive(data, size, count, raw, [](ResponseContext& context, std::string_view chunk) -> size_t {
        if (!context.size.add(chunk.size())) {
            return 0;
        }
        if (context.output != nullptr) {
            context.output->write(chunk.data(), chunk.size());
        }
        return chunk.size();
    });
}

size_t header_callback(char* data, size_t size, size_t count, void* raw) {
    return receive(data, size, count, raw, [](ResponseContext& context, std::string_view line) -> size_t {
        if (!context.size.add(line.size())) {
            return 0;
        }
        // Each response of the transfer (interim answers, redirects) starts with its status
        // line: the last one's line and headers are what the caller gets. After a response's
        // headers only a status line starts another one; anything else there is the trailer of
        // a chunked body, which libcurl hands over after the body and which never replaces
        // what the response's head said.
        if (context.headers_complete && !is_status_line(line)) {
            return line.size();
        }
        if (context.status_line.empty() || context.headers_complete) {
            context.status_line.assign(line);
            context.headers_complete = false;
            if (context.headers != nullptr) {
                context.headers->clear();
            }
            return line.size();
        }
        const auto [name, value] = parse_header_line(line);
        if (name.empty()) {
            context.headers_complete = value.empty();
            return line.size();
        }
        if (context.headers != nullptr) {
            context.headers->add(name, value);
        }
        if (compare_header_names(name.c_str(), "content-length") == 0) {
            char* end = nullptr;
            const long long announced = std::strtoll(value.c_str(), &end, 10);
            if (end == value.c_str() || announced <= 0) {
                return line.size();
            }
            // A body announced beyond the limit is refused before its first byte.
            if (!context.size.fits_still(static_cast<uint64_t>(announced))) {
                return 0;
            }
            if (context.output != nullptr && name == "content-length") {
                context.output->reserve(static_cast<uint64_t>(announced));
            }
        }
        return line.size();
    });
}

int progress_callback(void* raw, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* context = static_cast<ResponseContext*>(raw);
    if (context == nullptr) {
        return 0;
    }
    try {
        return cancelled(context->cancellation) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

const std::shared_ptr<FakeOutputStream>& FakeOutputStream::instance() {
    static const std::shared_ptr<FakeOutputStream> stream = std::make_shared<FakeOutputStream>();
    return stream;
}

} // namespace zel::net
