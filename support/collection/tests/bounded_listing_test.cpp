// bounded_listing_test.cpp: the listings asked of other services (the service manager, the Plug
// and Play service, the local security authority) hang here as such a service can on a sick
// machine: each job is left at its bound with the list not known, says so, and the listing left
// behind changes nothing when it goes on.
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/bounded_listing.h"
#include "support/collection/health/health_jobs.h"
#include "support/collection/jobs/device_list_job.h"
#include "support/collection/jobs/process_jobs.h"
#include "support/collection/report/report_folder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/test_threads.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace zel::support_fwk {
namespace {

using std::chrono::milliseconds;
using test_support::background_call;
using test_support::test_event;

constexpr milliseconds short_bound{300};

// A listing that hangs until released, then hands over one entry late.
struct held_listing {
    test_event entered;
    test_event release;
    test_event returned;
    std::atomic<bool> late_entry_taken{true};

    template <class Listing>
    sink_listing<Listing> of(typename Listing::value_type late_entry) {
        return [this, late_entry](const entry_sink<typename Listing::value_type>& found) {
            entered.set();
            release.wait(INFINITE);
            auto entry = late_entry;
            late_entry_taken = found(std::move(entry));
            returned.set();
        };
    }
};

struct row {
    const char* name;
    // Runs the job with the listing held; the code it ended with.
    std::function<int32_t(held_listing& held, cFolder& folder)> run;
    const char* logged;
};

int32_t code_of(const std::function<void()>& job) {
    try {
        job();
    } catch (const exceptions::error& failure) {
        return failure.code();
    }
    return 0;
}

const row rows[] = {
    {"installedDevices",
     [](held_listing& held, cFolder& folder) {
         return installedDevices(&folder, held.of<std::list<sys::device_info>>({}), short_bound);
     },
     "The Plug and Play service did not answer within 1 s: the list of devices is not known"},
    {"servicesCheck",
     [](held_listing& held, cFolder& folder) {
         return static_cast<int32_t>(
             servicesCheck(&folder, held.of<std::vector<sys::service_info>>({L"late", L"Late"}), short_bound));
     },
     "The service manager did not answer within 1 s: the list of services is not known"},
    {"processesCheck",
     [](held_listing& held, cFolder& folder) {
         processesCheck(&folder, held.of<std::vector<sys::process_info>>({}), short_bound);
         return folder.status();
     },
     "The process listing (owners asked of the local security authority) did not answer within 1 s: the list of "
     "running processes is not known"},
    {"ProcessList.txt",
     [](held_listing& held, cFolder&) {
         return code_of([&] { health::write_process_list(held.of<std::vector<sys::process_info>>({}), short_bound); });
     },
     "The process listing (owners asked of the local security authority) did not answer within 1 s"},
    {"ServiceList.txt",
     [](held_listing& held, cFolder&) {
         return code_of([&] {
             health::write_service_list(L"ServiceList.txt", services_listing,
                                        held.of<std::vector<std::pair<std::wstring, DWORD>>>({L"late", 4}),
                                        short_bound);
         });
     },
     "The service manager did not answer within 1 s: the list of services is not known"},
};

TEST(BoundedListing, AHungServiceLeavesTheListNotKnownAtTheBound) {
    for (const row& job : rows) {
        SCOPED_TRACE(job.name);
        const collection_test::support_log_capture log;
        const collection_test::package_recorder package;
        held_listing held;
        cFolder folder;
        int32_t code = 0;
        {
            background_call call([&] { code = job.run(held, folder); });
            ASSERT_TRUE(held.entered.wait(10000));
            const bool left = call.finished_within(20000);
            EXPECT_TRUE(left) << "the job waits for the hung service";
            held.release.set(); // the late answer
            ASSERT_TRUE(held.returned.wait(10000));
            if (!left) {
                continue;
            }
        }
        EXPECT_EQ(code, ERROR_TIMEOUT);
        EXPECT_NE(log.text().find(job.logged), std::string::npos) << log.text();
        EXPECT_EQ(folder.childCount(), 0u) << "the late answer is dropped";
        EXPECT_FALSE(held.late_entry_taken) << "the listing left behind is told to stop";
        EXPECT_TRUE(package.archive_names().empty());
    }
}

// The bound here only has to outlast a thread's start, however slow the machine.
TEST(BoundedListing, AnswerInTimeAndFailuresComeThrough) {
    const milliseconds ample = test_support::hang_bound(milliseconds(20000));
    using numbers = std::vector<int>;
    const auto listed = list_keeping_within<numbers>(services_listing, "the numbers", ample,
                                                     [](const entry_sink<int>& found) { found(7); });
    EXPECT_EQ(listed.entries, numbers{7});
    EXPECT_FALSE(listed.is_partial());
    EXPECT_EQ(code_of([&] {
                  list_keeping_within<numbers>(services_listing, "the numbers", ample, [](const entry_sink<int>& found) {
                      found(7);
                      throw exceptions::error(ERROR_ACCESS_DENIED, "refused");
                  });
              }),
              ERROR_ACCESS_DENIED);
}

} // namespace
} // namespace zel::support_fwk
