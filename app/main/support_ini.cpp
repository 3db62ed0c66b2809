/*
 * Finds the one "Support.ini" of the process, and reads and writes its keys under a named mutex. A
 * reading takes the turn, parses the file anew and logs once what is odd about it; the int and
 * string readers each pick one key out of such a reading. A write checks the value, takes the
 * turn, checks that the file may be written, and only then hands the key to write_support_ini_key.
 * Failures travel as false plus the thread's last error, so the order of logging and SetLastError
 * matters throughout.
 */
#include "app/main/support_ini.h"

#include "app/main/option_choices.h"
#include "app/main/support_ini_unicode.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/shell_folders.h"
#include "framework/core/files/whole_file.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <shlobj.h>
#include <windows.h>

namespace zel::app {

namespace {

// Far longer than any profile call takes, short enough that a hung holder cannot stall a run.
constexpr DWORD turn_timeout_ms = 10000;

std::wstring local_application_data() {
    try {
        return files::get_shell_folder_path(CSIDL_LOCAL_APPDATA);
    } catch (const std::exception&) {
        // An exception let out here would leave the static path in support_ini_path unset and
        // reach every reader and writer.
        return {};
    }
}

// Once per process: every key's reading meets the same file.
void log_unusual_reading(const support_ini_reading& reading) {
    static std::atomic<bool> doubt_logged{false};
    static std::atomic<bool> partial_logged{false};
    const std::wstring keys = reading.common.empty() ? L"nothing" : reading.common_text();
    // The exchange runs only when the condition before it holds, so an ordinary reading uses up
    // neither flag. Doubt and error share one flag: whichever comes first is the only one logged.
    // A file both doubtful and partial logs its doubt at the first reading and its size at the
    // second, when the first test fails and control falls through.
    if (reading.doubt != support_ini_doubt::none && !doubt_logged.exchange(true)) {
        support_log("Support.ini %s: it may have lost lines, so each choice it does not state is taken as off until "
                    "the tool's next write states it; what it states counts: %S",
                    doubt_text(reading.doubt), keys.c_str());
    } else if (reading.error != 0 && !doubt_logged.exchange(true)) {
        support_log("Support.ini %s: its settings are unknown, and each choice is taken as off",
                    reading.doubt_reason().c_str());
    } else if (reading.partial && !partial_logged.exchange(true)) {
        support_log("Support.ini has more than %u bytes, far more than a settings file holds: its settings are read "
                    "from the whole lines of its first %u bytes, where section Common holds: %S%s",
                    static_cast<unsigned>(support_ini_conversion_limit),
                    static_cast<unsigned>(support_ini_conversion_limit), keys.c_str(),
                    reading.common_whole ? ""
                                         : "; a key not found there is unknown, as the file may hold it further on, "
                                           "and a choice not found there is taken as off");
    }
}

// A user who made the file read-only, or an account that keeps it from this user, keeps it as it
// is, bytes, attribute and rights, and support.log names the key that was not written (the
// whole-file write refuses such a file too, without a word). Why, or none when it may be written.
const char* write_refusal_text(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // No refusal is given for a missing file or a directory: the write itself then decides and
    // supplies the code.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return "is read-only";
    }
    return files::write_refusal(path) == ERROR_ACCESS_DENIED ? "may not be written by this user" : nullptr;
}

} // namespace

std::wstring support_ini_path_in(const std::wstring& folder) {
    return (folder.empty() ? std::wstring(L".") : folder) + L"\\Support.ini";
}

const std::wstring& support_ini_path() {
    static const std::wstring path = support_ini_path_in(local_application_data());
    return path;
}

support_ini_turn::support_ini_turn()
    : named_mutex_turn(win::file_mutex_name(L"caseloom-settings", support_ini_path()), turn_timeout_ms) {}

bool has_control_character(std::wstring_view text) noexcept {
    // A null character counts too: the reader would end the value there. A space (0x20) and 0xA0
    // lie just outside the ranges and pass.
    return std::any_of(text.begin(), text.end(),
                       [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

support_ini_reading read_support_settings() {
    const support_ini_turn turn;
    support_ini_reading reading = read_support_ini(support_ini_path());
    log_unusual_reading(reading);
    return reading;
}

int read_support_int(const wchar_t* key, int default_value) {
    // Not for the user's choices: a key the file cannot tell gives default_value here, not the
    // private value. With no AutoSend line in a file that lost lines, a default of 1 gives 1,
    // where support_ini_reading::choice gives 0.
    return read_support_settings().number(key, default_value);
}

std::wstring read_support_string(const wchar_t* key) {
    // A missing key and a key stated with an empty value look the same to the caller.
    return read_support_settings().text(key).value_or(std::wstring());
}

bool write_support_string(const wchar_t* key, const std::wstring& value) {
    // Tested before the turn is taken, so a bad value fails at once instead of waiting up to ten
    // seconds.
    if (has_control_character(value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const support_ini_turn turn;
    if (!turn.held()) {
        SetLastError(turn.error());
        return false;
    }
    if (const char* refusal = write_refusal_text(support_ini_path())) {
        support_log("Support.ini %s: %S is not written to it", refusal, key);
        // Set after support_log, which may change the last error itself.
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    restated_choices restated;
    const DWORD error = write_support_ini_key(support_ini_path(), key, value, &restated);
    // The file now states these private values, and a later reading alone could not tell them from
    // the user's own choices; the note keeps them apart for this process.
    for (const std::wstring& taken_off : restated.taken_off) {
        note_choice_taken_off(taken_off, restated.doubt);
    }
    SetLastError(error);
    return error == 0;
}

bool write_support_string_or_log(const wchar_t* key, const std::wstring& value) {
    if (write_support_string(key, value)) {
        return true;
    }
    // Saved before logging can overwrite it, and put back afterwards. A read-only file leaves two
    // lines in the log: the refusal from write_support_string, then this one with code 5.
    const DWORD error = GetLastError();
    support_log("%S could not be written to Support.ini (code %lu)", key, error);
    SetLastError(error);
    return false;
}

} // namespace zel::app
