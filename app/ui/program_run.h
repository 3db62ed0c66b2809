// program_run.h: the program's run from its command line to its exit code, with no way out
// that leaves its caller without a result.
//
// A C++ exception that left the program's main function would end it through std::terminate:
// code 3, no result text and no line in support.log. The run catches whatever its steps throw
// and ends as main_window.h's end_run_after_failure says: logged, a silent run's result printed
// (a run whose command line could not be read counts as silent), and a code that is never 0
// unless a package was made and its result printed.
//
//   int zel::main::program_main(int, wchar_t**) {
//       return zel::app::run_program([] { return parse_command_line(GetCommandLineW()); }, &run_tool);
//   }
#pragma once
#include "app/main/command_line.h"

#include <functional>

namespace zel::app {

// Fills CmdLineArgs from read_command_line, then returns what run returns: the start-up, the
// window and its message loop.
int run_program(const std::function<CmdLineArgs()>& read_command_line, const std::function<int()>& run) noexcept;

} // namespace zel::app
