// program_entry.cpp: the framework's wmain (see program_entry.h).
#include "framework/core/lifetime/program_entry.h"

#include "framework/core/lifetime/exit_lists.h"

int wmain(int argc, wchar_t** argv) {
    const int result = zel::main::program_main(argc, argv);
    zel::main::impl::after_main_list().run();
    return result;
}
