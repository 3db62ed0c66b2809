// product_dumps.h: the product's crash dumps from its data folder's "log", packed under "log\".
//
// A dump is a file whose name is longer than three characters and ends in "dmp" in any case
// (crash.DMP included; notdmp.txt is no dump). Outside beta mode every dump is packed. In beta
// mode only what the support team has not seen: when the product writes full dumps, the single
// newest dump created after the last beta upload; otherwise the dumps created after it, in
// listing order, while the running size of all dumps listed so far (older ones included) stays
// below 128 MiB. Files are dated by their creation time.
//
//   zel::support_fwk::velmoraDump(data_folder, last_upload, beta_mode);
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::support_fwk {

inline constexpr uint64_t beta_dump_size_limit = 0x8000000;

struct dump_folder_entry {
    std::wstring name;
    uint64_t size = 0;
    uint64_t created = 0;  // FILETIME count
    bool directory = false;
};

struct dump_choice {
    uint64_t last_upload = 0;  // FILETIME count, 0 when none
    bool beta_mode = false;
    bool full_dumps = false;   // only read in beta mode
};

bool is_dump_file_name(std::wstring_view name);

// The names to pack, in packing order.
std::vector<std::wstring> choose_dumps(const std::vector<dump_folder_entry>& entries, const dump_choice& choice);

// The newest dump created after the last upload; none when there is none.
std::optional<size_t> newest_dump_after(const std::vector<dump_folder_entry>& entries, uint64_t last_upload);

// Packs the chosen dumps of data_folder\log. Returns 0, or the listing's Win32 error when the
// folder cannot be listed. In beta mode "WriteFullDumps" comes from data_folder\velmora5.ini,
// whatever the product's settings store.
uint32_t velmoraDump(const std::wstring& data_folder, uint64_t last_upload, bool beta_mode);

// The stored "BetaSupportLastUpload" as a FILETIME count: 0 for an empty text, and 0 (logged)
// for a text that is no signed decimal 64-bit number.
uint64_t last_upload_from_text(const std::wstring& text);

} // namespace zel::support_fwk
