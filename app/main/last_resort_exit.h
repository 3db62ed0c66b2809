// last_resort_exit.h: the end of a run that nothing else can end: std::terminate (an exception
// that nothing catches, such as one thrown out of a thread of the standard library or out of a
// window procedure) and a system exception that no handler takes (an access violation), on any
// thread.
//
// The program can no longer trust its own state, so the end is short and at once: the text of a
// package that could not be created on standard output, unless the run's own result is out
// already (a silent run prints one result text, never two); one line in support.log, written by
// a thread of its own and given a few seconds, since the heap or a lock may be held by the thread
// that failed; then the process ends without its exit-time code, with the code of the result it
// printed, else last_resort_exit_code. The text is prepared beforehand, so that nothing is
// allocated on the way where it can be helped.
//
//   zel::app::install_last_resort_exit();                         // first thing of the program
//   zel::app::prepare_last_resort_text(not_created_text, silent);  // once the run's text is known
//   if (zel::app::claim_result_output()) { ...print...; zel::app::result_output_done(code); }
#pragma once
#include <string>

namespace zel::app {

// The code of a package that could not be created (the package thread's 575).
inline constexpr int last_resort_exit_code = 575;

// Sets the terminate handler and the unhandled-exception filter of the process.
void install_last_resort_exit() noexcept;

// The text the handlers print (cut to a few hundred bytes of UTF-8); nothing is printed while
// print is false (a run with its window, whose result is on the window). Until this is called
// the text is the English one and printed: a run whose command line was not read counts as
// silent.
void prepare_last_resort_text(const std::wstring& text, bool print);

// The run's own result goes to standard output once: true when this caller may write it now,
// false when it is out already or a handler is ending the process with its own text.
bool claim_result_output() noexcept;
// The claimed result was written (or could not be); the run ends with this code.
void result_output_done(int exit_code) noexcept;
// A new run in this process (tests walk the window more than once): its result is not out.
void reset_result_output() noexcept;

} // namespace zel::app
