// command_line.h: the program's command line, read once by the main function.
//
// The line comes from GetCommandLineW and is split by CommandLineToArgvW, so addresses and
// descriptions in any script reach the program unchanged (the narrow line WinMain receives is in
// the ANSI code page and would mangle them). Options are matched without regard to case; an
// option that takes a value takes the next argument whatever it looks like; the last of a
// repeated option wins; anything else is ignored.
//
//   *CmdLineArgs::instance() = parse_command_line(GetCommandLineW());
//   if (CmdLineArgs::instance()->silent) { ... }
#pragma once
#include <memory>
#include <string>

struct CmdLineArgs {
    bool silent = false;       // "-silent": no window shown, the result goes to standard output
    std::wstring email;        // "-email ADDRESS": pre-fills the form's address
    std::wstring description;  // "-description TEXT": pre-fills the form's description
    bool upload = false;       // "-ftp": submit even when sending is off

    // The process's one record; the main function fills it before the window exists.
    static std::shared_ptr<CmdLineArgs> instance();
};

// The options of a whole command line, the program's own path included as the first argument.
CmdLineArgs parse_command_line(const wchar_t* command_line);
