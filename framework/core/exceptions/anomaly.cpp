// anomaly.cpp: anomaly reports (see anomaly.h).
#include "framework/core/exceptions/anomaly.h"

#include "framework/hashing/processor/seh_guard.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

namespace zel::main {

namespace {

// Bundles the arguments and their count, because raise_continuable receives only one void pointer.
struct raise_request {
    ULONG_PTR arguments[EXCEPTION_MAXIMUM_PARAMETERS];
    DWORD count;
};

// The flags argument of 0 makes the exception continuable, so a handler may resume execution after
// RaiseException.
void raise_continuable(void* argument) {
    const auto* request = static_cast<const raise_request*>(argument);
    RaiseException(anomaly_exception_code, 0, request->count, request->arguments);
}

// A null text counts as 0 bytes, so report_anomaly(nullptr) raises the arguments {0, 0}.
uintptr_t text_length(const char* text) {
    return text == nullptr ? 0 : std::strlen(text);
}

} // namespace

void raise_anomaly(std::initializer_list<uintptr_t> arguments) noexcept {
    raise_request request{};
    // Arguments past the fifteenth are dropped: 17 would give count 15, which also keeps the copy
    // below inside the fixed array.
    request.count = static_cast<DWORD>(std::min<size_t>(arguments.size(), EXCEPTION_MAXIMUM_PARAMETERS));
    std::copy_n(arguments.begin(), request.count, request.arguments);
    seh::call_continuing(&raise_continuable, &request);
}

void report_anomaly(const char* text) noexcept {
    raise_anomaly({text_length(text), reinterpret_cast<uintptr_t>(text)});
}

void report_anomaly_value(const char* text, uint32_t value) noexcept {
    raise_anomaly({text_length(text), reinterpret_cast<uintptr_t>(text), value});
}

} // namespace zel::main
