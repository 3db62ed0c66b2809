// zip_staging.h: entries compressed apart from the archive, so that several threads compress at
// once and the archive itself (and its lock) is busy only while finished data is appended.
//
// An entry_stager lends each compressing thread one of its compressors, at most as many at once
// as it was made with (usually the processors this process may run on); a
// thread that finds them all busy waits for one to come back. The compressed bytes of an entry
// stay in memory while the entry's own limit and the stager's budget (shared by every entry in
// flight) allow; the rest goes into a temporary file of the entry's own in the given folder,
// opened to be deleted when it is closed, so no temporary outlives its entry whatever happens.
//
//   zel::zip::entry_stager stager(zel::environment::usable_processor_count());
//   zel::zip::staged_entry entry(stager, temp_folder);
//   stager.stage(entry, L"logs\\trace.log", path, progress.cancelled);   // no lock
//   { const std::lock_guard guard(zip_lock); code = zel::zip::zip_add_staged(handle, entry); }
#pragma once
#include "app/zip/entry_compressor.h"
#include "app/zip/zip_source.h"
#include "framework/core/handles/handle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zel::zip {

class entry_stager;

// Bytes of memory that staged entries may hold between them.
class staging_budget {
public:
    explicit staging_budget(uint64_t bytes) : available_(bytes) {}
    // False when fewer than count bytes are left.
    bool take(uint64_t count) noexcept;
    void give_back(uint64_t count) noexcept { available_.fetch_add(count); }

private:
    std::atomic<uint64_t> available_;
};

// The compressed bytes of one entry: in memory first, then in its temporary file.
class staged_bytes final : public deflate_sink {
public:
    staged_bytes(staging_budget& budget, std::wstring spill_folder) : budget_(budget), spill_folder_(std::move(spill_folder)) {}
    ~staged_bytes();
    staged_bytes(const staged_bytes&) = delete;
    staged_bytes& operator=(const staged_bytes&) = delete;

    // Keeps all count bytes; false when the temporary file cannot be made or written (a full
    // disk): last_error() tells why.
    bool write(const uint8_t* data, uint32_t count) override;

    // Hands every byte kept, in order, to the sink: complete, write_failed when the sink
    // refused, read_failed when the temporary file could not be read back.
    entry_data_result replay(deflate_sink& sink);

    // Forgets every byte kept (the entry is compressed again); false when the temporary file
    // cannot be emptied (last_error() tells why).
    bool clear();

    uint64_t size() const noexcept { return memory_.size() + spilled_; }
    uint32_t last_error() const noexcept { return last_error_; }

private:
    bool keep_in_memory(const uint8_t* data, uint32_t count);
    bool spill(const uint8_t* data, uint32_t count);

    staging_budget& budget_;
    std::wstring spill_folder_;
    std::vector<uint8_t> memory_;
    uint64_t taken_ = 0; // bytes of the budget this entry holds
    win::unique_handle spill_;
    uint64_t spilled_ = 0;
    uint32_t last_error_ = 0;
};

// One file, read and compressed, waiting to be appended to the archive.
struct staged_entry {
    // spill_folder: where the entry's temporary file goes when memory does not suffice (empty:
    // the user's temporary folder).
    staged_entry(entry_stager& stager, std::wstring spill_folder);

    uint32_t code = 0;   // result code of the staging (zip_result.h); 0 when the data is here
    std::wstring name;   // the archive name as asked for
    source_info info;    // of the source, when its last read began
    entry_data data;     // CRC and bytes read
    staged_bytes bytes;  // the entry's data as the archive will hold it (before encryption)
    bool changed_while_read = false; // the source never held still: the data is its last read
};

class entry_stager {
public:
    static constexpr uint64_t default_memory_budget = 16 << 20;
    static constexpr uint64_t entry_memory_limit = 1 << 20; // more goes to a temporary file

    explicit entry_stager(unsigned threads, uint64_t memory_budget = default_memory_budget);

    // Opens and compresses the source for the archive name into entry (stored or deflated as
    // the archive decides by the name), judged by what the source was (zip_source::judge): one
    // that changed while it was read is compressed again, up to files::reads_until_given_up
    // reads in all, and then kept as last read. Returns entry.code: 0; 0x10000 for a missing or
    // empty name or source, or a name of nothing but separators and dot parts; 0x200 when the
    // source cannot be opened; 0x800 for a failed read; 0x90000 when `cancelled` went up; 0x400
    // when the temporary file failed; 0x300 without memory for the compressor.
    uint32_t stage(staged_entry& entry, const wchar_t* name, const wchar_t* source,
                   const std::atomic<uint8_t>& cancelled);
    // stage of a source already open.
    uint32_t stage(staged_entry& entry, const wchar_t* name, zip_source& source, const std::atomic<uint8_t>& cancelled);

    // Frees the deflate state of every compressor not in use.
    void release_memory();

    staging_budget& budget() noexcept { return budget_; }

private:
    class lease; // one compressor, borrowed for one entry

    std::unique_ptr<entry_compressor> borrow();
    void give_back(std::unique_ptr<entry_compressor> compressor);

    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<entry_compressor>> idle_;
    unsigned lent_ = 0;
    const unsigned threads_;
    staging_budget budget_;
};

} // namespace zel::zip
