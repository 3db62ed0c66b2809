#include "app/generation/package_generation.h"

#include "app/generation/collection_run.h"
#include "app/generation/package_options.h"
#include "app/generation/package_state.h"
#include "app/generation/run_staging.h"
#include "app/package/package_archive.h"
#include "app/package/registry_string.h"
#include "app/zip/package_progress.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_writer.h"

#include "support/collection/builtin_script/builtin_script.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"
#include "support/collection/report/report_node.h"
#include "support/collection/script/xml_processor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/path_text.h"
#include "framework/core/handles/handle.h"
#include "framework/product/folders/native_program_folder.h"
#include "framework/product/folders/product_folders.h"

#include <exception>
#include <memory>
#include <new>
#include <windows.h>

namespace zel::app {

namespace {

// "support.log" is not rotated: a log above this size is deleted when the next package starts.
constexpr uint64_t support_log_limit = 0x3FFFFF;

// The product's folders; the first that cannot be found ends the search, leaving the rest empty.
void read_product_folders(PackageState& state) {
    state.native_program_folder.clear();
    state.program_folder.clear();
    state.data_folder.clear();
    try {
        state.native_program_folder = rigwell::GetProgramDirectoryNative();
        state.program_folder = rigwell::GetProgramDirectory();
        state.data_folder = rigwell::GetDataDirectory();
    } catch (const std::exception&) {
        support_log("The product's folders are unknown: files below them are not collected");
    }
}

std::wstring support_log_file(const PackageState& state) {
    return state.log_folder + L"\\support.log";
}

// Deleted as itself: a link in its place is never followed to what it points to. The new log's
// first line says so, or why the old one stays: otherwise its readers would take the earlier
// runs' lines for lost.
void delete_oversized_support_log(const PackageState& state) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring path = support_log_file(state);
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return;
    }
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size <= support_log_limit) {
        return;
    }
    if (files::delete_file_itself(path)) {
        support_log("The previous support.log was deleted: it had %I64u bytes, more than the %I64u it is kept to",
                    size, support_log_limit);
    } else {
        support_log("The previous support.log, of %I64u bytes (more than the %I64u it is kept to), could not be "
                    "deleted: error %lu",
                    size, support_log_limit, GetLastError());
    }
}

std::wstring temp_folder_for(const std::wstring& package_path) {
    const std::size_t slash = package_path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".\\CaseloomTmp")
                                       : package_path.substr(0, slash + 1) + L"CaseloomTmp";
}

// The package's own record, packed as it stands while this run's threads and other runs of the
// tool go on writing it. Without it nobody can tell what the package lacks and why: it is one of
// the package's own files. A link in its place is someone else's file: the run kept no log
// there, and the package holds none. A log that another program holds without sharing it takes
// none of this run's lines while held either (standard error says so): the package goes without
// it, as without a linked one, rather than fail for a reason the window cannot show.
void add_support_log(const PackageState& state) {
    const std::wstring path = support_log_file(state);
    support_fwk::support_log_snapshot log = support_fwk::open_support_log_snapshot(path);
    if (log.refused) {
        return;
    }
    if (log.held) {
        support_log("support.log is held by another program that shares it with no one: the package goes without it");
        return;
    }
    std::unique_ptr<zip::zip_source> source;
    if (log.file) {
        source = zip::file_source::adopt(path, std::move(log.file), log.size);
    }
    const uint32_t added = add_open_file_to_package(L"Support.log", path, std::move(source));
    if (added != 0) {
        support_fwk::note_own_file_missing(L"Support.log", added);
    }
}

// Gives the closed zip its package name once it is whole: flushed to the disk first, then moved
// from the staging folder without replacing anything (a file of that name is never clobbered).
DWORD give_package_its_name(const std::wstring& unfinished, const std::wstring& package) {
    {
        const win::unique_handle zip(CreateFileW(unfinished.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!zip || !FlushFileBuffers(zip.get())) {
            return GetLastError() != ERROR_SUCCESS ? GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
        }
    }
    if (!MoveFileExW(unfinished.c_str(), package.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return GetLastError() != ERROR_SUCCESS ? GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
    }
    return ERROR_SUCCESS;
}

// An exception that leaves generation once the zip exists leaves no package: the zip is closed and
// deleted on the way out, as every other package that fails is.
class zip_deleted_on_exception {
public:
    explicit zip_deleted_on_exception(const std::wstring& path)
        : path_(path), exceptions_(std::uncaught_exceptions()) {}
    ~zip_deleted_on_exception() {
        if (std::uncaught_exceptions() == exceptions_) {
            return;
        }
        try {
            close_package();
        } catch (...) {
            // The handle is forgotten all the same; the file goes below.
        }
        files::delete_file_itself(path_);
    }
    zip_deleted_on_exception(const zip_deleted_on_exception&) = delete;
    zip_deleted_on_exception& operator=(const zip_deleted_on_exception&) = delete;

private:
    const std::wstring& path_;
    int exceptions_;
};

// Whether the package's next step begins: not after a Cancel, nor once the zip failed a write
// (nothing more could enter it).
bool package_goes_on() {
    return !package_cancelled() && package_zip_failure() == 0;
}

void run_category(const XmlNode& script_root, const wchar_t* category, const collection_run& run) {
    support_fwk::XmlProcessor processor(false, false, nullptr, run.hooks());
    processor.run(script_root, category, nullptr);
}

void add_full_memory_dump() {
    wchar_t dump_file[registry_string_capacity] = {};
    const uint32_t read = read_registry_string(L"System\\CurrentControlSet\\Control\\CrashControl", L"DumpFile", dump_file);
    if (read != 0) {
        support_log_win32_error(read, L"(GenerateFulldumps)");
        return;
    }
    wchar_t expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(dump_file, expanded, MAX_PATH);
    if (length == 0 || length > MAX_PATH) {
        support_log_win32_error(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER, L"(GenerateFulldumps)");
        return;
    }
    // Judged against the folder the system's setting names for it, as any other program's file.
    support_fwk::add_file_to_package(L"FullMemoryDump.dmp", expanded, nullptr, false,
                                     files::get_parent_directory(expanded));
}

} // namespace

uint32_t init_support(const wchar_t* log_folder) {
    PackageState& state = package_state();
    if (state.initialised.load()) {
        return package_result::already_initialised;
    }
    if (log_folder != nullptr) {
        state.log_folder = log_folder;
        support_fwk::set_support_log_folder(state.log_folder);
        // Before the first line of this package, so none of its own lines is lost with the old log.
        delete_oversized_support_log(state);
    }
    support_log("InitSupport");
    read_product_folders(state);
    if (log_folder == nullptr) {
        state.log_folder = state.data_folder + L"\\log";
        support_fwk::set_support_log_folder(state.log_folder);
        delete_oversized_support_log(state);
    }
    try {
        state.script = support_fwk::load_builtin_script();
    } catch (const exceptions::error& failure) {
        // A failure without a code of its own still has to read as a failure.
        const uint32_t code = failure.code() != 0 ? static_cast<uint32_t>(failure.code()) : ERROR_INVALID_DATA;
        support_log("The collection script could not be loaded (code %u): %s", code, failure.what());
        return code;
    }
    // The progress pair is not reset here: a Cancel pressed while this thread was starting must
    // not be lost. The window resets it before it starts a package, finish_package after one.
    state.initialised.store(true);
    return package_result::success;
}

uint32_t generate_info(const XmlNode& script_root, bool hide_programs, const collection_run& run) {
    PackageState& state = package_state();
    std::unique_ptr<cNode> root(new (std::nothrow) cNode());
    if (root == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(computer, &size)) {
        root->setShortDesc(computer);
    }
    {
        support_fwk::XmlProcessor processor(false, hide_programs, nullptr, run.hooks());
        processor.run(script_root, L"info", root.get());
    }
    if (package_goes_on()) {
        const std::wstring tree = state.temp_folder + L"\\xmltree.xml";
        wchar_t error[256] = {};
        if (root->saveToFile(tree.c_str(), std::span<wchar_t, 256>(error))) {
            support_fwk::add_own_file_to_package(L"xmltree.xml", tree.c_str(), nullptr, true);
            DeleteFileW(tree.c_str());
        } else {
            const DWORD code = GetLastError();
            support_fwk::note_package_write_failure(code);
            support_log("xmltree.xml was not saved: %S", error);
            support_fwk::note_own_file_missing(L"xmltree.xml", code);
        }
    }
    return 0;
}

uint32_t generate_package(uint32_t options) {
    PackageState& state = package_state();
    if (!state.initialised.load()) {
        return package_result::not_initialised;
    }
    support_log("Start generating support package: \"%S\"", state.package_path.c_str());

    // Removed with everything in it on every way out of this function.
    const run_staging staging(temp_folder_for(state.package_path));
    if (!staging.ready()) {
        support_log_win32_error(staging.error(), L"Cannot create directory");
        return package_result::path_not_found;
    }
    state.temp_folder = staging.folder();

    const XmlNode script_root = state.script;
    const XmlNode variables = support_fwk::script_variables(script_root);
    if (!variables.isEmpty()) {
        support_fwk::XmlProcessor processor(false, false, nullptr);
        for (int32_t i = 0; i < variables.childCount(); ++i) {
            processor.processVariable(variables.child(i));
        }
    }

    reach_package_step("staging");
    // The name is taken only once the package is whole; one already taken is never replaced.
    if (GetFileAttributesW(state.package_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        support_log_win32_error(ERROR_ALREADY_EXISTS, L"(the package's name is taken)");
        return package_result::zip_not_created;
    }
    state.unfinished_zip_path = staging.unfinished_zip();
    zip::ZipHandle* zip =
        zip::create_zip(state.unfinished_zip_path.c_str(), nullptr, (options & package_option::full_dump) != 0);
    if (zip == nullptr) {
        // Nothing later names the cause of this run's missing package.
        const DWORD error = GetLastError();
        support_log_win32_error(error, (L"(the package's zip \"" + state.unfinished_zip_path + L"\" could not be created)").c_str());
        return package_result::zip_not_created;
    }
    // From here on a zip of this package exists, whole or not, until its end settles it.
    state.zip_created.store(true);
    const zip_deleted_on_exception deleted_on_exception(state.unfinished_zip_path);
    open_package(zip, state.temp_folder, &stop_collection);
    reach_package_step("zip open");

    {
        // Each step begins only while the package goes on; Cancel, and a failed write of the
        // zip, end the step under way through the collection run.
        const collection_run run;
        if ((options & package_option::system_info) && package_goes_on()) {
            const uint32_t info = generate_info(script_root, (options & package_option::hide_programs) != 0, run);
            if (info != 0) {
                support_log_win32_error(info, L"(GenerateInfo)");
            }
        }
        if ((options & package_option::system_log) && package_goes_on()) {
            run_category(script_root, L"logs", run);
        }
        if ((options & package_option::minidumps) && package_goes_on()) {
            run_category(script_root, L"minidumps", run);
        }
    }
    if ((options & package_option::full_dump) && package_goes_on()) {
        add_full_memory_dump();
    }
    if ((options & package_option::ui_resources) && package_goes_on()) {
        generate_ui_resources();
    }

    support_log("End generating support package");
    if (package_goes_on()) {
        add_support_log(state);
    }

    const uint32_t added = zip::package_progress().added_files.load();
    const bool cancelled = package_cancelled();
    const uint32_t closed = close_package();
    reach_package_step("zip closed");
    // Files the package should hold are missing when its own output met a full disk or one of its
    // own files could not be added: such a package is never kept or sent, whether or not its zip
    // could be finished.
    const bool disk_full = support_fwk::package_disk_full();
    const uint32_t zip_failure = package_zip_failure();
    const bool lacks_own_file = support_fwk::package_lacks_own_file();
    if (added != 0 && closed == zip::result::success && !disk_full && zip_failure == 0 && !lacks_own_file) {
        if (cancelled) {
            return package_result::cancelled;
        }
        const DWORD named = give_package_its_name(state.unfinished_zip_path, state.package_path);
        if (named == ERROR_SUCCESS) {
            reach_package_step("named");
            return package_result::success;
        }
        support_log_win32_error(named, L"(the whole package could not take its name and is deleted)");
        files::delete_file_itself(state.unfinished_zip_path);
        return package_result::zip_not_created;
    }
    // An archive without its central directory or end record is unreadable: never keep one.
    files::delete_file_itself(state.unfinished_zip_path);
    if (cancelled) {
        return added != 0 ? package_result::cancelled : package_result::nothing_added;
    }
    if (disk_full) {
        support_log_win32_error(ERROR_DISK_FULL, L"(the package lacks files and is deleted)");
        return package_result::disk_full;
    }
    // Before the files it kept out of the package: they follow from it.
    if (zip_failure != 0) {
        support_log_win32_error(zip_failure, L"(the package's zip could not be written, and it is deleted)");
        return zip::result::write_failed;
    }
    if (lacks_own_file) {
        support_log_win32_error(package_result::own_file_missing, L"(the package lacks its own files and is deleted)");
        return package_result::own_file_missing;
    }
    return added == 0 ? package_result::nothing_added : closed;
}

void finish_package() {
    PackageState& state = package_state();
    if (state.initialised.load()) {
        support_log("Cleaning");
        close_package();
        zip::package_progress().added_files.store(0);
        zip::package_progress().cancelled.store(0);
        state.initialised.store(false);
    }
}

} // namespace zel::app
