// ntp_settings_end_to_end_test.cpp: the network clock with a hosted settings module, whose
// config.def names the responders of tools/ntp_standin in [common]; the test plays the
// connectivity component.
#include "framework/ntp_time/ntp_time_module_impl.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/event_routing/tests/routing_test_support.h"
#include "framework/ntp_time/tests/connectivity_test_support.h"
#include "framework/ntp_time/tests/ntp_standin_control.h"
#include "framework/settings/module/tests/module_host.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zel::ntp_time::detail {
namespace {

constexpr int64_t server_seconds = 1700000000;  // inside the trusted years
// The path mirrors the file written below: section [common], value NtpHostNames of config.def.
constexpr const wchar_t* host_setting = L"avdef://config/common/NtpHostNames";
constexpr const char* responders = "127.0.0.1;127.0.0.2;127.0.0.3";

// The hosted settings module, its config.def written before the module reads it.
settings::ISettingsModule& settings_naming_the_responders() {
    // The static initialiser writes the file once per process, on the first call and ahead of
    // hosted_settings_module(). The expectation below still runs on each call, so a failed write
    // shows up in every test that depends on it.
    static const bool written = test_support::write_file(
        test_support::hosted_def_folder() + L"\\config.def",
        std::string("[common]\r\nNtpHostNames=") + responders + "\r\n");
    EXPECT_TRUE(written);
    return test_support::hosted_settings_module();
}

TEST(NtpTimeWithSettings, TheHostsOfTheSettingAreAskedAndTheBestAnswerIsTaken) {
    settings::ISettingsModule& settings = settings_naming_the_responders();
    // Checked before the clock is involved, so that a config.def that was not picked up is told
    // apart from a failure of the synchronisation.
    EXPECT_EQ(settings.GetStringOrDefault(host_setting, L""), to_wide(responders));
    test::answer_with("127.0.0.1", server_seconds);
    test::answer_with("127.0.0.2", server_seconds + 1);
    test::answer_with("127.0.0.3", server_seconds + 100);
    const auto component = test::answer_connectivity(test::levels(500, 0));
    event_routing::test::recorder updates;
    const auto updated =
        event_routing::get_event_routing()->RegisterHandler(nullptr, ntp_time_updated_event, updates.handler(), "test");

    NtpTimeModule clock;
    const int64_t seconds = clock.get_time_seconds(true);
    // The lower bound rules out the first host's time at the moment of the answer and the upper
    // one the third's. The 4 s between them leave room for the time the call itself takes.
    EXPECT_GE(seconds, server_seconds + 1);
    EXPECT_LE(seconds, server_seconds + 5);
    EXPECT_TRUE(updates.all_arrived.wait(10000));
}

TEST(NtpTimeWithSettings, SettingsWithoutServers) {
    settings::ISettingsModule& settings = settings_naming_the_responders();
    event_routing::test::recorder updates;
    const auto updated =
        event_routing::get_event_routing()->RegisterHandler(nullptr, ntp_time_updated_event, updates.handler(), "test");
    struct setting_case {
        const wchar_t* hosts;
        int32_t code;  // 0: the computer's own clock
    };
    for (const auto [hosts, code] : {setting_case{L"none", 0}, setting_case{L"", 0}, setting_case{L";;", 1901}}) {
        ASSERT_EQ(settings.SetString(host_setting, std::wstring(hosts)), 0u) << hosts;
        // A new module for each setting starts without a time, so a result cannot stem from the
        // case before.
        NtpTimeModule clock;
        int32_t failure = 0;
        try {
            clock.synchronize(false);
        } catch (const exceptions::error& e) {
            failure = e.code();
        }
        EXPECT_EQ(failure, code) << hosts;
        if (code == 0) {
            // The responders' time lies in November 2023, so a reading within 5 s of time() shows
            // that the computer's clock was taken and not an answer.
            EXPECT_LE(std::llabs(clock.get_time_seconds(false) - static_cast<int64_t>(std::time(nullptr))), 5) << hosts;
        }
    }
    // None of them announced a synchronisation: the first event is the servers'.
    ASSERT_EQ(settings.SetString(host_setting, to_wide(responders)), 0u);
    test::answer_with("127.0.0.1", server_seconds);
    test::answer_with("127.0.0.2", server_seconds);
    test::answer_with("127.0.0.3", server_seconds);
    NtpTimeModule clock;
    clock.synchronize(false);
    // The event is waited for before the calls are counted, as it may arrive after synchronize has
    // returned.
    ASSERT_TRUE(updates.all_arrived.wait(10000));
    // Four modules have synchronised or tried to by now. An announcement from one of the three
    // without servers would raise the count above one.
    EXPECT_EQ(updates.calls().size(), 1u);
}

} // namespace
} // namespace zel::ntp_time::detail
