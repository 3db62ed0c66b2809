// The program's entry: reads the command line, prepares the process, and runs the one window
// until it ends the program. The exit code is the window's: 0, or in silent mode the package
// result; the failure's code when the window cannot be made; when anything else throws, the
// result already printed, else 575 and in silent mode its text (program_run.h); the same after
// std::terminate or a crash on any thread, at once (last_resort_exit.h).
#include "app/editions/edition_table.h"
#include "app/main/command_line.h"
#include "app/main/kept_install_guid.h"
#include "app/main/last_resort_exit.h"
#include "app/main/support_ini.h"
#include "app/packer/lzma_packer.h"
#include "app/submission/request_bounds.h"
#include "app/submission/service_endpoints.h"
#include "app/ui/gui_libraries.h"
#include "app/ui/main_window.h"
#include "app/ui/program_run.h"

#include "support/collection/package/package_files.h"
#include "support/collection/product/product_info_job.h"

#include "framework/core/lifetime/program_entry.h"
#include "framework/net/client/http_settings.h"
#include "framework/net_diag/packet_responder/responder_host.h"

#include <commctrl.h>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>
#include <windows.h>

namespace {

int show_command() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

// The framework's requests (the external address, the network tests' configurations) within the
// tool's own bounds rather than the framework's hour without a size limit.
std::shared_ptr<const zel::net::HttpSettings> bounded_http_settings() {
    auto settings = std::make_shared<zel::net::HttpSettings>();
    settings->timeout_ms = zel::app::default_answer_time_limit_ms;
    settings->size_limit = zel::app::default_answer_size_limit;
    return settings;
}

// The tools the collection script runs travel LZMA-packed inside the program.
std::vector<uint8_t> unpack_tool_with_lzma(const void* packed, size_t size) {
    return zel::packers::lzma_packer().decompress_to_vector(packed, size);
}

// Everything after the command line: the process's start-up, then the window until it ends the
// program.
int run_tool() {
    std::srand(static_cast<unsigned>(std::time(nullptr)) + GetTickCount());
    InitCommonControls();
    // The status panels' details boxes and the painting need these until the window is gone.
    const zel::app::gui_libraries libraries;
    zel::support_fwk::set_tool_unpacker(&unpack_tool_with_lzma);
    zel::support_fwk::set_edition_namer(static_cast<std::wstring (*)(int32_t)>(&edition_display_name));
    // Before any network report builds its tests or runs.
    zel::net::set_default_http_settings(bounded_http_settings());
    zel::net_diag::set_packet_responder_host(zel::app::packet_responder_host());
    zel::support_fwk::health::set_report_hosts(zel::app::network_report_hosts());
    zel::app::support_ini_path();
    zel::app::keep_unstored_install_guids();

    if (zel::app::create_main_window(GetModuleHandleW(nullptr), show_command()) == nullptr) {
        return zel::app::finish_main_window();
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return zel::app::finish_main_window();
}

} // namespace

int zel::main::program_main(int, wchar_t**) {
    // Before anything can fail on any thread: such a run still ends with a text and a code.
    zel::app::install_last_resort_exit();
    // The command line first: a failure of anything after it then knows whether the run is silent.
    return zel::app::run_program([] { return parse_command_line(GetCommandLineW()); }, &run_tool);
}
