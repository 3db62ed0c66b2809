/*
 * Turns a command line into a CmdLineArgs record in one pass from left to right, and hands out the
 * process's shared record. The parser fills a record of its own and leaves the shared one alone:
 * the caller has to assign the result.
 */
#include "app/main/command_line.h"

#include "framework/core/lifetime/shared_singleton.h"
#include "framework/core/text/nocase.h"

#include <windows.h>
#include <shellapi.h>

namespace {

// The argument array CommandLineToArgvW allocates, freed on every way out.
struct argument_array {
    wchar_t** items = nullptr;
    int count = 0;
    ~argument_array() {
        if (items != nullptr) {
            // The array and its strings are one block, so a single call frees both; the values
            // kept in CmdLineArgs are copies.
            LocalFree(items);
        }
    }
};

bool is_option(const wchar_t* argument, const wchar_t* option) {
    return zel::nocase::compare(argument, option) == 0;
}

} // namespace

std::shared_ptr<CmdLineArgs> CmdLineArgs::instance() {
    static constinit zel::lifetime::shared_singleton<CmdLineArgs> holder;
    return holder.get();
}

CmdLineArgs parse_command_line(const wchar_t* command_line) {
    CmdLineArgs args;
    argument_array arguments;
    arguments.items = CommandLineToArgvW(command_line, &arguments.count);
    if (arguments.items == nullptr) {
        return args;
    }
    for (int i = 0; i < arguments.count; ++i) {
        const wchar_t* argument = arguments.items[i];
        // "-email" or "-description" as the last argument has no value: it matches no branch and
        // is ignored.
        const bool has_value = i + 1 < arguments.count;
        if (is_option(argument, L"-silent")) {
            args.silent = true;
        } else if (is_option(argument, L"-ftp")) {
            args.upload = true;
        } else if (is_option(argument, L"-email") && has_value) {
            // Stepping over the value keeps it from being read as an option: "-email -silent"
            // gives the address "-silent" and leaves silent false.
            args.email = arguments.items[++i];
        } else if (is_option(argument, L"-description") && has_value) {
            args.description = arguments.items[++i];
        }
    }
    return args;
}
