// package_archive.cpp: the package's archive names, copies and zip (see package_archive.h).
//
// Each set (the two name sets count as one) has its own lock, held only for its own update and
// never together with another; the copying and the compressing run outside every lock. The zip
// has two: one held only to read or set which zip is open, and one around the zip calls that
// write (appending a finished entry, closing), so files arriving from many threads compress at
// once, also while a large entry is appended.
#include "app/package/package_archive.h"

#include "app/packer/lzma_packer.h"
#include "app/zip/package_progress.h"
#include "app/zip/zip_name.h"
#include "app/zip/zip_result.h"
#include "app/zip/zip_source.h"
#include "app/zip/zip_staging.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/file_change.h"
#include "framework/core/files/file_info.h"
#include "framework/core/files/file_itself.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/temp_files.h"
#include "framework/core/system/processor_count.h"
#include "framework/core/text/nocase.h"
#include "framework/tasks/threads/parallel_each.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_cancel.h"
#include "support/collection/package/package_disk_full.h"
#include "support/collection/package/package_files.h"
#include "support/collection/package/package_own_files.h"

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include <windows.h>

namespace zel::app {

namespace {

template <class Compare>
struct locked_set {
    std::mutex lock;
    std::set<std::wstring, Compare> items;

    // False when the item was there already.
    bool insert(const std::wstring& item) {
        const std::lock_guard guard(lock);
        return items.insert(item).second;
    }

    void erase(const std::wstring& item) {
        const std::lock_guard guard(lock);
        items.erase(item);
    }

    template <class Each>
    void drain(Each&& each) {
        const std::lock_guard guard(lock);
        for (const std::wstring& item : items) {
            each(item);
        }
        items.clear();
    }
};

// How a stored name came from its file's requested name.
enum class name_origin { whole, shortened, numbered };

// What a file is stored under, and when that is a numbered name, how the earlier file holding
// the file's own cut name came by it.
struct claimed_name {
    std::wstring stored; // empty when a file asked for the same name already, or no name is left
    bool shortened = false;
    std::optional<name_origin> cut_name_holder;
    bool no_name_left = false; // every numbered name that fits in the file's folder is taken
    std::wstring asked_for_by;  // the source of the earlier file that asked for the same name
};

// The package's archive names: those the files asked for (before the zip's cut) with the source
// of the first file that asked, those they are stored under, and the next number to try for each
// cut name that met another. One lock guards them all, as a name is claimed in each at once.
struct package_names {
    std::mutex lock;
    nocase::name_map<std::wstring> requested;
    nocase::name_map<name_origin> stored;
    // Every numbered form below a cut name's next number was taken when the count passed it and
    // stays taken for the package, so the next file that meets the name starts there instead of
    // at 2. Kept per exact cut name: one in other letter case may be cut elsewhere (a capital
    // can take another number of UTF-8 bytes), so it counts on its own.
    std::map<std::wstring, unsigned> next_number;

    // The first file under a name wins; a different file whose cut name is taken gets the first
    // numbered form of it that no other file holds, while one fits in its folder.
    claimed_name claim(const std::wstring& uncut_name, const wchar_t* source_path) {
        const std::lock_guard guard(lock);
        const auto [asked, first] = requested.try_emplace(uncut_name, source_path);
        if (!first) {
            claimed_name taken;
            taken.asked_for_by = asked->second;
            return taken;
        }
        const std::wstring cut_name = zip::archive_name(uncut_name);
        const bool shortened = cut_name != uncut_name;
        const name_origin origin = shortened ? name_origin::shortened : name_origin::whole;
        const auto [holder, free] = stored.try_emplace(cut_name, origin);
        if (free) {
            return {cut_name, shortened, std::nullopt};
        }
        unsigned& number = next_number.try_emplace(cut_name, 2).first->second;
        std::wstring name;
        do {
            name = zip::numbered_archive_name(cut_name, number);
            if (name.empty()) {
                return {{}, shortened, holder->second, true}; // the number stays: no later one fits
            }
            ++number;
        } while (!stored.try_emplace(name, name_origin::numbered).second);
        return {name, shortened, holder->second};
    }

    void clear() {
        const std::lock_guard guard(lock);
        requested.clear();
        stored.clear();
        next_number.clear();
    }
};

struct package_zip {
    std::mutex lock;      // guards handle and temp_folder, held only to read or set them
    std::mutex appending; // around the zip calls that write; taken before `lock`, never after it
    zip::ZipHandle* handle = nullptr;
    std::wstring temp_folder;
};

// The first failed write of the zip itself: its system code (0 while the zip takes writes) and
// what to call once it came.
struct zip_failure_record {
    std::atomic<uint32_t> code{0};
    std::atomic<zip_failure_handler> handler{nullptr};

    // Names the first failure as it happens, before anything that follows from it, and runs the
    // handler; a later one follows from the first and says nothing new.
    void note(uint32_t failure) {
        uint32_t none = 0;
        if (!code.compare_exchange_strong(none, failure)) {
            return;
        }
        support_log_win32_error(failure, L"(writing the package's zip: nothing more can enter it, so the collection "
                                         L"stops and the package will not be kept)");
        if (const zip_failure_handler stop = handler.load()) {
            stop();
        }
    }
};

package_names archive_names;
zip_failure_record zip_failure;
locked_set<std::less<>> copy_folders;
locked_set<std::less<>> copied_files;
package_zip current_zip;
std::atomic<addition_observer> observer{nullptr};
std::atomic<addition_observer> compression_observer{nullptr};

std::wstring copy_folder_parent() {
    {
        const std::lock_guard guard(current_zip.lock);
        if (!current_zip.temp_folder.empty()) {
            return current_zip.temp_folder;
        }
    }
    return files::get_temp_directory();
}

// Judged by the files, not the paths' text: one file may be reached in other letter case.
bool is_same_file(const std::wstring& first, const wchar_t* second) {
    if (first == second) {
        return true;
    }
    const std::optional<files::file_identity> identity = files::identity_of(first);
    return identity.has_value() && identity == files::identity_of(second);
}

uint32_t skipped(uint32_t code, const std::wstring& archive_name, const wchar_t* source_path) {
    support_log("Unable to add '%S' to the package from '%S': error %lu", archive_name.c_str(), source_path,
                static_cast<unsigned long>(code));
    return code;
}

// Says why the file is stored under a numbered name. A whole name is held only by an earlier
// file's shortened or numbered name: an earlier whole name equal to it makes the two one entry.
void log_numbered_name(const std::wstring& requested_name, const claimed_name& claimed, const wchar_t* source_path) {
    if (claimed.shortened) {
        support_log("The shortened archive name of '%S' is taken: it is packed as '%S' from '%S'",
                    requested_name.c_str(), claimed.stored.c_str(), source_path);
    } else if (claimed.cut_name_holder == name_origin::numbered) {
        support_log("The archive name of '%S' is taken by an earlier file's numbered name: "
                    "it is packed as '%S' from '%S'",
                    requested_name.c_str(), claimed.stored.c_str(), source_path);
    } else {
        support_log("The archive name of '%S' is taken by an earlier file's shortened name: "
                    "it is packed as '%S' from '%S'",
                    requested_name.c_str(), claimed.stored.c_str(), source_path);
    }
}

// A private copy of a file: the unique folder made for it and the copy in there, and which file
// it is when the file has other names within its collected folder (it is packed once).
struct private_copy {
    std::wstring folder;
    std::wstring file;
    std::optional<files::file_identity> named_twice;
};

// The files with several names in the package, each with the source it is packed from: another
// of their names is not packed again.
struct packed_files_named_twice {
    std::mutex lock;
    std::map<std::pair<uint32_t, uint64_t>, std::wstring> sources;

    static std::pair<uint32_t, uint64_t> key(const files::file_identity& identity) {
        return {identity.volume, identity.index};
    }

    // The source the file is packed from already; empty when this one is the first.
    std::wstring claim(const files::file_identity& identity, const std::wstring& source_path) {
        const std::lock_guard guard(lock);
        const auto [entry, first] = sources.try_emplace(key(identity), source_path);
        return first ? std::wstring() : entry->second;
    }

    // The file did not reach the package: another of its names may.
    void release(const files::file_identity& identity) {
        const std::lock_guard guard(lock);
        sources.erase(key(identity));
    }

    void clear() {
        const std::lock_guard guard(lock);
        sources.clear();
    }
};

packed_files_named_twice named_twice_in_package;

// Another program changed the file during each read of it (file_change.h): what it held at any
// one moment cannot be had, so it is packed as last read, and said so.
void log_changed_while_read(const wchar_t* source_path) {
    support_log("The file \"%S\" changed while it was read, each of %d times: it is packed as last read",
                source_path, files::reads_until_given_up);
}

// Removes the copy and its folder, as themselves, and forgets them once gone.
void remove_private_copy(const private_copy& copy) {
    if (!copy.file.empty() && (files::delete_file_itself(copy.file) || GetLastError() == ERROR_FILE_NOT_FOUND)) {
        copied_files.erase(copy.file);
    }
    if (files::remove_directory(copy.folder)) {
        copy_folders.erase(copy.folder);
    }
}

// The source opened for packing: another program's file through the door (which says what it
// refuses), or a file the package's own work wrote, as itself; 0, or the failure's code.
uint32_t open_source(const wchar_t* source_path, const wchar_t* source_folder, files::foreign_file& source) {
    if (source_folder != nullptr) {
        source = files::open_foreign_file(source_path, source_folder, files::foreign_use::pack);
        return source.file ? 0 : source.error;
    }
    files::file_itself own = files::open_file_itself(source_path, {files::names::one, {}});
    if (own.refused != files::refusal::none) {
        support_log("The package's own file \"%S\" is a link or has another name: it is left out", source_path);
        return files::refused_as_link;
    }
    source.file = std::move(own.file);
    return source.file ? 0 : own.error;
}

// Copies the source into a new unique folder; 0 with the copy, or the failure's code.
uint32_t make_private_copy(const std::wstring& name, const wchar_t* source_path, const wchar_t* source_folder,
                           private_copy& copy) {
    files::foreign_file source;
    if (const uint32_t opened = open_source(source_path, source_folder, source); opened != 0) {
        return opened;
    }
    if (source.several_names) {
        copy.named_twice = files::identity_of(source.file.get());
    }
    try {
        copy.folder = files::make_unique_temp_name(copy_folder_parent());
    } catch (const exceptions::detail::base& e) {
        return e.code() > 0 ? static_cast<uint32_t>(e.code()) : ERROR_PATH_NOT_FOUND;
    }
    if (!files::create_directories(copy.folder)) {
        return GetLastError();
    }
    copy_folders.insert(copy.folder);
    const size_t separator = name.find_last_of(L"\\/");
    const std::wstring file = copy.folder + L"\\" + (separator == std::wstring::npos ? name : name.substr(separator + 1));
    const files::copied_file copied = files::copy_open_file(source.file.get(), file);
    if (copied.error != ERROR_SUCCESS) {
        remove_private_copy(copy); // its folder; a copy cut off is gone already
        return copied.error;
    }
    if (copied.changed_while_read) {
        log_changed_while_read(source_path);
    }
    copy.file = file;
    copied_files.insert(copy.file);
    return 0;
}

// Compressors for the files being added, as many at once as the processors allow. Never
// destroyed: a package thread that the closing window did not wait for may still be compressing
// while the process exits (close_package frees their memory after each package).
zip::entry_stager& compression() {
    static zip::entry_stager& stager = *new zip::entry_stager(environment::usable_processor_count());
    return stager;
}

// One file on its way into the package: admitted (checked, its archive name taken), prepared
// (copied when asked and compressed, no lock held), committed (appended under the zip lock).
struct pending_file {
    bool admitted = false;
    bool stopped = false; // the file went no further (skipped with its log line)
    uint32_t result = 0;  // of the step that stopped it, or the zip's refusal before compressing
    std::wstring source_path;
    std::wstring archive_name;
    std::wstring packed; // the source, or its private copy
    std::unique_ptr<zip::zip_source> opened; // the source as its caller opened it, when it did
    private_copy copy; // when the file is packed from one
    zip::ZipHandle* zip = nullptr; // the zip the file was compressed for; null when none was open
    std::unique_ptr<zip::staged_entry> staged;
};

pending_file stopped_file(uint32_t result) {
    pending_file file;
    file.stopped = true;
    file.result = result;
    return file;
}

pending_file admit(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder) {
    const std::wstring requested_name = std::wstring(archive_folder != nullptr ? archive_folder : L"") + name;
    // Two files are the same entry when their cleaned names agree in full; the zip's cut may
    // make different files meet, and then the later one is stored under a numbered name.
    const std::wstring uncut_name = zip::uncut_archive_name(requested_name);
    if (uncut_name.empty()) {
        return stopped_file(skipped(ERROR_INVALID_PARAMETER, requested_name, source_path));
    }
    if (const addition_observer observe = observer.load()) {
        observe(source_path);
    }
    const DWORD attributes = GetFileAttributesW(source_path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return stopped_file(skipped(ERROR_FILE_NOT_FOUND, zip::archive_name(uncut_name), source_path));
    }
    const claimed_name claimed = archive_names.claim(uncut_name, source_path);
    if (claimed.no_name_left) {
        support_log("No archive name is left for '%S' in its folder: it is not packed from '%S'",
                    requested_name.c_str(), source_path);
        return stopped_file(ERROR_FILENAME_EXCED_RANGE);
    }
    if (claimed.stored.empty()) {
        // The first file under a name wins. The same file asked for again (by two items of the
        // script) loses nothing; another file, whose name differs in letter case only (two files
        // of a case-sensitive folder), is left out with a word.
        if (!is_same_file(claimed.asked_for_by, source_path)) {
            support_log("The archive name of '%S' is taken by an earlier file from '%S': "
                        "it is not packed from '%S'",
                        requested_name.c_str(), claimed.asked_for_by.c_str(), source_path);
        }
        return stopped_file(0);
    }
    if (claimed.cut_name_holder) {
        log_numbered_name(requested_name, claimed, source_path);
    }
    pending_file file;
    file.admitted = true;
    file.source_path = source_path;
    file.archive_name = claimed.stored;
    return file;
}

// Compresses the file for the open zip with no lock held while it runs; a zip that takes no
// more additions (or none open) gets no work done.
void compress(pending_file& file) {
    std::wstring spill_folder;
    {
        const std::lock_guard guard(current_zip.lock);
        file.zip = current_zip.handle;
        if (file.zip == nullptr) {
            return; // nothing is packed
        }
        // The zip that failed a write takes nothing more: whatever follows the failure is lost.
        file.result = zip_failure.code.load() != 0 ? zip::result::previous_error : zip::zip_check_addition(file.zip);
        if (file.result != zip::result::success) {
            return;
        }
        spill_folder = current_zip.temp_folder;
    }
    if (const addition_observer observe = compression_observer.load()) {
        observe(file.source_path.c_str());
    }
    file.staged = std::make_unique<zip::staged_entry>(compression(), spill_folder);
    if (file.opened) {
        compression().stage(*file.staged, file.archive_name.c_str(), *file.opened, zip::package_progress().cancelled);
    } else {
        compression().stage(*file.staged, file.archive_name.c_str(), file.packed.c_str(),
                            zip::package_progress().cancelled);
    }
    if (file.staged->changed_while_read) {
        log_changed_while_read(file.source_path.c_str());
    }
}

// Copies (when asked) and compresses the admitted file; never throws. Another program's file
// that is not copied is packed from the handle the door opened.
void prepare(pending_file& file, const wchar_t* name, bool copy_first, const wchar_t* source_folder) {
    try {
        file.packed = file.source_path;
        if (copy_first) {
            const uint32_t copied = make_private_copy(name, file.source_path.c_str(), source_folder, file.copy);
            if (copied != 0) {
                // The copy is the package's own output (the source was there): a full disk dooms it.
                support_fwk::note_package_write_failure(copied);
                file.stopped = true;
                file.result = files::is_refusal(copied) ? copied
                                                        : skipped(copied, file.archive_name, file.source_path.c_str());
                return;
            }
            file.packed = file.copy.file;
        } else if (source_folder != nullptr && !file.opened) {
            files::foreign_file source;
            if (const uint32_t opened = open_source(file.source_path.c_str(), source_folder, source); opened != 0) {
                file.stopped = true;
                file.result = files::is_refusal(opened) ? opened
                                                        : skipped(opened, file.archive_name, file.source_path.c_str());
                return;
            }
            LARGE_INTEGER size{};
            if (GetFileSizeEx(source.file.get(), &size)) {
                file.opened = zip::file_source::adopt(file.source_path, std::move(source.file),
                                                      static_cast<uint64_t>(size.QuadPart));
            }
            if (!file.opened) {
                file.stopped = true;
                file.result = skipped(GetLastError(), file.archive_name, file.source_path.c_str());
                return;
            }
        }
        compress(file);
    } catch (const std::bad_alloc&) {
        file.staged.reset();
        file.result = zip::result::no_memory;
    }
}

// Notes a full disk behind a failed write of the staged file's spill or of the archive. Returns
// the system's code when the archive itself failed a write or lost its place (it can then take
// no more), else 0. The caller holds the appending lock.
uint32_t note_addition_failure(const pending_file& file, uint32_t result) {
    if (result == zip::result::write_failed && file.staged->code == zip::result::write_failed) {
        support_fwk::note_package_write_failure(file.staged->bytes.last_error());
        return 0;
    }
    if (result == zip::result::write_failed) {
        const uint32_t code = zip::zip_write_error(file.zip);
        support_fwk::note_package_write_failure(code);
        return code != 0 ? code : static_cast<uint32_t>(ERROR_WRITE_FAULT);
    }
    return result == zip::result::cannot_seek ? static_cast<uint32_t>(ERROR_SEEK) : 0;
}

// Whether the zip is still the open one; the caller holds the appending lock, which keeps it so.
bool zip_is_open(const zip::ZipHandle* zip) {
    const std::lock_guard guard(current_zip.lock);
    return current_zip.handle == zip;
}

// The prepared file's temporary file goes, and its copy and the copy's folder, as soon as the file
// is in: the temporary folder stays as small as the files in flight, where a folder left per file
// until the end made every later name slower to make and the clean-up grow faster than the files.
void drop_prepared(pending_file& file) {
    file.staged.reset();
    if (!file.copy.folder.empty()) {
        remove_private_copy(file.copy);
    }
}

// Appends the prepared file to the zip it was compressed for and deletes its copy: its result.
uint32_t commit(pending_file& file) {
    if (file.stopped) {
        return file.result;
    }
    if (file.copy.named_twice) {
        // Committed in the listing's order, so the first of the names is the one packed.
        const std::wstring packed_as = named_twice_in_package.claim(*file.copy.named_twice, file.source_path);
        if (!packed_as.empty()) {
            support_log("The file \"%S\" is not packed again: it is another name of \"%S\", which is in the package",
                        file.source_path.c_str(), packed_as.c_str());
            drop_prepared(file);
            return 0;
        }
    }
    uint32_t result = file.result;
    uint32_t zip_failed = 0;
    if (result == zip::result::success && file.staged) {
        const std::lock_guard appending(current_zip.appending);
        // A package closed meanwhile takes nothing more, as when none was open.
        if (zip_is_open(file.zip)) {
            result = zip::zip_add_staged(file.zip, *file.staged);
            zip_failed = note_addition_failure(file, result);
        }
    }
    if (zip_failed != 0) {
        zip_failure.note(zip_failed); // with no lock held: its handler stops the collection
    }
    drop_prepared(file);
    if (result != zip::result::success) {
        // A file that came after the zip's failure says nothing new: that failure was named.
        if (result != zip::result::previous_error || zip_failure.code.load() == 0) {
            char text[zip::zip_message_buffer_size];
            zip::format_zip_message(result, text);
            support_log("ZIP error: %s (%S)", text, file.packed.c_str());
        }
        if (file.copy.named_twice) {
            named_twice_in_package.release(*file.copy.named_twice);
        }
    }
    return result;
}

// The files of a batch, prepared side by side (with the native view of the file system, as the
// collection engine lists them) and committed in their order. A few files per thread are in
// flight at most, so a large file early in the batch holds back the copies and compressed forms
// of the files after it instead of all of them waiting in the temporary folder.
std::vector<uint32_t> add_files_side_by_side(const std::vector<support_fwk::package_file_request>& requests) {
    std::vector<uint32_t> results(requests.size(), 0);
    std::vector<pending_file> admitted;
    std::vector<size_t> request_of; // admitted file -> its request
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        pending_file file = admit(request.name.c_str(), request.source_path.c_str(), request.archive_folder.c_str());
        if (file.admitted) {
            admitted.push_back(std::move(file));
            request_of.push_back(i);
        } else {
            results[i] = file.result;
        }
    }
    std::vector<size_t> order(admitted.size());
    std::iota(order.begin(), order.end(), 0);
    const unsigned threads = environment::usable_processor_count();
    tasklib::for_each_parallel_ordered(
        order, threads, size_t{threads} * files_in_flight_per_thread,
        [&](size_t k) {
            const files::fs_redirection_auto native_view;
            const auto& request = requests[request_of[k]];
            prepare(admitted[k], request.name.c_str(), request.copy_first, request.source_folder.c_str());
            return k;
        },
        [&](size_t k, size_t) { results[request_of[k]] = commit(admitted[k]); });
    return results;
}

std::vector<uint8_t> unpack_tool(const void* packed, size_t size) {
    packers::lzma_packer packer;
    return packer.decompress_to_vector(packed, size);
}

} // namespace

void open_package(zip::ZipHandle* zip, std::wstring temp_folder, zip_failure_handler on_zip_failure) {
    zip_failure.code.store(0);
    zip_failure.handler.store(on_zip_failure);
    support_fwk::clear_package_disk_full();
    support_fwk::clear_package_lacks_own_file();
    support_fwk::set_package_temp_folder(temp_folder);
    {
        const std::lock_guard appending(current_zip.appending);
        const std::lock_guard guard(current_zip.lock);
        current_zip.handle = zip;
        current_zip.temp_folder = std::move(temp_folder);
    }
    support_fwk::set_package_file_adder(&add_file_to_package);
    support_fwk::set_package_batch_adder(&add_files_side_by_side);
    support_fwk::set_tool_unpacker(&unpack_tool);
    support_fwk::set_package_cancel_flag(&zip::package_progress().cancelled);
}

uint32_t add_file_to_package(const wchar_t* name, const wchar_t* source_path, const wchar_t* archive_folder,
                             bool copy_first, const wchar_t* source_folder) {
    if (name == nullptr || source_path == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    pending_file file = admit(name, source_path, archive_folder);
    if (file.admitted) {
        prepare(file, name, copy_first, source_folder);
    }
    return commit(file);
}

uint32_t add_open_file_to_package(const wchar_t* name, const std::wstring& source_path,
                                  std::unique_ptr<zip::zip_source> source) {
    if (name == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    pending_file file = admit(name, source_path.c_str(), nullptr);
    if (file.admitted) {
        if (source) {
            file.opened = std::move(source);
            prepare(file, name, false, nullptr);
        } else {
            file.packed = source_path;
            file.result = zip::result::cannot_open; // as the zip answers a source it cannot open
        }
    }
    return commit(file);
}

uint32_t package_zip_failure() noexcept {
    return zip_failure.code.load();
}

void set_addition_observer_for_test(addition_observer new_observer) noexcept {
    observer.store(new_observer);
}

void set_compression_observer_for_test(addition_observer new_observer) noexcept {
    compression_observer.store(new_observer);
}

uint32_t close_package() {
    uint32_t result = zip::result::success;
    {
        const std::lock_guard appending(current_zip.appending);
        zip::ZipHandle* zip = nullptr;
        {
            const std::lock_guard guard(current_zip.lock);
            zip = std::exchange(current_zip.handle, nullptr);
        }
        if (zip != nullptr) {
            result = zip::close_zip(zip);
            if (result != zip::result::success) {
                char text[zip::zip_message_buffer_size];
                zip::format_zip_message(result, text);
                support_log("ZIP error: %s (closing the package)", text);
            }
        }
    }
    compression().release_memory();
    copied_files.drain([](const std::wstring& copy) { files::delete_file_itself(copy); });
    copy_folders.drain([](const std::wstring& folder) { files::remove_directory(folder); });
    archive_names.clear();
    named_twice_in_package.clear();
    return result;
}

} // namespace zel::app
