// program_entry.h: the entry of every executable of the project.
//
// The C runtime calls the framework's wmain (for console and GUI programs alike: with
// -municode the MinGW start-up code always calls wmain), which calls the executable's own
// program_main and, when that returns, runs the executable's after-main at-exit list before
// the runtime's exit begins. Link the target zel_program_entry and define program_main:
//
//   int zel::main::program_main(int argc, wchar_t** argv) { return run_the_application(argc, argv); }
//
// Resulting order of a process:
//   start-up: list A is registered with the runtime (before any static initialiser), then the
//             static initialisers run, then program_main;
//   exit:     program_main returns
//             -> list B (among its actions the process-wide on-exit callbacks, which run every
//                lifetime at-exit action of priority 200,000 and above, highest first)
//             -> the runtime's exit callbacks in reverse order of registration:
//                static destructors registered after the first lifetime at-exit registration,
//                the remaining lifetime at-exit actions (below 200,000, highest first),
//                static destructors registered before it,
//                list A.
#pragma once

namespace zel::main {

// The executable's main function; each executable that links zel_program_entry defines it.
int program_main(int argc, wchar_t** argv);

} // namespace zel::main
