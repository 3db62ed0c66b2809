// ui_text_ids.h: the ids of the window's texts in the program's string tables (ui_texts.rc).
#pragma once

namespace zel::app::text_id {

inline constexpr unsigned title = 171;
inline constexpr unsigned learn_more = 172;
inline constexpr unsigned form_intro = 173;
inline constexpr unsigned email_label = 174;
inline constexpr unsigned description_label = 175;
inline constexpr unsigned last_file = 176;
inline constexpr unsigned generated_on = 177;  // "%s" date, "%s" time
inline constexpr unsigned make_new_file = 178;
inline constexpr unsigned uploading = 179;
inline constexpr unsigned generating = 180;
inline constexpr unsigned stopping = 181;
inline constexpr unsigned precheck_intro = 182;
inline constexpr unsigned thank_you = 183;
inline constexpr unsigned copy_stored_in = 184;
inline constexpr unsigned file_id = 185;  // "%s" the file id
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
inline constexpr unsigned detecting_installed = 203;
inline constexpr unsigned product_not_found = 204;
inline constexpr unsigned success = 205;
inline constexpr unsigned fail = 206;
inline constexpr unsigned detecting_version = 207;
inline constexpr unsigned version_unknown = 208;
inline constexpr unsigned version_out_of_date = 209;  // "%s" installed, "%s" latest
inline constexpr unsigned verifying_service = 210;
inline constexpr unsigned service_not_responding = 211;
inline constexpr unsigned service_not_running = 212;
inline constexpr unsigned starting_service = 213;
inline constexpr unsigned service_start_failed = 214;
inline constexpr unsigned service_not_detected = 215;
// A check that did not end within its bound.
inline constexpr unsigned check_not_known = 216;
inline constexpr unsigned detecting_other_av = 219;
inline constexpr unsigned other_av_found = 220;
inline constexpr unsigned version_description = 221;
inline constexpr unsigned compatibility_description = 223;
inline constexpr unsigned english = 224;
inline constexpr unsigned czech = 225;
inline constexpr unsigned spanish = 226;
inline constexpr unsigned french = 227;
inline constexpr unsigned portuguese = 228;
inline constexpr unsigned russian = 229;
inline constexpr unsigned german = 230;
inline constexpr unsigned italian = 231;
inline constexpr unsigned polish = 232;
inline constexpr unsigned turkish = 233;
inline constexpr unsigned upload_failed = 235;
inline constexpr unsigned ticket_label = 236;
inline constexpr unsigned uploaded = 237;
// Result 0 when nothing was sent: the package exists but was not uploaded.
inline constexpr unsigned created = 238;
// A failure while sending was off: the package could not be made, and no upload was tried.
inline constexpr unsigned not_created = 239;
// The thanks of the result page without asking for the File ID: support has no package to match it.
inline constexpr unsigned thank_you_only = 240;
// The Options dialog's choices could not be written to "Support.ini": "%s" the system's reason.
inline constexpr unsigned options_not_saved = 241;
// The form's note on the latest package when it was kept without being sent.
inline constexpr unsigned generated_not_sent = 245;  // "%s" date, "%s" time
// Why the session should wait while a package is made or sent.
inline constexpr unsigned session_wait_reason = 246;
// Result 0 when nothing was sent only because "Support.ini" could not tell whether to send.
inline constexpr unsigned created_sending_taken_off = 247;
// The Options dialog's note on choices "Support.ini" did not give, taken as off: "%s" their boxes.
inline constexpr unsigned options_taken_off = 248;

} // namespace zel::app::text_id
