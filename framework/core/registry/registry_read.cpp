// registry_read.cpp: reading and testing registry values (see registry.h).
#include "framework/core/registry/registry.h"

#include "framework/core/registry/registry_key.h"
#include "framework/core/registry/registry_status.h"
#include "framework/core/text/string_split.h"

#include <algorithm>
#include <cstring>

namespace zel::registry {

namespace {

using detail::report;

// Reads with a growing buffer: ask for the size, then read, and grow again whenever the value
// grew in between (ERROR_MORE_DATA). The vector keeps the size of the last call.
LSTATUS read_value(HKEY key, const wchar_t* value_name, std::vector<uint8_t>& bytes, DWORD& type) {
    // Starting at zero makes the first pass a pure size query. A value without data succeeds there
    // and returns with bytes empty.
    DWORD size = 0;
    for (;;) {
        bytes.resize(size);
        const bool has_storage = !bytes.empty();
        DWORD reported = size;
        const LSTATUS status =
            RegQueryValueExW(key, value_name, nullptr, &type, has_storage ? bytes.data() : nullptr, &reported);
        // Success without storage only delivered the size, so it leads to another pass. For a
        // 10-byte value, the first pass reports 10 and the second reads it. Had the value grown to
        // 14 in between, the second pass would give ERROR_MORE_DATA and a third would read 14.
        if (!(status == ERROR_MORE_DATA || (!has_storage && status == ERROR_SUCCESS && reported != 0))) {
            return status;
        }
        // A size that does not grow would ask the same question for ever.
        size = reported > size ? reported : size * 2 + 2;
    }
}

// The whole bytes of a string value as text, NULs included.
std::wstring text_of(const std::vector<uint8_t>& bytes) {
    // The division would drop an odd last byte, so callers check for an even count first.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) {
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    }
    return text;
}

bool expand_environment(const std::wstring& text, std::wstring& expanded) {
    // One extra character leaves room for the terminating NUL, which is enough when the expansion
    // doesn't lengthen the text.
    std::wstring buffer(text.size() + 1, L'\0');
    for (;;) {
        const DWORD count = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (count == 0) {
            return false; // the last error is the expansion's
        }
        // The count includes the terminating NUL. With 6 characters of text the buffer holds 7; if
        // the result needs 12, the buffer grows to 12, the next call fits, and 11 characters are
        // kept. The loop repeats the check because the environment may change between the calls.
        if (count <= buffer.size()) {
            buffer.resize(count - 1);
            // The caller may pass the same string as text and expanded, so expanded is assigned
            // only once text is no longer needed.
            expanded = std::move(buffer);
            return true;
        }
        buffer.resize(count);
    }
}

// Number fixes the exact byte count, so a REG_DWORD holding 2 or 8 bytes is refused just like a
// wrong type. On any failure value keeps its old content.
template <class Number>
bool get_number(HKEY key, const wchar_t* subkey, const wchar_t* value_name, DWORD expected_type, Number& value,
                REGSAM view) {
    std::vector<uint8_t> bytes;
    DWORD type = REG_NONE;
    if (!get_raw_value(key, subkey, value_name, bytes, type, view)) {
        return false;
    }
    if (type != expected_type || bytes.size() != sizeof(Number)) {
        return report(ERROR_INVALID_DATA);
    }
    std::memcpy(&value, bytes.data(), sizeof(Number));
    return report(ERROR_SUCCESS);
}

} // namespace

bool value_exists(HKEY key, const wchar_t* subkey, const wchar_t* value_name, REGSAM view) {
    if (key == nullptr) {
        return report(ERROR_INVALID_PARAMETER);
    }
    unique_key opened;
    LSTATUS status = opened.open(key, subkey, KEY_QUERY_VALUE | view);
    // With no subkey, open just borrows the key without asking the registry, so this query is what
    // tests the handle.
    if (status == ERROR_SUCCESS && (subkey == nullptr || *subkey == L'\0')) {
        status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    if (status == ERROR_SUCCESS && value_name != nullptr) {
        // Null type, data and size pointers ask only whether the value exists. An empty name means
        // the key's default value.
        status = RegQueryValueExW(opened.get(), value_name, nullptr, nullptr, nullptr, nullptr);
    }
    // "Not there" is an answer, not an error.
    report(status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status);
    // The result comes from status, because a missing key or value is reported as success yet must
    // still return false.
    return status == ERROR_SUCCESS;
}

bool get_raw_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, std::vector<uint8_t>& bytes,
                   DWORD& type, REGSAM view) {
    if (key == nullptr) {
        return report(ERROR_INVALID_PARAMETER);
    }
    unique_key opened;
    LSTATUS status = opened.open(key, subkey, KEY_QUERY_VALUE | view);
    if (status != ERROR_SUCCESS) {
        return report(status);
    }
    // The type goes to a local first, so the caller's type changes only after a complete read.
    DWORD read_type = REG_NONE;
    status = read_value(opened.get(), value_name, bytes, read_type);
    if (status == ERROR_SUCCESS) {
        type = read_type;
    }
    return report(status);
}

bool get_string_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, std::wstring& value,
                      REGSAM view) {
    std::vector<uint8_t> bytes;
    DWORD type = REG_NONE;
    if (!get_raw_value(key, subkey, value_name, bytes, type, view)) {
        return false;
    }
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes.size() % sizeof(wchar_t) != 0) {
        return report(ERROR_INVALID_DATA);
    }
    std::wstring text = text_of(bytes);
    // Without a NUL, find gives npos and min keeps the full length. For "ab", NUL, "cd" the size
    // is 5 and the NUL is at 2, so "ab" remains.
    text.resize(std::min(text.size(), text.find(L'\0')));
    if (type == REG_EXPAND_SZ && !expand_environment(text, text)) {
        // No report here, as the failed expansion has already set the last error.
        return false;
    }
    value = std::move(text);
    return report(ERROR_SUCCESS);
}

bool get_multi_string_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name,
                            std::vector<std::wstring>& strings, REGSAM view) {
    std::vector<uint8_t> bytes;
    DWORD type = REG_NONE;
    if (!get_raw_value(key, subkey, value_name, bytes, type, view)) {
        return false;
    }
    if (type != REG_MULTI_SZ || bytes.size() % sizeof(wchar_t) != 0) {
        return report(ERROR_INVALID_DATA);
    }
    std::wstring text = text_of(bytes);
    // Two NULs are the normal ending: one closes the last string, the other the list. Stopping at
    // two preserves empty strings before them: "a" followed by three NULs keeps one NUL and yields
    // "a" and an empty string.
    for (int dropped = 0; dropped < 2 && !text.empty() && text.back() == L'\0'; ++dropped) {
        text.pop_back();
    }
    std::vector<std::wstring> found;
    // The string is built with an explicit length of one, since the literal L"\0" would convert to
    // an empty string.
    strings::split(text, found, true, false, L'\0', std::wstring(1, L'\0'));
    strings = std::move(found);
    return report(ERROR_SUCCESS);
}

bool read_micro_updates(HKEY key, std::vector<std::wstring>& updates) {
    // The null subkey reads from key itself, which therefore needs KEY_QUERY_VALUE access and
    // stays open afterwards.
    return get_multi_string_value(key, nullptr, L"MicroUpdates", updates);
}

bool get_dword_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, DWORD& value, REGSAM view) {
    return get_number(key, subkey, value_name, REG_DWORD, value, view);
}

bool get_qword_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, uint64_t& value, REGSAM view) {
    return get_number(key, subkey, value_name, REG_QWORD, value, view);
}

} // namespace zel::registry
