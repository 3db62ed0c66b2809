// processes_test.cpp: the process snapshot, seen through children this test starts.
#include "framework/core/processes/processes.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/nocase.h"
#include "framework/core/processes/process_owner.h"
#include "framework/core/processes/process_runner.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/tests/runner_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Wine's own service processes share the snapshot; the checks look at our children only.
class sleeping_children {
public:
    // A time-out of 0 makes run() return while the child still sleeps, with its handles left in
    // the vector's element. The sleep of 30000 ms keeps the children alive during a test and
    // limits how long one could linger.
    explicit sleeping_children(int count) : children_(count) {
        for (auto& child : children_) {
            zel::sys::process_runner runner(zel::test_support::runner_child_command(0, 30000, 0), false, 0, child);
            runner.run();
        }
    }
    // Ends the children at once instead of leaving them to sleep out their 30 seconds.
    ~sleeping_children() {
        for (auto& child : children_) {
            zel::test_support::end_child(child);
        }
    }

    const std::vector<zel::process::process_handles>& handles() const { return children_; }

    // The snapshot records of these children, in the children's order.
    std::vector<zel::sys::process_info> find_in(const std::vector<zel::sys::process_info>& snapshot) const {
        // Matching by process id is reliable because the open handles keep the ids from being
        // reused. A child missing from the snapshot shortens the result and one listed twice
        // lengthens it, so callers check the size first.
        std::vector<zel::sys::process_info> found;
        for (const auto& child : children_) {
            for (const auto& process : snapshot) {
                if (process.process_id == child.process_id) {
                    found.push_back(process);
                }
            }
        }
        return found;
    }

private:
    std::vector<zel::process::process_handles> children_;
};

std::wstring expected_owner() {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computer_length = MAX_COMPUTERNAME_LENGTH + 1;
    wchar_t user[256] = {};
    // Both lengths count characters including the terminating null, and the calls overwrite them
    // with the length written.
    DWORD user_length = 256;
    GetComputerNameW(computer, &computer_length);
    GetUserNameW(user, &user_length);
    return std::wstring(L"\\\\") + computer + L"\\" + user;
}

bool ends_with_ignoring_case(const std::wstring& text, const std::wstring& end) {
    // The size check must come first: with a shorter text the subtraction would wrap around and
    // substr would throw. For the 17 characters of "\runner_child.exe", a text of 20 is compared
    // from index 3.
    return text.size() >= end.size() && zel::nocase::compare(text.substr(text.size() - end.size()), end) == 0;
}

TEST(processes, own_children_are_listed_with_their_details) {
    const sleeping_children children(2);
    // An empty filter lists every process, so the children have to be picked out by id.
    const auto found = children.find_in(zel::sys::snapshot_processes(L""));
    ASSERT_EQ(found.size(), 2u);
    for (const zel::sys::process_info& child : found) {
        SCOPED_TRACE(child.process_id);
        EXPECT_EQ(child.parent_process_id, GetCurrentProcessId());
        EXPECT_EQ(zel::nocase::compare(child.executable_name, L"runner_child.exe"), 0);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the image path is in the native device form, not one with a drive letter.
        EXPECT_EQ(child.image_file_name.rfind(L"\\Device\\", 0), 0u);
        EXPECT_TRUE(ends_with_ignoring_case(child.image_file_name, L"\\runner_child.exe"));
        EXPECT_GE(child.thread_count, 1u);
        EXPECT_EQ(child.priority_class, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        EXPECT_EQ(child.owner, expected_owner());
        // The time is split into two halves; combined with OR they are zero only if both are, that
        // is, when no time was filled in.
        EXPECT_NE(child.creation_time.dwLowDateTime | child.creation_time.dwHighDateTime, 0u);
        EXPECT_EQ(child.memory.cb, sizeof(PROCESS_MEMORY_COUNTERS));
        EXPECT_GT(child.memory.WorkingSetSize, 0u);
    }
}

TEST(processes, name_filter_matches_whole_names_ignoring_case) {
    const sleeping_children children(2);
    struct row {
        const wchar_t* filter;
        std::size_t children_found;
    };
    // A name that is only the beginning of the real one, or that goes on after it, must not match;
    // the empty filter lets everything through.
    const row rows[] = {
        {L"runner_child.exe", 2},
        {L"RUNNER_CHILD.EXE", 2},
        {L"runner_child", 0},
        {L"runner_child.exe.x", 0},
        {L"", 2},
    };
    for (const row& r : rows) {
        const std::vector<zel::sys::process_info> snapshot = zel::sys::snapshot_processes(r.filter);
        // Counts only this test's children, so another process of the same name cannot change the
        // result.
        EXPECT_EQ(children.find_in(snapshot).size(), r.children_found) << zel::to_narrow(r.filter);
        // Without a filter the snapshot holds processes of other names, so this check applies only
        // to the named rows.
        if (*r.filter != L'\0') {
            for (const auto& process : snapshot) {
                EXPECT_EQ(zel::nocase::compare(process.executable_name, r.filter), 0);
            }
        }
    }
}

TEST(processes, owner_and_token_of_this_process) {
    EXPECT_EQ(zel::sys::get_process_owner(GetCurrentProcessId()), expected_owner());
    const zel::win::unique_handle token = zel::sys::open_process_token(GetCurrentProcessId());
    const auto [user, domain] = zel::sys::get_token_user(token.get());
    // The owner function and the token route must agree: user and domain read from the token,
    // joined by hand, give the same text.
    EXPECT_EQ(L"\\\\" + domain + L"\\" + user, expected_owner());
}

// Naming an account asks the local security authority, the slow part of a process listing (17 ms
// a question where 32-bit code is emulated): each account is asked once, and one that cannot be
// named is not asked again.
TEST(processes, each_account_is_named_once) {
    int asked = 0;
    // The injected lookup counts its calls and throws for the local system account, standing for
    // one that cannot be named; other accounts get the real lookup.
    zel::sys::account_names names([&asked](PSID sid) -> zel::sys::account_name {
        ++asked;
        if (IsWellKnownSid(sid, WinLocalSystemSid)) {
            throw zel::exceptions::error(ERROR_NONE_MAPPED, "no name for the account");
        }
        return zel::sys::lookup_account(sid);
    });
    const sleeping_children children(3);
    for (const auto& child : children.handles()) {
        // The children run under this test's account, so the first one asks and the other two are
        // answered from names.
        EXPECT_EQ(zel::sys::get_process_owner(child.process_id, names), expected_owner());
    }
    EXPECT_EQ(asked, 1) << "three processes of one account";

    BYTE system_sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof system_sid;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &size));
    // The lookup throws here, yet of() returns an empty value instead of passing the exception on;
    // the second call must give the same without asking again.
    EXPECT_FALSE(names.of(system_sid).has_value());
    EXPECT_FALSE(names.of(system_sid).has_value());
    EXPECT_EQ(asked, 2) << "an account that cannot be named is asked once";
    // A failed account must not displace the one already known: the count went from 1 to 2 for the
    // system account and stays there.
    EXPECT_EQ(zel::sys::get_process_owner(children.handles()[0].process_id, names), expected_owner());
    EXPECT_EQ(asked, 2);
}

// A listing handed out process by process stops where its taker says so; the owners come from
// the lookup it is given.
TEST(processes, a_snapshot_handed_out_stops_where_its_taker_says) {
    // Two children are needed: with a single match, a listing that ignored the taker's answer
    // would also hand out just one.
    const sleeping_children children(2);
    std::vector<zel::sys::process_info> taken;
    zel::sys::snapshot_processes(
        L"runner_child.exe",
        [&taken](zel::sys::process_info&& process) {
            taken.push_back(std::move(process));
            // Returning false ends the listing after the first match.
            return false;
        },
        [](DWORD process_id) { return L"owner of " + std::to_wstring(process_id); });
    ASSERT_EQ(taken.size(), 1u);
    // The made-up owner contains the record's own id, which shows that the given lookup was called
    // for this very process.
    EXPECT_EQ(taken[0].owner, L"owner of " + std::to_wstring(taken[0].process_id));
}

TEST(processes, a_process_that_does_not_exist) {
    // Process ids are multiples of 4, so this one never names a process.
    constexpr DWORD no_process = 0x7FFFFFF1;
    // The two calls treat a missing process differently: the owner query gives an empty text,
    // while opening it throws.
    EXPECT_EQ(zel::sys::get_process_owner(no_process), L"");
    try {
        zel::sys::open_process(no_process);
        ADD_FAILURE() << "no exception";
    } catch (const zel::exceptions::error& error) {
        // The message shows the id in decimal: 0x7FFFFFF1 is 2147483633.
        EXPECT_STREQ(error.what(), "Unable to get handle for pid: 2147483633!");
        EXPECT_NE(error.code(), 0);
    }
}

} // namespace
