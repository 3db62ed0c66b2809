// zip_result.h: the result codes of the zip writer, their English texts and the process-wide
// last result.
//
//   if (zel::zip::zip_add(handle, name, path) != zel::zip::result::success) {
//       char text[128];
//       zel::zip::format_zip_message(zel::zip::result::use_last_result, text);
//   }
#pragma once
#include <atomic>
#include <cstdint>

namespace zel::zip {

namespace result {
inline constexpr uint32_t success = 0x0;
inline constexpr uint32_t duplicate_handle_failed = 0x100;
inline constexpr uint32_t cannot_open = 0x200;
inline constexpr uint32_t no_memory = 0x300;
inline constexpr uint32_t write_failed = 0x400;
inline constexpr uint32_t not_found = 0x500;
inline constexpr uint32_t more_data = 0x600;
inline constexpr uint32_t corrupt = 0x700;
inline constexpr uint32_t read_failed = 0x800;
inline constexpr uint32_t bad_arguments = 0x10000;
inline constexpr uint32_t not_a_memory_zip = 0x20000;
inline constexpr uint32_t memory_too_small = 0x30000;
inline constexpr uint32_t previous_error = 0x40000;
inline constexpr uint32_t already_ended = 0x50000;
inline constexpr uint32_t size_mismatch = 0x60000;
inline constexpr uint32_t partly_unzipped = 0x70000;
inline constexpr uint32_t mixed_use = 0x80000;
inline constexpr uint32_t cancelled = 0x90000;
inline constexpr uint32_t not_initialised = 0x1000000;
inline constexpr uint32_t cannot_seek = 0x2000000;
inline constexpr uint32_t changed_mind = 0x4000000;
inline constexpr uint32_t flate_failed = 0x5000000;

// Given to format_zip_message, stands for zip_last_result.
inline constexpr uint32_t use_last_result = 1;
} // namespace result

// The result of the latest create_zip, zip_add or close_zip.
extern std::atomic<uint32_t> zip_last_result;

inline constexpr uint32_t zip_message_buffer_size = 128;

// Copies the text of code into buffer (when given: zip_message_buffer_size characters, cut to
// one less and terminated); returns the full length of the text.
uint32_t format_zip_message(uint32_t code, char* buffer);

} // namespace zel::zip
