// hanging_command.h: a command that never ends, started through "cmd /c" as the collection
// script starts its tools, so that ending it means ending a process tree.
//
// The command is "cmd /c <command_child> hang <pid file>": cmd starts command_child, which
// writes its process id and sleeps for ever. wait_started waits (on change notifications of
// the folder, bounded) until the id is there and takes hold of both processes, cmd being the
// child's parent; ended waits a bounded time for both to be gone. While it lives, the
// commands' time limits lie beyond every wait of a test, so that only the test's own stop
// (a cancel, a close, the session's end) ends the command, however slow the machine.
//
//   collection_test::hanging_command hang(folder.path());
//   SetEnvironmentVariableW(L"CASELOOM_TEST_COMMAND", hang.command().c_str());
//   ASSERT_TRUE(hang.wait_started(20000));
//   ... cancel ...
//   EXPECT_TRUE(hang.ended(5000));
#pragma once
#include "support/collection/tests/command_limits.h"

#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace collection_test {

// command_child.exe, which the collection tests build, as a Windows path.
std::wstring command_child_path();

class hanging_command {
public:
    // The pid file goes into the folder, which must exist.
    explicit hanging_command(const std::wstring& folder);
    // Deletes the pid file (the processes are the test's to end).
    ~hanging_command();
    hanging_command(const hanging_command&) = delete;
    hanging_command& operator=(const hanging_command&) = delete;

    std::wstring command() const;
    // True once command_child runs (and cmd, its parent, was found), within the hang bound of
    // native_ms (testing/hang_bound.h).
    bool wait_started(DWORD native_ms);
    // True when command_child and cmd have both ended within the hang bound of native_ms;
    // ended_now looks without waiting.
    bool ended(DWORD native_ms) const;
    bool ended_now() const;

private:
    bool ended_after(DWORD ms) const;

    const command_limits beyond_the_waits_{limit_beyond_the_waits()};
    std::wstring folder_;
    std::wstring pid_file_;
    zel::win::unique_handle child_;
    zel::win::unique_handle cmd_;
};

} // namespace collection_test
