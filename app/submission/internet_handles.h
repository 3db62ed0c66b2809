// internet_handles.h: the WinINet handles of one request, shared by the thread that makes the
// request and the caller that may give it up.
//
// A request runs on a thread of its own that its caller leaves at the request's time limit
// (internet_get.h). The caller that leaves closes the request's handles: on Windows that ends
// WinINet's blocking call on them (the documented way to cancel one; under Wine the call goes on
// until its answer or its time-out comes), and every later call on them fails, so nothing more
// goes out for the request. Each handle is closed once, by whichever side comes
// first, the newest first (a request before its connection, that before its session); one kept
// after the request was given up is closed at once.
//
// Closing a request whose answer is still arriving may take as long as the answer: Wine's WinINet
// reads it to its end (or until nothing more is there) before it closes, and an answer without
// end never ends. So a request given up, or one left before its answer's end, is closed on a
// thread of its own, and neither side waits for that.
//
//   const auto handles = std::make_shared<zel::app::internet_handles>();
//   const HINTERNET session = handles->keep(InternetOpenW(...));  // null: failed or given up
//   ...                                   // and on the caller's side, at the time limit:
//   handles->give_up();
#pragma once
#include <mutex>
#include <vector>

#include <windows.h>
#include <wininet.h>

namespace zel::app {

class internet_handles {
public:
    internet_handles() = default;
    // Closes what is still open.
    ~internet_handles();
    internet_handles(const internet_handles&) = delete;
    internet_handles& operator=(const internet_handles&) = delete;

    // The handle, now closed with the others; null when it is null or the request was given up
    // (the handle is then closed at once).
    HINTERNET keep(HINTERNET handle);
    bool given_up() const;
    // Closes every handle kept so far on a thread of its own, and any kept later at once; from
    // any thread, any number of times.
    void give_up();
    // Closes every handle kept so far here: for a request whose answer was read to its end.
    void close();

private:
    static void close_all(std::vector<HINTERNET> handles) noexcept;

    mutable std::mutex lock_;
    std::vector<HINTERNET> open_;
    bool given_up_ = false;
};

} // namespace zel::app
