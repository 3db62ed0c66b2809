// partial_listing_test.cpp: a listing of processes, services, drivers or devices that outlasts its
// bound keeps the entries it read before (the tree's folder with STATUS 234, the report with a
// closing line, support.log); one that is slow but ends within its bound is whole; and a service
// walk given up at its bound lets the next walk of the service manager have its list.
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/bounded_listing.h"
#include "support/collection/health/health_jobs.h"
#include "support/collection/health/health_report.h"
#include "support/collection/jobs/device_list_job.h"
#include "support/collection/jobs/process_jobs.h"
#include "support/collection/report/report_folder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/system/services.h"
#include "framework/core/tests/test_threads.h"
#include "framework/core/text/utf8.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace zel::support_fwk {
namespace {

using std::chrono::milliseconds;
using test_support::background_call;
using test_support::test_event;

// A limit that only ends a test whose code is at fault: a native machine's generous bound, which
// test_threads.h scales by the machine's pace. A hold lasts longer than any of the test's waits.
constexpr DWORD hang_limit_ms = 20000;
constexpr DWORD hold_limit_ms = 2 * hang_limit_ms;
// A bound that does not pass in a sound run, however slow the machine.
const milliseconds ample_bound = test_support::hang_bound(milliseconds(hang_limit_ms));

const char* const names[] = {"first", "second", "third"};

// A listing that hands over its three entries one by one and, after the first `before_hold` of
// them, waits until the test releases it: slow, but it ends.
struct gated_listing {
    explicit gated_listing(size_t before_hold) : before_hold(before_hold) {}

    size_t before_hold;
    test_event held;
    test_event release;
    test_event returned;
    std::atomic<int> refused{0};

    template <class Listing>
    sink_listing<Listing> of(const std::function<typename Listing::value_type(const char* name)>& make) {
        return [this, make](const entry_sink<typename Listing::value_type>& found) {
            for (size_t index = 0; index < std::size(names); ++index) {
                if (index == before_hold) {
                    held.set();
                    release.wait(hold_limit_ms);
                }
                if (!found(make(names[index]))) {
                    ++refused;
                }
            }
            returned.set();
        };
    }

    // Given up once the listing waits for the test: what passes the bound is the test's order,
    // not the machine's speed.
    listing_bound bound_passed_when_held() {
        return listing_bound{system_listing_bound, [this] { return held.is_set(); }};
    }
};

sys::process_info process_named(const char* name) {
    sys::process_info process;
    process.executable_name = utf8_to_utf16(name);
    process.image_file_name = L"\\Device\\HarddiskVolume1\\" + process.executable_name;
    return process;
}

sys::service_info service_named(const char* name) {
    sys::service_info service;
    service.name = service.display_name = utf8_to_utf16(name);
    return service;
}

sys::device_info device_named(const char* name) {
    sys::device_info device;
    device.instance_id = utf8_to_utf16(name);
    return device;
}

std::pair<std::wstring, DWORD> state_named(const char* name) { return {utf8_to_utf16(name), SERVICE_RUNNING}; }

struct job_row {
    const char* name;
    // Runs the job over the listing; the code it returned.
    std::function<int32_t(gated_listing& listing, const listing_bound& bound, cFolder& folder)> run;
    const wchar_t* report; // the report's archive name; null for a tree job (its folder holds the list)
    const char* line_prefix;
    const char* line_suffix;
    const char* partial_line; // what support.log (and a report's closing line) says with two read
};

const job_row jobs[] = {
    {"processesCheck",
     [](gated_listing& listing, const listing_bound& bound, cFolder& folder) {
         return processesCheck(&folder, listing.of<std::vector<sys::process_info>>(process_named), bound);
     },
     nullptr, "", "",
     "The process listing (owners asked of the local security authority) did not answer within 30 s: the list of "
     "running processes holds only the 2 processes read before"},
    {"servicesCheck",
     [](gated_listing& listing, const listing_bound& bound, cFolder& folder) {
         return static_cast<int32_t>(
             servicesCheck(&folder, listing.of<std::vector<sys::service_info>>(service_named), bound));
     },
     nullptr, "", "", "The service manager did not answer within 30 s: the list of services holds only the 2 services read before"},
    {"installedDevices",
     [](gated_listing& listing, const listing_bound& bound, cFolder& folder) {
         return installedDevices(&folder, listing.of<std::list<sys::device_info>>(device_named), bound);
     },
     nullptr, "", "", "The Plug and Play service did not answer within 30 s: the list of devices holds only the 2 devices read before"},
    {"ProcessList.txt",
     [](gated_listing& listing, const listing_bound& bound, cFolder&) {
         health::write_process_list(listing.of<std::vector<sys::process_info>>(process_named), bound);
         return 0;
     },
     L"health\\ProcessList.txt", "\\Device\\HarddiskVolume1\\", "",
     "The process listing (owners asked of the local security authority) did not answer within 30 s: "
     "ProcessList.txt holds only the 2 processes read before"},
    {"ServiceList.txt",
     [](gated_listing& listing, const listing_bound& bound, cFolder&) {
         health::write_service_list(L"ServiceList.txt", services_listing,
                                    listing.of<std::vector<std::pair<std::wstring, DWORD>>>(state_named), bound);
         return 0;
     },
     L"health\\ServiceList.txt", "", ": 4",
     "The service manager did not answer within 30 s: ServiceList.txt holds only the 2 services read before"},
    {"DriverList.txt",
     [](gated_listing& listing, const listing_bound& bound, cFolder&) {
         health::write_service_list(L"DriverList.txt", drivers_listing,
                                    listing.of<std::vector<std::pair<std::wstring, DWORD>>>(state_named), bound);
         return 0;
     },
     L"health\\DriverList.txt", "", ": 4",
     "The service manager did not answer within 30 s: DriverList.txt holds only the 2 drivers read before"},
};

// The lines the job kept: its folder's titles, or its report's lines after the byte-order mark.
std::vector<std::string> kept_lines(const job_row& job, const cFolder& folder,
                                    const collection_test::package_recorder& package) {
    std::vector<std::string> lines;
    if (job.report == nullptr) {
        for (size_t index = 0; index < folder.childCount(); ++index) {
            lines.push_back(utf16_to_utf8(folder.child(index)->shortDesc()));
        }
        return lines;
    }
    for (const collection_test::packed_file& file : package.files()) {
        if (file.archive_name != job.report) {
            continue;
        }
        EXPECT_EQ(file.content.rfind(health::byte_order_mark, 0), 0u);
        std::string rest = file.content.substr(3);
        for (size_t end; (end = rest.find("\r\n")) != std::string::npos; rest.erase(0, end + 2)) {
            lines.push_back(rest.substr(0, end));
        }
        lines.push_back(rest);
    }
    return lines;
}

std::string line_of(const job_row& job, const char* name) {
    return std::string(job.line_prefix) + name + job.line_suffix;
}

TEST(PartialListing, AListingThatOutlastsItsBoundKeepsWhatItRead) {
    for (const job_row& job : jobs) {
        SCOPED_TRACE(job.name);
        const collection_test::support_log_capture log;
        const collection_test::package_recorder package(true);
        gated_listing listing(2);
        cFolder folder;
        int32_t code = 0;
        {
            background_call call([&] { code = job.run(listing, listing.bound_passed_when_held(), folder); });
            const bool left = call.finished_within(hang_limit_ms);
            EXPECT_TRUE(left) << "the job waits for the slow listing";
            listing.release.set(); // the third entry comes late
            ASSERT_TRUE(listing.returned.wait(hang_limit_ms));
            if (!left) {
                continue;
            }
        }
        std::vector<std::string> expected{line_of(job, "first"), line_of(job, "second")};
        if (job.report != nullptr) {
            expected.push_back(job.partial_line); // the report says it is partial at its end
        } else {
            EXPECT_EQ(folder.status(), partial_listing_status);
            if (std::string(job.name) != "processesCheck") {
                EXPECT_EQ(code, partial_listing_status);
            }
        }
        EXPECT_EQ(kept_lines(job, folder, package), expected);
        EXPECT_EQ(listing.refused, 1) << "the entry read after the bound is dropped";
        EXPECT_NE(log.text().find(job.partial_line), std::string::npos) << log.text();
    }
}

// The nearest sound case: entries that come slowly but all within the bound are the whole list.
TEST(PartialListing, ASlowListingThatEndsWithinItsBoundIsWhole) {
    for (const job_row& job : jobs) {
        SCOPED_TRACE(job.name);
        const collection_test::support_log_capture log;
        const collection_test::package_recorder package(true);
        gated_listing listing(1);
        cFolder folder;
        int32_t code = -1;
        {
            background_call call([&] { code = job.run(listing, ample_bound, folder); });
            ASSERT_TRUE(listing.held.wait(hang_limit_ms));
            listing.release.set();
            ASSERT_TRUE(call.finished_within(hang_limit_ms));
        }
        const bool processes = std::string(job.name) == "processesCheck";
        EXPECT_EQ(code, processes ? 1 : 0);
        EXPECT_EQ(folder.status(), processes ? 0 : cFolder().status()) << "no STATUS of a partial list";
        EXPECT_EQ(kept_lines(job, folder, package),
                  (std::vector<std::string>{line_of(job, "first"), line_of(job, "second"), line_of(job, "third")}));
        EXPECT_EQ(listing.refused, 0);
        EXPECT_EQ(log.text().find("did not answer"), std::string::npos) << log.text();
    }
}

// The first walk reads one service, then stays slow on the second and every later one until
// the next listing has ended: given up at its bound, it must leave the service manager to the
// next listing at once, not when its slow walk ends.
TEST(PartialListing, AServiceWalkGivenUpLetsTheNextListingHaveItsList) {
    const collection_test::support_log_capture log;
    const collection_test::package_recorder package(true);
    test_event second_entered;
    test_event second_released;
    test_event next_ended;
    std::atomic<int> visits{0};
    const service_listing slow_walk = [&](const sys::service_sink& found) {
        sys::for_each_service(SERVICE_WIN32, [&](SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry) {
            const int visit = ++visits;
            if (visit == 2) {
                second_entered.set();
                second_released.wait(hold_limit_ms);
            } else if (visit > 2) {
                next_ended.wait(hold_limit_ms);
            }
            return sys::add_service_record(found, manager, entry);
        });
    };
    cFolder first;
    const uint32_t first_code =
        servicesCheck(&first, slow_walk, listing_bound{system_listing_bound, [&] { return second_entered.is_set(); }});
    EXPECT_EQ(first_code, static_cast<uint32_t>(partial_listing_status));
    EXPECT_EQ(first.childCount(), 1u);

    bool next_left = false;
    {
        background_call next([&] {
            try {
                health::write_service_list(
                    L"ServiceList.txt", services_listing,
                    [](const health::service_state_sink& found) { health::list_service_states(SERVICE_WIN32, found); },
                    ample_bound);
            } catch (const exceptions::error& failure) {
                ADD_FAILURE() << failure.what();
            }
            next_ended.set();
        });
        second_released.set(); // the walk given up reads its second service and stops
        next_left = next.finished_within(hang_limit_ms);
        next_ended.set();
    }
    ASSERT_TRUE(next_left);
    EXPECT_EQ(log.text().find("ServiceList.txt holds only"), std::string::npos) << "whole, not partial: " << log.text();
    const std::vector<collection_test::packed_file> files = package.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].content.find(": "), std::string::npos) << "the services are listed";
    EXPECT_EQ(visits, 2) << "the walk given up ends after the service it was reading";
}

} // namespace
} // namespace zel::support_fwk
