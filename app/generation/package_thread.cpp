#include "app/generation/package_thread.h"

#include "app/analytics/analytics_event.h"
#include "app/generation/package_generation.h"
#include "app/generation/package_naming.h"
#include "app/generation/package_options.h"
#include "app/generation/package_settling.h"
#include "app/generation/package_state.h"
#include "app/generation/upload_time.h"
#include "app/main/command_line.h"
#include "app/main/failure_text.h"
#include "app/main/option_choices.h"
#include "app/main/last_resort_exit.h"
#include "app/main/support_ini.h"
#include "app/submission/ticket_text.h"
#include "app/texts/ui_text_ids.h"

#include "support/collection/av_settings.h"
#include "support/collection/log/standard_error_notice.h"
#include "support/collection/log/support_log.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/product/identity/product_info.h"
#include "framework/product/product_state_wait.h"
#include "framework/product/setup_info/setup_info.h"
#include "app/zip/package_progress.h"

#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <shlobj.h>

namespace zel::app {

namespace {

std::wstring local_application_data() {
    try {
        return files::get_shell_folder_path(CSIDL_LOCAL_APPDATA);
    } catch (const std::exception&) {
        return L".";
    }
}

uint32_t package_number() {
    uint32_t number = static_cast<uint32_t>(std::rand());
    try {
        const std::shared_ptr<SetupInfoHolder> setup = SetupInfo::instance();
        if (setup->loaded) {
            number = package_number_from_guid(setup->info.installGuid);
        } else if (!setup->in_time) {
            support_log("The product's state was not read within %u s: the package's number is a random one",
                        static_cast<unsigned>(product::product_state_wait.count() / 1000));
        }
    } catch (const std::exception&) {
        // Without the product's state the number stays random.
    }
    return number;
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// "AutoSend" exactly 1 (its default), or "-ftp". A choice of this process's Options dialog that
// the file could not take counts before the file. A settings file that cannot tell whether sending
// is on (it exists but cannot be read, or is no file, or may have lost lines and does not state
// it, or was read in part without the key) takes it as off: without "-ftp" nothing is sent, and
// the package records why.
bool sending_is_on(PackageState& state) {
    if (CmdLineArgs::instance()->upload) {
        return true;
    }
    const support_ini_reading settings = read_support_settings();
    const chosen_value send = chosen_option(settings, auto_send_choice);
    state.sending_taken_off.store(send.taken_private);
    if (send.taken_private) {
        support_log("The package is not sent: Support.ini %s, and AutoSend was not stated there, so sending is taken "
                    "as off", send.reason.c_str());
    }
    return send.value == 1;
}

// One submission attempt: 0, or the code of the error that ended it (never 0 for a failure).
uint32_t submit_once(const std::wstring& package_path, const package_form& form) {
    try {
        reach_package_step("submission");
        // Cancel stops the upload between chunks, as it stops the zip writer.
        submit_package(package_path, form.email, form.case_id,
                       [] { return zip::package_progress().cancelled.load() != 0; });
        return 0;
    } catch (const exceptions::error& failure) {
        const std::wstring context = L"Pelterra client: " + to_wide(failure.what());
        const uint32_t code = static_cast<uint32_t>(failure.code());
        support_log_win32_error(code, context.c_str());
        return code != 0 ? code : ERROR_GEN_FAILURE;
    } catch (...) {
        // Whatever else stops an attempt (no memory, an exception of no standard type) is that
        // attempt's failure: the package was made, and the next attempt may still send it.
        support_log("Pelterra client: %s", current_failure_text());
        return ERROR_INTERNAL_ERROR;
    }
}

// Submits the finished package in up to two attempts; the second starts again from the ticket.
uint32_t submit_finished_package(HWND window, PackageState& state, const package_form& form) {
    PostMessageW(window, package_uploading_message, 0, 0);
    send_analytics_event(L"Step2", L"UploadingPackage", L"Start", 0);
    uint32_t result = package_result::cancelled;
    for (int attempt = 0; attempt < 2 && zip::package_progress().cancelled.load() == 0; ++attempt) {
        result = submit_once(state.package_path, form);
        if (result == 0) {
            record_upload_time(*support_fwk::AvSettings::instance());
            support_log("Files were successfully uploaded to Pelterra.");
            state.sent.store(true);
            break;
        }
    }
    // A Cancel while an attempt waited for its answer ends that attempt with another error.
    if (result != 0 && zip::package_progress().cancelled.load() != 0) {
        result = package_result::cancelled;
    }
    send_analytics_event(L"Step2", L"UploadingPackage", result == 0 ? L"End (success)" : L"End (fail)", result);
    return result;
}

void log_unusable_name(const package_name& name) {
    if (name.error == package_result::no_free_name) {
        support_log("No package is made: every name tried in the package folder exists already (the last \"%S\")",
                    name.path.c_str());
    } else {
        support_log("No package is made: the file system cannot take its path \"%S\" (error %lu)", name.path.c_str(),
                    name.system_error);
    }
}

uint32_t make_package(HWND window, const package_form& form) {
    // Whatever ends this package, the window must not show the last one's as its result.
    package_state().forget_outcome();
    const std::wstring folder = prepare_package_folder();
    if (folder.empty()) {
        return package_result::package_folder_unusable;
    }
    const uint32_t init = init_support(folder.c_str());
    if (init == package_result::already_initialised) {
        // Another package still owns the state; this one must not touch it.
        return init;
    }

    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    // The process id, spread over the whole word, keeps two runs started at the same moment from
    // drawing the same names.
    std::srand((static_cast<unsigned>(std::time(nullptr)) + GetTickCount()) ^ (GetCurrentProcessId() * 2654435761u));
    PackageState& state = package_state();
    const package_name name = choose_package_name(folder, utc, package_number(), [] { return std::rand(); });
    state.file_id = name.file_id;
    state.package_path = name.path;
    if (name.error != 0) {
        log_unusable_name(name);
        finish_package();
        return name.error;
    }

    // What a run that ended without cleaning up left of the user's data in the temporary folder.
    if (const unsigned removed = remove_ticket_texts_of_ended_runs()) {
        support_log("Removed %u ticket text file(s) that ended runs left in the temporary folder", removed);
    }
    const uint32_t options = read_package_options(CmdLineArgs::instance()->silent);
    state.sending.store(sending_is_on(state));
    const uint32_t generated = generate_package(options);
    state.made.store(generated == package_result::success);
    uint32_t result = generated;
    if (generated == package_result::success && state.sending.load()) {
        result = submit_finished_package(window, state, form);
    }
    finish_package();

    if (!claim_package_settling()) {
        support_log("The session's end has settled the package");
    } else if (result == package_result::cancelled) {
        files::delete_file_itself(state.package_path);
    } else if (generated == package_result::success && file_exists(state.package_path)) {
        // Only a finished package may be offered to the user later, sent or not. The result page
        // offers it from what this thread kept.
        keep_package(state);
    }
    return result;
}

// An exception ended the package's road (only inside a catch block). One that came while the
// package was made leaves no package (generation deleted its zip): it could not be created, for
// want of memory (8) or else (575). A package made stays what it is: a package kept whose
// submission did not succeed, or one sent.
uint32_t end_after_exception() noexcept {
    PackageState& state = package_state();
    uint32_t result = package_result::zip_not_created;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
    }
    const bool made = state.made.load();
    try {
        support_log(made ? "The package's road failed after it was made: %s" : "The package could not be made: %s",
                    current_failure_text());
    } catch (...) {
        // The result below still says what became of the package.
    }
    if (made) {
        result = broken_off_result(true, state.sending.load(), state.sent.load());
        state.kept.store(file_exists(state.package_path));
    }
    // The next package must find the state free and the archive closed.
    try {
        finish_package();
    } catch (...) {
        support_log("The package's state could not be cleared: %s", current_failure_text());
    }
    return result;
}

// No package is made, and no log is kept: the run has no folder of its own. Nothing else takes the
// folder's place: Local AppData around it is every program's, and a support.log or "CaseloomTmp"
// there may be anyone's.
std::wstring refuse_package_folder(const std::wstring& folder, const std::wstring& why) {
    support_fwk::set_support_log_folder({});
    support_fwk::tell_once_on_standard_error(support_fwk::notice::package_folder_refused,
                                             L"The package folder \"" + folder + L"\" cannot be used: " + why +
                                                 L": no package is made and nothing is written there");
    return {};
}

} // namespace

std::wstring prepare_package_folder() {
    return prepare_package_folder_in(local_application_data(), product::get_product_info().brand);
}

std::wstring prepare_package_folder_in(const std::wstring& local_folder, int32_t brand) {
    const std::wstring folder = local_folder + L"\\" + package_folder_name(brand);
    if (!files::create_directories(folder)) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return refuse_package_folder(folder, L"a file, not a folder, holds its place, and is left alone");
        }
        return refuse_package_folder(folder, L"it cannot be made (error " + std::to_wstring(error) + L")");
    }
    // The package folder is the tool's own: through a link in its place the run would write its
    // log, stage, clean up and delete wherever the link points.
    if (!files::is_directory_link(folder)) {
        return folder;
    }
    if (!files::remove_directory_link(folder) || !files::create_directories(folder) ||
        files::is_directory_link(folder)) {
        const DWORD error = GetLastError();
        return refuse_package_folder(folder, L"it is a link that cannot be removed as a link (error " +
                                                 std::to_wstring(error) + L"), and what it points to is left alone");
    }
    support_fwk::set_support_log_folder(folder);
    support_log("Removed the link \"%S\" in place of the package folder; what it points to was left alone",
                folder.c_str());
    return folder;
}

uint32_t package_worker_thread(HWND window, const package_form& form) {
    uint32_t result = package_result::zip_not_created;
    try {
        result = make_package(window, form);
    } catch (...) {
        result = end_after_exception();
    }
    send_analytics_event(L"Step2", L"GeneratingPackage", result == 0 ? L"End (success)" : L"End (fail)", result);
    PostMessageW(window, package_done_message, result, 0);
    return result;
}

std::shared_ptr<tasklib::thread> start_package_thread(HWND window, package_form form) {
    std::shared_ptr<tasklib::thread> worker = tasklib::thread::create(
        "package", [window, form = std::move(form)] { package_worker_thread(window, form); });
    worker->start(THREAD_PRIORITY_NORMAL);
    return worker;
}

unsigned result_text_id(uint32_t result, bool made, bool sent, bool sending_taken_off) {
    if (result == package_result::success) {
        return sent ? text_id::uploaded : sending_taken_off ? text_id::created_sending_taken_off : text_id::created;
    }
    if (result == package_result::cancelled) {
        return text_id::aborted_by_user;
    }
    // A package made fails only in its submission; any other failure is one of making it, and no
    // upload was tried.
    return made ? text_id::upload_failed : text_id::not_created;
}

} // namespace zel::app
