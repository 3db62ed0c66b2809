// ui_text_ids.h: the ids of the window's texts in the program's string tables (ui_texts.rc).
#pragma once

namespace zel::app::text_id {

inline constexpr unsigned title = 171;
inline constexpr unsigned what_next = 186;
inline constexpr unsigned generate = 187;
inline constexpr unsigned cancel = 188;
inline constexpr unsigned next = 189;
inline constexpr unsigned back = 190;
inline constexpr unsigned start = 191;
inline constexpr unsigned finish = 192;
inline constexpr unsigned copy_file_name = 193;
inline constexpr unsigned options = 194;
inline constexpr unsigned about = 195;
inline constexpr unsigned status_check = 196;
inline constexpr unsigned compatibility_check = 198;
inline constexpr unsigned enter_valid_email = 199;
inline constexpr unsigned invalid_email = 200;
inline constexpr unsigned aborted_by_user = 201;
inline constexpr unsigned upload_failed = 235;
inline constexpr unsigned uploaded = 237;
// Result 0 when nothing was sent: the package exists but was not uploaded.
inline constexpr unsigned created = 238;
// A failure while sending was off: the package could not be made, and no upload was tried.
inline constexpr unsigned not_created = 239;

} // namespace zel::app::text_id
