// service_enumeration_test.cpp: the paging of the service enumeration, driven by a fake
// Service Control Manager.
#include "framework/core/system/service_enumeration.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Serves its entries in pages of at most `page_limit` entries, as the real manager does above
// its per-call cap: a page that does not hold everything answers ERROR_MORE_DATA with the
// resume handle of the next entry.
class fake_manager {
public:
    fake_manager(int count, DWORD page_limit) : page_limit_(page_limit) {
        for (int index = 0; index < count; ++index) {
            names_.push_back(L"service" + std::to_wstring(index));
        }
    }

    BOOL read(ENUM_SERVICE_STATUSW* page, DWORD size, DWORD* needed, DWORD* returned, DWORD* resume) {
        ++calls;
        resumes.push_back(*resume);
        const DWORD first = *resume;
        const DWORD remaining = static_cast<DWORD>(names_.size()) - first;
        const DWORD fits = page == nullptr ? 0 : std::min<DWORD>({remaining, page_limit_, size / entry_size});
        for (DWORD index = 0; index < fits; ++index) {
            page[index] = ENUM_SERVICE_STATUSW{};
            page[index].lpServiceName = names_[first + index].data();
            page[index].lpDisplayName = names_[first + index].data();
        }
        *returned = fits;
        if (fits == remaining) {
            *resume = 0;
            *needed = 0;
            return TRUE;
        }
        *resume = first + fits;
        *needed = (remaining - fits) * entry_size;
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }

    zel::sys::service_page_reader reader() {
        return [this](ENUM_SERVICE_STATUSW* page, DWORD size, DWORD* needed, DWORD* returned, DWORD* resume) {
            return read(page, size, needed, returned, resume);
        };
    }

    int calls = 0;
    std::vector<DWORD> resumes;

private:
    static constexpr DWORD entry_size = sizeof(ENUM_SERVICE_STATUSW);
    DWORD page_limit_;
    std::vector<std::wstring> names_;
};

std::vector<std::wstring> visit_all(const zel::sys::service_page_reader& reader) {
    std::vector<std::wstring> visited;
    zel::sys::for_each_service_entry(
        reader, [&](const ENUM_SERVICE_STATUSW& entry) { visited.push_back(entry.lpServiceName); });
    return visited;
}

TEST(service_enumeration, pages_are_read_from_their_resume_handles) {
    struct row {
        int count;
        DWORD page_limit;
        int expected_calls; // the size query and one call per page
    };
    const row rows[] = {{10, 3, 5}, {10, 10, 2}, {10, 100, 2}, {1, 1, 2}, {7, 1, 8}};
    for (const row& r : rows) {
        fake_manager manager(r.count, r.page_limit);
        const std::vector<std::wstring> visited = visit_all(manager.reader());
        ASSERT_EQ(visited.size(), static_cast<std::size_t>(r.count)) << r.count << "/" << r.page_limit;
        for (int index = 0; index < r.count; ++index) {
            EXPECT_EQ(visited[index], L"service" + std::to_wstring(index));
        }
        EXPECT_EQ(manager.calls, r.expected_calls) << r.count << "/" << r.page_limit;
        // The first page starts at 0, every later one where the previous page stopped.
        EXPECT_EQ(manager.resumes[1], 0u);
        for (std::size_t call = 2; call < manager.resumes.size(); ++call) {
            EXPECT_EQ(manager.resumes[call], (call - 1) * r.page_limit);
        }
    }
}

TEST(service_enumeration, nothing_to_list_needs_one_call) {
    fake_manager manager(0, 3);
    EXPECT_TRUE(visit_all(manager.reader()).empty());
    EXPECT_EQ(manager.calls, 1);
}

TEST(service_enumeration, failures_and_endless_paging_throw) {
    struct row {
        const char* label;
        int fail_on_call;   // the call that fails with `error`; 0: none
        DWORD error;
        int expected_calls;
    };
    const row rows[] = {
        {"size query refused", 1, ERROR_ACCESS_DENIED, 1},
        {"page refused", 2, ERROR_INVALID_HANDLE, 2},
        {"always more data", 0, ERROR_MORE_DATA, 1 + zel::sys::max_service_pages},
    };
    for (const row& r : rows) {
        int calls = 0;
        const zel::sys::service_page_reader reader = [&](ENUM_SERVICE_STATUSW*, DWORD, DWORD* needed, DWORD* returned,
                                                         DWORD* resume) {
            ++calls;
            *returned = 0;
            *needed = 4 * sizeof(ENUM_SERVICE_STATUSW);
            *resume = 0;
            SetLastError(calls == r.fail_on_call ? r.error : ERROR_MORE_DATA);
            return FALSE;
        };
        try {
            visit_all(reader);
            ADD_FAILURE() << r.label << ": no exception";
        } catch (const zel::exceptions::error& error) {
            EXPECT_EQ(error.code(), static_cast<int32_t>(r.error)) << r.label;
            EXPECT_STREQ(error.what(), "Unable to enumerate system services!") << r.label;
        }
        EXPECT_EQ(calls, r.expected_calls) << r.label;
    }
}

// Wine ignores the resume handle: when the list grew after the size query, the page that should
// continue starts again at the first entry. Every service is visited once all the same.
TEST(service_enumeration, a_page_that_starts_again_visits_nothing_twice) {
    std::vector<std::wstring> names;
    for (int index = 0; index < 6; ++index) {
        names.push_back(L"service" + std::to_wstring(index));
    }
    names.push_back(L"SERVICE2"); // the manager compares names ignoring case
    int calls = 0;
    const zel::sys::service_page_reader restarting = [&](ENUM_SERVICE_STATUSW* page, DWORD size, DWORD* needed,
                                                         DWORD* returned, DWORD*) {
        ++calls;
        // The size query sees four entries; by the first page two more came, so that page holds
        // what fits and the next one starts again at the first entry.
        const DWORD count = calls == 1 ? 4 : 7;
        const DWORD fits = page == nullptr ? 0 : std::min<DWORD>(count, size / sizeof(ENUM_SERVICE_STATUSW));
        for (DWORD index = 0; index < fits; ++index) {
            page[index] = ENUM_SERVICE_STATUSW{};
            page[index].lpServiceName = names[index].data();
        }
        *returned = fits;
        if (fits == count) {
            *needed = 0;
            return TRUE;
        }
        *needed = count * sizeof(ENUM_SERVICE_STATUSW);
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    };
    EXPECT_EQ(visit_all(restarting), (std::vector<std::wstring>{L"service0", L"service1", L"service2", L"service3",
                                                                L"service4", L"service5"}));
    EXPECT_EQ(calls, 3);
}

} // namespace
