// command_execution.h: the execute action: a program run while the package is made, keeping
// the file it writes or what it prints.
//
// Three forms, chosen by the item: with an archive path and no '>' the command names an output
// file "%OutputFilePath%" (and possibly an embedded tool "%IDR_BIN_<name>%", unpacked from the
// program's resources for the run), which is packed; with an archive path and a '>' the text
// before the '>' runs and its standard output is packed; without an archive path up to 4095
// bytes of the standard output become the leaf's text. The script's text is expanded before the
// temporary paths replace its placeholders, so a '%' in a path is taken as it stands.
//
// Every run is bounded in time: a program that outlives its limit is ended with everything it
// started, the failure is logged in "support.log" and nothing is kept (value 1460). A program
// that ends with a code other than 0, or whose output file is empty, keeps nothing either: the
// output is judged as child_output.h says (logged, and the package marked where it must be).
// The task's cancellation (Cancel of the package) ends the program tree at once and the task as
// cancelled. Programs never get a standard-error handle they could block on, and only what is
// kept of the output is held: the redirect form writes it to its file as it arrives, the capture
// form reads and drops what lies beyond its 4095 bytes. Temporary files are deleted on every way
// out.
//
//   std::shared_ptr<execute_task> task = zel::support_fwk::RunAsync(L"ipconfig /all > x", false, L"IpConfig.txt", leaf);
//   task->wait_for_end(zel::tasklib::duration::infinite());
#pragma once
#include "support/collection/report/report_leaf.h"
#include "support/collection/script/collection_actions.h"

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::support_fwk {

// How long each form lets its program run; tests shorten them.
struct command_time_limits {
    DWORD output_file_ms = 10 * 60 * 1000;
    DWORD redirect_ms = 10 * 60 * 1000;
    DWORD capture_ms = 60 * 1000;
};
command_time_limits get_command_time_limits();
void set_command_time_limits(const command_time_limits& limits);

// The task's value: 0 when the result was kept, else a Win32-style code (2: no output file, 13:
// an empty one, each from a program that ended with 0 twice; 112: the disk is full; 1067: the
// program ended with another code; 1460: the program ran out of the item's time, its second run
// included, and was ended). submit_to
// hands the task to the task library (the collection run's container, by default the module task
// container).
std::shared_ptr<execute_task> RunAsync(const wchar_t* commandLine, bool visible, const wchar_t* archiveFilePath,
                                       cLeaf* leaf, const task_submit& submit_to = submit_to_global_pool);

namespace Files {

// The command with "%IDR_BIN_<name>%" replaced by the quoted path of the unpacked tool.
// Throws "Files::extractResource bin prefix not found", "Files::extractResource end of bin
// prefix not found", std::out_of_range for a name without a resource, and the resource's and
// the packer's errors.
std::wstring extractResource(const std::wstring& command, std::wstring& toolPath);

// The command with "%OutputFilePath%" replaced by the quoted path of a new temporary file; an
// extension written right after the placeholder ("%OutputFilePath%.txt") moves to the path.
// Throws "Files::createOutputFilePath placeholder not found".
std::wstring createOutputFilePath(const std::wstring& command, std::wstring& outputPath);

} // namespace Files

} // namespace zel::support_fwk
