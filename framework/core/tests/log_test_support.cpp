// log_test_support.cpp: fixtures of the logging tests (see log_test_support.h).
#include "framework/core/tests/log_test_support.h"

#include "framework/core/handles/handle.h"
#include "framework/core/log/log_context.h"
#include "framework/core/storage/process_storage.h"
#include "framework/core/registry/registry_key.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>

namespace zel::test_support {

namespace {

constexpr DWORD debug_print_exception = 0x40010006; // DBG_PRINTEXCEPTION_C
constexpr wchar_t session_manager_key[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t pending_renames_value[] = L"PendingFileRenameOperations";

// A vectored handler serves the whole process and runs on whichever thread raised the exception,
// so the list is global and every access to it takes this lock.
std::mutex g_debugger_lock;
std::vector<std::string> g_debugger_texts;

// For this exception the first parameter is the text's length with its terminator and the second
// its address. strnlen is bounded by that length and drops the terminator, so "hi" arrives with
// length 3 and is stored as two characters. The catch-all keeps a failed allocation from throwing
// out of the handler, and the search continues in all cases, so the exception is handled as it
// would be without the capture.
LONG CALLBACK record_debugger_text(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* r = pointers->ExceptionRecord;
    if (r->ExceptionCode == debug_print_exception && r->NumberParameters >= 2) {
        try {
            const auto* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
            const size_t length = strnlen(text, static_cast<size_t>(r->ExceptionInformation[0]));
            const std::lock_guard lock(g_debugger_lock);
            g_debugger_texts.emplace_back(text, length);
        } catch (...) {
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

temp_folder::temp_folder() {
    static std::atomic<unsigned> counter{0};
    path_ = temp_path() + L"zel_log_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(counter++);
    // Process ids are reused, so a folder of the same name may remain from an earlier run. Failing
    // to remove it is ignored, while create_directories below throws if the folder cannot be made.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::wstring> temp_folder::names() const {
    std::vector<std::wstring> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        result.push_back(entry.path().filename().wstring());
    }
    // directory_iterator gives no particular order, so sorting is what lets tests compare against
    // a fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

debugger_capture::debugger_capture() {
    {
        // The list is emptied before the handler is installed, so no text of this capture can be
        // lost. The list is shared, so a second capture would erase the texts of a first one still
        // alive, and both handlers would then record each text; keep one at a time.
        const std::lock_guard lock(g_debugger_lock);
        g_debugger_texts.clear();
    }
    // The 1 puts the handler at the front of the chain, ahead of handlers that could end the
    // search before the text is recorded.
    handler_ = AddVectoredExceptionHandler(1, &record_debugger_text);
}

debugger_capture::~debugger_capture() {
    RemoveVectoredExceptionHandler(handler_);
}

std::vector<std::string> debugger_capture::texts() const {
    const std::lock_guard lock(g_debugger_lock);
    return g_debugger_texts;
}

std::vector<std::string> log_lines(const std::string& file_bytes) {
    std::string_view rest(file_bytes);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    std::vector<std::string> lines;
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        // Without a further CR LF, end is npos and substr takes all that remains, so "a\r\nb"
        // gives "a" and "b". An empty line in the middle is kept: "a\r\n\r\nb" gives "a", "" and
        // "b".
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return lines;
}

std::string message_of(const std::string& line) {
    // A header is four bracketed fields, each followed by one space: "[a] [b] [c] [d] text" gives
    // "text". A line with a header and no text also gives an empty string, so the result alone
    // does not tell the two cases apart.
    static const std::regex header(R"(^\[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[[^\]]*\] )");
    std::smatch match;
    if (!std::regex_search(line, match, header)) {
        return {};
    }
    return line.substr(static_cast<size_t>(match.length(0)));
}

pending_renames_guard::~pending_renames_guard() {
    registry::unique_key key;
    // The whole value is deleted, including entries that were there before the guard. If the key
    // cannot be opened for writing, the value stays and nothing is reported.
    if (key.open(HKEY_LOCAL_MACHINE, session_manager_key, KEY_SET_VALUE) == ERROR_SUCCESS) {
        RegDeleteValueW(key.get(), pending_renames_value);
    }
}

std::vector<std::wstring> pending_renames_guard::entries() {
    registry::unique_key key;
    DWORD bytes = 0;
    // The query without a buffer only fetches the size in bytes; a missing value ends here with an
    // empty list.
    if (key.open(HKEY_LOCAL_MACHINE, session_manager_key, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), pending_renames_value, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
        return {};
    }
    // The size is in bytes, the string in characters: 20 bytes give 10 characters plus one spare.
    // The second query writes the size it really delivered back to bytes, and the resize below
    // cuts the string to that.
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), pending_renames_value, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) != ERROR_SUCCESS) {
        return {};
    }
    // Pairs of source and target; a delete has an empty target, so empty strings are skipped.
    data.resize(bytes / sizeof(wchar_t));
    std::vector<std::wstring> result;
    for (size_t start = 0; start < data.size();) {
        // The min turns npos into the end of the data when the last string has no terminator. For
        // "a\0\0b\0" the loop stores "a", skips the empty string at index 2 and stores "b".
        const size_t end = std::min(data.find(L'\0', start), data.size());
        if (end > start) {
            result.push_back(data.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

scoped_log_context::scoped_log_context(const char* text) {
    // The slot is allocated and published once, by the first context in the process; the static
    // initialisation makes other threads wait for it. Later contexts on any thread reuse the same
    // index.
    static const DWORD slot = [] {
        const DWORD allocated = TlsAlloc();
        storage::set_value<DWORD>(log::detail::context_slot_entry, allocated);
        return allocated;
    }();
    slot_ = slot;
    // Only the pointer is stored, so the text must outlive this object.
    TlsSetValue(slot_, const_cast<char*>(text));
}

scoped_log_context::~scoped_log_context() {
    // The slot is set to null, not to its former value, so a nested context leaves the outer one
    // without text. The object must be destroyed on the thread that made it, since the slot's
    // value belongs to that thread.
    TlsSetValue(slot_, nullptr);
}

} // namespace zel::test_support
