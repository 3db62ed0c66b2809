// health_report.cpp: the health reports' writer and renderers (see health_report.h).
#include "support/collection/health/health_report.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/temp_files.h"
#include "support/collection/child_output.h"
#include "support/collection/command_run.h"
#include "framework/core/system/os_platform.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/utf8.h"
#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/self_protection.h"

#include <atomic>
#include <optional>

namespace zel::support_fwk::health {

namespace {

// 600,000 ms, ten minutes. Atomic so that it can be set while other threads read it;
// run_and_capture reads it once per run, so a change affects later runs only.
std::atomic<DWORD> tool_time_limit{10 * 60 * 1000};

// Empty for anything but lower-case ".dll" and ".exe" endings, and also when the platform value
// has no name, so that one odd file does not stop the whole listing. Drivers therefore have a
// digest but no architecture in the file list.
std::string architecture_of(const files::directory_entry& entry) {
    if (!entry.path.ends_with(L".dll") && !entry.path.ends_with(L".exe")) {
        return {};
    }
    try {
        return utf16_to_utf8(environment::architecture_name(entry.platform));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void add_closing_line(std::ostringstream& report, const std::string& line) {
    if (line.empty()) {
        return;
    }
    // sizeof counts the terminating zero, so the mark is 4 - 1 = 3 bytes long. A report of 3 bytes
    // has no lines yet and takes the note as its first line; a longer one needs a CR LF first,
    // because render_lines puts none after the last line.
    if (report.str().size() > sizeof byte_order_mark - 1) {
        report << "\r\n";
    }
    report << line;
}

// The bytes go to a temporary file, which is then added to the package; the guard removes that
// file when the function returns, so nothing may rely on it later.
void write_report(const std::wstring& name, const std::ostringstream& report) {
    const std::string bytes = report.str();
    const std::wstring temp = files::make_unique_temp_name(files::get_temp_directory());
    // A write that fails part-way (a full disk) throws and must not leave its piece behind.
    const files::delete_on_exit temp_guard(temp);
    try {
        files::set_file_content(temp, bytes.data(), bytes.size());
    } catch (const exceptions::error& failure) {
        // Records the missing report with its error code before rethrowing, so the gap is noted
        // even if a caller swallows the exception.
        note_own_file_missing((L"health\\" + name).c_str(), static_cast<uint32_t>(failure.code()));
        throw;
    }
    add_own_file_to_package(name.c_str(), temp.c_str(), L"health\\", true);
}

// Each line is path;size;version;architecture;digest, with unknown fields left empty so that the
// later ones keep their position.
std::ostringstream render_file_list(const std::vector<listed_file>& listed) {
    return render_lines(listed, [](const listed_file& file, std::string& line) {
        const files::directory_entry& entry = file.entry;
        std::string version;
        // A version equal to the default-constructed one counts as absent and leaves its field
        // empty.
        if (!(entry.version == files::file_version{})) {
            version = std::to_string(entry.version.major) + "." + std::to_string(entry.version.minor) + "." +
                      std::to_string(entry.version.build) + "." + std::to_string(entry.version.revision);
        }
        // UINT64_MAX marks an unknown size and is written as -1.
        const int64_t size = entry.size == UINT64_MAX ? -1 : static_cast<int64_t>(entry.size);
        line = utf16_to_utf8(entry.path) + ";" + std::to_string(size) + ";" + version + ";" + architecture_of(entry) +
               ";" + (file.digest.empty() ? std::string() : bytes_to_hex(file.digest.data(), file.digest.size()));
        // Drops empty fields at the end only: "a.log;12;;;" becomes "a.log;12", while
        // "a.sys;12;;;" followed by a digest keeps its empty middle fields. The size is never
        // empty, so the trimming stops there at the latest.
        while (!line.empty() && line.back() == ';') {
            line.pop_back();
        }
        return true;
    });
}

std::ostringstream render_process_list(const std::vector<sys::process_info>& processes) {
    return render_lines(processes, [](const sys::process_info& process, std::string& line) {
        line = utf16_to_utf8(process.image_file_name);
        // A process without an image name is left out instead of giving a blank line.
        return !line.empty();
    });
}

std::ostringstream render_service_list(const std::vector<std::pair<std::wstring, DWORD>>& services) {
    return render_lines(services, [](const std::pair<std::wstring, DWORD>& service, std::string& line) {
        // The state stays the numeric Windows code; a running service named Spooler gives
        // "Spooler: 4".
        line = utf16_to_utf8(service.first) + ": " + std::to_string(service.second);
        return true;
    });
}

std::ostringstream render_raw_output(const std::vector<uint8_t>& output) {
    std::ostringstream report;
    // Written with an explicit length, so zero bytes in the output survive; no byte-order mark is
    // added.
    report.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    return report;
}

void list_service_states(DWORD type_mask, const service_state_sink& found) {
    sys::for_each_service(type_mask, [&found](SC_HANDLE, const ENUM_SERVICE_STATUSW& entry) {
        // The name is copied into the pair's own string, so the sink can keep it after the
        // enumeration has moved on. The sink's result is passed back, which lets it end the
        // listing early.
        return found({entry.lpServiceName, entry.ServiceStatus.dwCurrentState});
    });
}

DWORD get_tool_time_limit() {
    return tool_time_limit.load();
}

void set_tool_time_limit(DWORD milliseconds) {
    tool_time_limit.store(milliseconds);
}

std::wstring expand_environment(const std::wstring& text) {
    const std::wstring expanded = expandEnvironmentStrings(text);
    // Windows leaves an unknown %NAME% in the text as it stands, which is what this looks for. Any
    // other '%' in the result, such as one in a folder name, throws as well.
    if (expanded.find(L'%') != std::wstring::npos) {
        throw exceptions::error(ERROR_ENVVAR_NOT_FOUND, L"Unable to expand all environment variables for source '%ls'!",
                                text.c_str());
    }
    return expanded;
}

std::vector<uint8_t> run_and_capture(const std::wstring& program, const std::wstring& arguments) {
    std::wstring command = L"\"" + expand_environment(program) + L"\"";
    if (!arguments.empty()) {
        command += L" " + arguments;
    }
    std::vector<uint8_t> output;
    command_request request{command, false, get_tool_time_limit()};
    // Output arrives in pieces of any size and is appended in order; the CR LF trimming has to
    // wait until the run is over.
    request.output = [&output](const uint8_t* bytes, size_t count) { output.insert(output.end(), bytes, bytes + count); };
    request.creation_hook = notify_self_protection;
    const std::optional<DWORD> exit_code = run_command(request);
    if (!exit_code) {
        throw exceptions::error(ERROR_TIMEOUT, L"The program ran out of time and was ended: %ls", command.c_str());
    }
    if (*exit_code != 0) {
        // What a failed tool printed is no report of the machine.
        throw exceptions::error(ERROR_PROCESS_ABORTED, L"The program ended with " + exit_code_text(*exit_code) +
                                                           L": " + command);
    }
    // Reads two bytes, so both callers check for a size of at least 2 first.
    const auto crlf_at = [&](size_t at) { return output[at] == '\r' && output[at + 1] == '\n'; };
    if (output.size() >= 2 && crlf_at(0)) {
        output.erase(output.begin(), output.begin() + 2);
    }
    // The size is tested again because the erase may have emptied the buffer: output of just CR LF
    // is gone by now, and size() - 2 would wrap around. Only one pair goes at each end, so further
    // blank lines stay.
    if (output.size() >= 2 && crlf_at(output.size() - 2)) {
        output.resize(output.size() - 2);
    }
    return output;
}

} // namespace zel::support_fwk::health
