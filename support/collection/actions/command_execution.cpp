// command_execution.cpp: the execute action (see command_execution.h).
#include "support/collection/actions/command_execution.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"
#include "framework/core/files/path_text.h"
#include "framework/core/files/resources.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/handles/handle.h"
#include "framework/core/text/string_replace.h"
#include "support/collection/child_output.h"
#include "support/collection/command_run.h"
#include "support/collection/enum_stringizer.h"
#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"
#include "support/collection/script/script_environment.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/task/task_with_proc.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace zel::support_fwk {

namespace {

constexpr wchar_t bin_prefix[] = L"%IDR_BIN_";
constexpr wchar_t output_placeholder[] = L"%OutputFilePath%";
constexpr size_t capture_limit = 4095;

std::mutex limits_lock;
command_time_limits limits;

const EnumStringizer<int>& resource_ids() {
    static const EnumStringizer<int> ids{{210, "IDR_BIN_BOOTROLL"}};
    return ids;
}

std::wstring new_temp_path() {
    return files::make_unique_temp_name(files::get_temp_directory());
}

std::wstring quoted(const std::wstring& path) {
    return L"\"" + path + L"\"";
}

// The command's standard output kept in a file as it arrives, so a program that floods its output
// costs disk, not the memory of this process.
class output_file_sink {
public:
    explicit output_file_sink(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!file_) {
            throw exceptions::error(static_cast<int32_t>(GetLastError()), L"set_file_content '%ls'", path.c_str());
        }
    }

    void write(const uint8_t* bytes, size_t count) { files::write_whole_or_throw(file_.get(), bytes, count); }

private:
    win::unique_handle file_;
};

// Where the next placeholder of a path ("%IDR_BIN_<name>%", "%OutputFilePath%") starts at or
// after from, and its length; npos when none follows. A tool placeholder without its closing '%'
// reaches to the end, where Files::extractResource reports it.
std::pair<size_t, size_t> next_path_placeholder(const std::wstring& command, size_t from) {
    const size_t tool = command.find(bin_prefix, from);
    const size_t output = command.find(output_placeholder, from);
    if (tool < output) {
        const size_t end = command.find(L'%', tool + 1);
        return {tool, (end == std::wstring::npos ? command.size() : end + 1) - tool};
    }
    return {output, std::size(output_placeholder) - 1};
}

// The command with everything but its path placeholders expanded.
std::wstring expand_around_placeholders(const std::wstring& command) {
    const std::shared_ptr<Environment> environment = Environment::instance();
    const auto expanded = [&](size_t from, size_t to) {
        return from == to ? std::wstring() : environment->expand(command.substr(from, to - from).c_str());
    };
    std::wstring result;
    size_t done = 0;
    for (;;) {
        const auto [at, length] = next_path_placeholder(command, done);
        if (at == std::wstring::npos) {
            return result + expanded(done, command.size());
        }
        result += expanded(done, at);
        result.append(command, at, length);
        done = at + length;
    }
}

// The name and the "Folder\" of an archive path; a path without a separator goes to the root.
uint32_t pack_result(const wchar_t* archiveFilePath, const std::wstring& file, cLeaf* leaf) {
    const std::wstring archive = archiveFilePath;
    const std::wstring name = files::get_file_name(archive);
    const std::wstring folder = files::get_parent_directory(archive) + L"\\";
    const uint32_t result = add_own_file_to_package(name.c_str(), file.c_str(), folder.c_str(), true);
    if (result == 0 && leaf != nullptr) {
        leaf->setText(archive);
    }
    return result;
}

unsigned long run_output_file_form(const std::wstring& commandLine, bool visible, const std::wstring& archiveFilePath,
                                   cLeaf* leaf) {
    std::wstring output;
    // Also when the run is cancelled or fails: what the program wrote does not outlive the task.
    const files::delete_on_exit output_guard(output);
    {
        std::wstring tool;
        const files::delete_on_exit tool_guard(tool);
        // The script's text is expanded before the paths go in: a '%' in a path (a user name
        // with one in it) must not be read as a placeholder of the script.
        std::wstring command = expand_around_placeholders(commandLine);
        if (command.find(bin_prefix) != std::wstring::npos) {
            command = Files::extractResource(command, tool);
        }
        command = Files::createOutputFilePath(command, output);
        const child_output judged{archiveFilePath, output, output_format::opaque, {},
                                  get_command_time_limits().output_file_ms};
        // Judged while the tool still takes its room: the disk as the program met it.
        if (const uint32_t refused = run_and_judge(judged, [&](DWORD limit_ms) {
                return run_command({command, visible, limit_ms});
            })) {
            return refused;
        }
    }
    return pack_result(archiveFilePath.c_str(), output, leaf);
}

unsigned long run_redirect_form(const std::wstring& cutCommand, bool visible, const std::wstring& archiveFilePath,
                                cLeaf* leaf) {
    const std::wstring command = Environment::instance()->expand(cutCommand.c_str());
    const std::wstring temp = new_temp_path();
    const files::delete_on_exit temp_guard(temp);
    const child_output judged{archiveFilePath, temp, output_format::printed, {}, get_command_time_limits().redirect_ms};
    const uint32_t refused = run_and_judge(judged, [&](DWORD limit_ms) {
        output_file_sink printed(temp);
        command_request request{command, visible, limit_ms};
        request.output = [&printed](const uint8_t* bytes, size_t count) { printed.write(bytes, count); };
        return run_command(request);
    });
    if (refused != 0) {
        return refused;
    }
    return pack_result(archiveFilePath.c_str(), temp, leaf);
}

// Runs the command as written, without a window; its standard error goes nowhere, so it never
// blocks on it. What it prints beyond the kept bytes is read and dropped, so it never blocks on
// its output either.
unsigned long run_capture_form(const std::wstring& command, cLeaf* leaf) {
    if (leaf == nullptr) {
        return ERROR_TIMEOUT;  // what the action has always answered without a leaf
    }
    std::string text;
    const child_output judged{command, L"", output_format::printed, {}, get_command_time_limits().capture_ms};
    try {
        if (const uint32_t refused = run_and_judge(judged, [&](DWORD limit_ms) {
                command_request request{command, false, limit_ms};
                request.output = [&text](const uint8_t* bytes, size_t count) {
                    text.append(reinterpret_cast<const char*>(bytes), std::min(count, capture_limit - text.size()));
                };
                return run_command(request);
            })) {
            return refused;
        }
    } catch (const exceptions::error&) {
        text.clear();  // a program that cannot be started gives an empty text
    }
    leaf->setNarrowText(text.c_str());
    return 0;
}

template <class Body>
std::shared_ptr<execute_task> submit(const task_submit& to, Body body) {
    auto task = tasklib::make_task("zel::support_fwk::RunAsync", [body = std::move(body)]() -> unsigned long {
        // A task cancelled before it started runs on the cancelling thread: it starts nothing.
        if (tasklib::this_task::is_cancelled()) {
            throw tasklib::canceled_exception();
        }
        return body();
    });
    to(task, 0, false);
    return task;
}

} // namespace

command_time_limits get_command_time_limits() {
    const std::lock_guard guard(limits_lock);
    return limits;
}

void set_command_time_limits(const command_time_limits& new_limits) {
    const std::lock_guard guard(limits_lock);
    limits = new_limits;
}

std::shared_ptr<execute_task> RunAsync(const wchar_t* commandLine, bool visible, const wchar_t* archiveFilePath,
                                       cLeaf* leaf, const task_submit& submit_to) {
    const std::wstring command = commandLine != nullptr ? commandLine : L"";
    if (archiveFilePath == nullptr) {
        return submit(submit_to, [command, leaf]() -> unsigned long { return run_capture_form(command, leaf); });
    }
    const std::wstring archive = archiveFilePath;
    const size_t redirect = command.find(L'>');
    if (redirect == std::wstring::npos) {
        return submit(submit_to, [command, visible, archive, leaf]() -> unsigned long {
            return run_output_file_form(command, visible, archive, leaf);
        });
    }
    const std::wstring cut = command.substr(0, redirect);
    return submit(submit_to, [cut, visible, archive, leaf]() -> unsigned long {
        return run_redirect_form(cut, visible, archive, leaf);
    });
}

namespace Files {

std::wstring extractResource(const std::wstring& command, std::wstring& toolPath) {
    const size_t start = command.find(bin_prefix);
    if (start == std::wstring::npos) {
        throw exceptions::error("Files::extractResource bin prefix not found");
    }
    const size_t end = command.find(L'%', start + 1);
    if (end == std::wstring::npos) {
        throw exceptions::error("Files::extractResource end of bin prefix not found");
    }
    const std::wstring name = command.substr(start + 1, end - start - 1);
    const int id = resource_ids().value(std::string(name.begin(), name.end()));
    const std::vector<uint8_t> packed = files::load_resource(static_cast<uint16_t>(id), L"BIN");
    const std::vector<uint8_t> tool = unpack_tool(packed.data(), packed.size());

    toolPath = new_temp_path();
    std::wstring result = command;
    strings::replace_all(result, L"%" + name + L"%", quoted(toolPath));
    files::set_file_content(toolPath, tool.data(), tool.size());
    return result;
}

std::wstring createOutputFilePath(const std::wstring& command, std::wstring& outputPath) {
    const size_t at = command.find(output_placeholder);
    if (at == std::wstring::npos) {
        throw exceptions::error("Files::createOutputFilePath placeholder not found");
    }
    outputPath = new_temp_path();
    std::wstring result = command;
    const size_t after = at + std::size(output_placeholder) - 1;
    if (after < result.size() && result[after] == L'.') {
        const size_t blank = result.find(L' ', after);
        const size_t length = (blank == std::wstring::npos ? result.size() : blank) - after;
        outputPath += result.substr(after, length);
        result.erase(after, length);
    }
    strings::replace_all(result, output_placeholder, quoted(outputPath));
    return result;
}

} // namespace Files

} // namespace zel::support_fwk
