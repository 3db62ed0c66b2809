// zip_staging.cpp: compressing entries apart from the archive (see zip_staging.h).
#include "app/zip/zip_staging.h"

#include "app/zip/zip_name.h"
#include "app/zip/zip_records.h"
#include "app/zip/zip_result.h"
#include "framework/core/files/temp_files.h"

#include <algorithm>
#include <new>

#include <windows.h>

namespace zel::zip {
namespace {

// A temporary file is read back into the archive in chunks of this size.
constexpr uint32_t replay_chunk = 256 * 1024;

} // namespace

// Takes all count bytes or none, without a lock. If another thread changes the total after it was
// loaded, the exchange fails and reloads available, so the check is made again. With 100 bytes
// left, two threads asking for 60 cannot both succeed: the later one sees 40 and gets false.
bool staging_budget::take(uint64_t count) noexcept {
    uint64_t available = available_.load();
    do {
        if (available < count) {
            return false;
        }
    } while (!available_.compare_exchange_weak(available, available - count));
    return true;
}

// Gives the borrowed compressor back whichever way the compression ends.
class entry_stager::lease {
public:
    // May block in borrow() until a compressor comes back. If borrow() throws, the destructor does
    // not run, so borrow() must not have counted a loan by then.
    explicit lease(entry_stager& stager) : stager_(stager), compressor_(stager.borrow()) {}
    ~lease() { stager_.give_back(std::move(compressor_)); }
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;
    entry_compressor& operator*() const { return *compressor_; }

private:
    entry_stager& stager_;
    std::unique_ptr<entry_compressor> compressor_;
};

staged_bytes::~staged_bytes() {
    budget_.give_back(taken_);
}

bool staged_bytes::write(const uint8_t* data, uint32_t count) {
    // Once the temporary file exists, later bytes go there even if memory has room again: replay()
    // sends memory first and the file second, so going back to memory would mix up their order.
    if (!spill_ && keep_in_memory(data, count)) {
        return true;
    }
    return spill(data, count);
}

bool staged_bytes::keep_in_memory(const uint8_t* data, uint32_t count) {
    // The entry's limit is tested first, so a refusal for size takes nothing from the budget. With
    // 1,000,000 bytes held, 65,536 more would make 1,065,536, above 1,048,576, and they go to the
    // file.
    if (memory_.size() + count > entry_stager::entry_memory_limit || !budget_.take(count)) {
        return false;
    }
    // Counted before the insert: if that runs out of memory, clear() or the destructor still gives
    // these bytes back to the budget.
    taken_ += count;
    try {
        memory_.insert(memory_.end(), data, data + count);
        return true;
    } catch (const std::bad_alloc&) {
        return false; // the temporary file takes it
    }
}

bool staged_bytes::spill(const uint8_t* data, uint32_t count) {
    if (!spill_) {
        std::wstring path;
        try {
            path = files::make_unique_temp_name(spill_folder_.empty() ? files::get_temp_directory() : spill_folder_);
        } catch (const std::exception&) {
            last_error_ = ERROR_PATH_NOT_FOUND;
            return false;
        }
        // Not shared with anyone, and CREATE_NEW refuses a name that is already taken rather than
        // overwrite that file.
        spill_.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!spill_) {
            last_error_ = GetLastError();
            return false;
        }
    }
    DWORD written = 0;
    if (!WriteFile(spill_.get(), data, count, &written, nullptr)) {
        last_error_ = GetLastError();
        return false;
    }
    // WriteFile reported success here, so GetLastError would have no reason to give; the short
    // write is recorded as a full disk.
    if (written != count) {
        last_error_ = ERROR_DISK_FULL;
        return false;
    }
    spilled_ += count;
    return true;
}

bool staged_bytes::clear() {
    budget_.give_back(taken_);
    // Zeroed so that the destructor does not give the same bytes back a second time.
    taken_ = 0;
    memory_.clear();
    const LARGE_INTEGER start{};
    // SetEndOfFile cuts at the current position, so the pointer must go to the start first. The
    // emptied file stays open, and the next compression then writes all its bytes to it.
    if (spill_ && (!SetFilePointerEx(spill_.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(spill_.get()))) {
        last_error_ = GetLastError();
        return false;
    }
    spilled_ = 0;
    return true;
}

entry_data_result staged_bytes::replay(deflate_sink& sink) {
    if (!memory_.empty() && !sink.write(memory_.data(), static_cast<uint32_t>(memory_.size()))) {
        return entry_data_result::write_failed;
    }
    if (spilled_ == 0) {
        return entry_data_result::complete;
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(spill_.get(), start, nullptr, FILE_BEGIN)) {
        return entry_data_result::read_failed;
    }
    // Sized to the smaller of the data and one chunk: 600 KiB spilled is read as 256, 256 and 88
    // KiB.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(spilled_, replay_chunk)));
    for (uint64_t left = spilled_; left != 0;) {
        const auto wanted = static_cast<DWORD>(std::min<uint64_t>(left, chunk.size()));
        DWORD read = 0;
        // The file must still hold spilled_ bytes, so fewer than wanted counts as a failed read,
        // not as the end.
        if (!ReadFile(spill_.get(), chunk.data(), wanted, &read, nullptr) || read != wanted) {
            return entry_data_result::read_failed;
        }
        if (!sink.write(chunk.data(), read)) {
            return entry_data_result::write_failed;
        }
        left -= read;
    }
    return entry_data_result::complete;
}

// The bytes keep a reference to the stager's budget and return their share on destruction, so the
// stager must outlive the entry.
staged_entry::staged_entry(entry_stager& stager, std::wstring spill_folder)
    : bytes(stager.budget(), std::move(spill_folder)) {}

// At least one thread, since with 0 borrow() would wait forever for lent_ < threads_.
entry_stager::entry_stager(unsigned threads, uint64_t memory_budget)
    : threads_(std::max(threads, 1u)), budget_(memory_budget) {}

uint32_t entry_stager::stage(staged_entry& entry, const wchar_t* name, const wchar_t* source,
                             const std::atomic<uint8_t>& cancelled) {
    if (name == nullptr || *name == L'\0' || source == nullptr) {
        return entry.code = result::bad_arguments;
    }
    const std::unique_ptr<file_source> file = file_source::open(source);
    if (!file) {
        // The name is set even though nothing was read: zip_add_staged checks it before the code,
        // and an empty one would turn cannot_open into bad_arguments.
        entry.name = name;
        return entry.code = result::cannot_open;
    }
    return stage(entry, name, *file, cancelled);
}

uint32_t entry_stager::stage(staged_entry& entry, const wchar_t* name, zip_source& source,
                             const std::atomic<uint8_t>& cancelled) {
    if (name == nullptr || *name == L'\0') {
        return entry.code = result::bad_arguments;
    }
    entry.name = name;
    const std::wstring stored_name = archive_name(name);
    if (stored_name.empty()) {
        return entry.code = result::bad_arguments; // nothing but separators and dot parts
    }
    // Chosen from the cleaned name, as ZipWriter::start_entry does. Both must agree, because the
    // archive's header has to name the method these bytes were compressed with.
    const uint16_t entry_method = is_stored_name(stored_name) ? method::stored : method::deflated;
    try {
        const lease compressor(*this);
        for (int read = 1;; ++read) {
            // Taken anew for each read, because rewind() may have changed the source's
            // information.
            entry.info = source.info();
            entry.data = (*compressor).compress(entry_method, source, entry.bytes, cancelled);
            if (entry.data.result != entry_data_result::complete ||
                source.judge(entry.data.bytes_read, entry.data.crc) != files::read_verdict::changed) {
                break;
            }
            // The last read allowed, or one that cannot be repeated, is kept: the result stays
            // complete and only the flag tells that the source changed.
            if (read == files::reads_until_given_up || !source.rewind()) {
                entry.changed_while_read = true;
                break;
            }
            // Without this the next compression would be appended behind the bytes of the previous
            // one.
            if (!entry.bytes.clear()) {
                entry.data.result = entry_data_result::write_failed;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return entry.code = result::no_memory;
    }
    return entry.code = entry_data_code(entry.data.result);
}

std::unique_ptr<entry_compressor> entry_stager::borrow() {
    std::unique_lock guard(lock_);
    // The predicate is tested under the lock before and after each wait, so a spurious wake-up
    // lends nothing beyond threads_.
    returned_.wait(guard, [&] { return lent_ < threads_; });
    if (idle_.empty()) {
        auto made = std::make_unique<entry_compressor>(); // lent only once it exists
        ++lent_;
        return made;
    }
    ++lent_;
    std::unique_ptr<entry_compressor> compressor = std::move(idle_.back());
    idle_.pop_back();
    return compressor;
}

void entry_stager::give_back(std::unique_ptr<entry_compressor> compressor) {
    {
        // The inner block releases the lock before the notification, so the woken thread need not
        // wait for it. One place came free, so waking one thread is enough.
        const std::lock_guard guard(lock_);
        --lent_;
        if (compressor) {
            idle_.push_back(std::move(compressor));
        }
    }
    returned_.notify_one();
}

void entry_stager::release_memory() {
    // Held throughout, so no idle compressor can be lent while its memory is being freed; lent
    // ones are not in idle_ and are left alone.
    const std::lock_guard guard(lock_);
    for (const std::unique_ptr<entry_compressor>& compressor : idle_) {
        compressor->release_memory();
    }
}

} // namespace zel::zip
