// last_resort_exit.h: the end of a run that nothing else can end: std::terminate (an exception
// that nothing catches, such as one thrown out of a thread of the standard library or out of a
// window procedure) and a system exception that no handler takes (an access violation), on any
// thread.
//
// The program can no longer trust its own state, so the end is short and at once. Its text and
// exit code say what became of the run's package, as its result would have: not made (575),
// made and kept with sending off (0), made and sent (0), or made but not sent with sending on
// (1359, the code of a submission that an exception stopped). The text goes to standard output
// unless the run's own result is out already (a silent run prints one result text, never two),
// and the run then ends with that result's code. A zip of the run that is not whole is removed
// as itself, and one line goes to support.log: both by a thread of their own, given a few
// seconds, since the heap or a lock may be held by the thread that failed. Then the process ends
// without its exit-time code. The texts are prepared beforehand, so that nothing is allocated on
// the way where it can be helped.
//
//   zel::app::install_last_resort_exit();                        // first thing of the program
//   zel::app::prepare_last_resort_texts(texts, silent);           // once the run's texts are known
//   zel::app::set_last_resort_package_reader(&package_as_found);  // where packages are made
//   if (zel::app::claim_result_output()) { ...print...; zel::app::result_output_done(code); }
#pragma once
#include <cstdint>
#include <string>

namespace zel::app {

// The code of a package that could not be created (the package thread's 575).
inline constexpr int last_resort_exit_code = 575;

// Sets the terminate handler and the unhandled-exception filter of the process.
void install_last_resort_exit() noexcept;

// The texts the handlers print for each state of the package.
struct last_resort_texts {
    std::wstring not_created;
    std::wstring created;        // made and kept; sending was off
    std::wstring uploaded;
    std::wstring upload_failed;  // made; sending was on and it was not sent
};

// Each text is cut to a few hundred bytes of UTF-8; nothing is printed while print is false (a run
// with its window, whose result is on the window). Until this is called the texts are the English
// ones and printed: a run whose command line was not read counts as silent.
void prepare_last_resort_texts(const last_resort_texts& texts, bool print);

// The run's package as the handlers find it. Read on the thread that failed: the reader must not
// allocate or wait.
struct last_resort_package {
    bool made = false;     // its zip was made whole
    bool sending = false;  // sending was on for it
    bool sent = false;     // it reached the support service
    // A zip of the run that is not (yet) whole, or null: removed as the run ends.
    const wchar_t* unfinished_zip = nullptr;
};
using last_resort_package_reader = last_resort_package (*)() noexcept;

// Without a reader the run ends as one whose package was not made.
void set_last_resort_package_reader(last_resort_package_reader reader) noexcept;

// The result of a run whose road broke off with its package in this state: 0 for a package made
// and sent, or made with sending off; 1359 for one made and not sent with sending on; else 575.
uint32_t broken_off_result(bool made, bool sending, bool sent) noexcept;

// The run's own result goes to standard output once: true when this caller may write it now,
// false when it is out already or a handler is ending the process with its own text.
bool claim_result_output() noexcept;
// The claimed result was written (or could not be); the run ends with this code.
void result_output_done(int exit_code) noexcept;
// A new run in this process (tests walk the window more than once): its result is not out.
void reset_result_output() noexcept;

} // namespace zel::app
