// The pre-check's walk with stand-in probes: which checks run, the events in their order, the
// panels' states, links and lines, and the service that stops responding for the process.
#include "app/submission/support_articles.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/article_link.h"
#include "app/ui/precheck/precheck_runner.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zel::app::check_panel;
using zel::app::panel_state;
using zel::app::version_check_result;

struct recorded_panel {
    std::vector<panel_state> states;
    std::wstring link;
    std::wstring details;
};

class recording_view : public zel::app::precheck_view {
public:
    void clear_details(check_panel panel) override { panels[panel].details.clear(); }
    void set_state(check_panel panel, panel_state state) override { panels[panel].states.push_back(state); }
    void set_link(check_panel panel, zel::app::support_article article) override {
        panels[panel].link = zel::app::article_link(article);
    }
    void append(check_panel panel, zel::app::details_line line) override { panels[panel].details += line(); }
    void finished() override { ++finished_count; }

    panel_state last(check_panel panel) { return panels[panel].states.back(); }
    bool says(check_panel panel, const std::wstring& text) { return panels[panel].details.find(text) != std::wstring::npos; }

    std::map<check_panel, recorded_panel> panels;
    int finished_count = 0;
};

struct probe_answers {
    bool installed = true;
    version_check_result version = version_check_result::up_to_date;
    zel::app::service_status service{0, true};
    zel::app::service_start start{false, 0};
    std::wstring other_antivirus;
    bool version_throws = false;
    bool security_center_throws = false;
};

std::wstring address(zel::app::support_article role) {
    return zel::app::support_article_address(role, 1, 1033);
}

class PrecheckRunner : public testing::Test {
protected:
    void SetUp() override { zel::app::set_ui_language(1033); }

    zel::app::precheck_runner make_runner() {
        zel::app::precheck_probes probes;
        probes.product_installed = [this] { return answers.installed; };
        probes.latest_version = [this] {
            calls.push_back(L"version");
            if (answers.version_throws) {
                throw std::runtime_error("the version list cannot be read");
            }
            zel::app::version_check_outcome outcome;
            outcome.result = answers.version;
            outcome.versions = {L"21.5.2400", L"21.5.2411", 0x15052400, 0x1505241B};
            return outcome;
        };
        probes.query_service = [this] {
            calls.push_back(L"query");
            return answers.service;
        };
        probes.start_service = [this](DWORD timeout_ms) {
            calls.push_back(L"start " + std::to_wstring(timeout_ms));
            return answers.start;
        };
        probes.other_antivirus = [this](std::wstring& names) {
            if (answers.security_center_throws) {
                throw std::runtime_error("the Security Center cannot be asked");
            }
            names += answers.other_antivirus;
            return !answers.other_antivirus.empty();
        };
        probes.start_wait_ms = 1000;
        return zel::app::precheck_runner(std::move(probes), [this](const wchar_t* category, const wchar_t* action,
                                                                    const std::wstring& label, uint32_t value) {
            events.push_back(std::wstring(category) + L"/" + action + L"/" + label + L"/" + std::to_wstring(value));
        });
    }

    probe_answers answers;
    std::vector<std::wstring> calls;
    std::vector<std::wstring> events;
    recording_view view;
};

TEST_F(PrecheckRunner, WithoutTheProductNeitherVersionNorServiceIsChecked) {
    answers.installed = false;
    make_runner().run(view);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(events, (std::vector<std::wstring>{L"Step1/IsVelmoraInstalled/False/0",
                                                 L"Step1/CheckAnotherAV/No another AV/0"}));
    EXPECT_EQ(view.panels[check_panel::status].states,
              (std::vector<panel_state>{panel_state::running, panel_state::failed}));
    EXPECT_EQ(view.panels[check_panel::status].link, address(zel::app::support_article::download));
    EXPECT_TRUE(view.says(check_panel::status, L"Velmora antivirus software not found, please continue to"));
    EXPECT_TRUE(view.says(check_panel::status, address(zel::app::support_article::download)));
    EXPECT_EQ(view.last(check_panel::compatibility), panel_state::passed);
    EXPECT_EQ(view.finished_count, 1);
}

TEST_F(PrecheckRunner, EveryCheckPassing) {
    make_runner().run(view);
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"version", L"query"}));
    EXPECT_EQ(events, (std::vector<std::wstring>{L"Step1/IsVelmoraInstalled/True/0", L"Step1/IsServiceRunning/True/0",
                                                 L"Step1/CheckAnotherAV/No another AV/0"}));
    EXPECT_EQ(view.last(check_panel::status), panel_state::passed);
    EXPECT_EQ(view.last(check_panel::compatibility), panel_state::passed);
    EXPECT_TRUE(view.says(check_panel::status, L"SUCCESS"));
    EXPECT_FALSE(view.says(check_panel::status, L"FAIL"));
}

TEST_F(PrecheckRunner, StoppedServiceIsStartedAndWaitedFor) {
    answers.service = {0, false};
    make_runner().run(view);
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"version", L"query", L"start 1000"}));
    EXPECT_EQ(events[1], L"Step1/IsServiceRunning/False/0");
    EXPECT_EQ(events[2], L"Step1/IsServiceRunning/Try to start service - success/0");
    EXPECT_TRUE(view.says(check_panel::status, L"Attempting to start Velmora service, please wait."));
    EXPECT_EQ(view.last(check_panel::status), panel_state::passed);
}

TEST_F(PrecheckRunner, ServiceFailures) {
    struct row {
        zel::app::service_status service;
        zel::app::service_start start;
        const wchar_t* event;
        const wchar_t* sentence;
    };
    const row rows[] = {
        {{ERROR_SERVICE_DOES_NOT_EXIST, false}, {}, L"Step1/IsServiceRunning/Unable to check service status/1060",
         L"Unable to detect Velmora antivirus service."},
        {{0, false}, {false, ERROR_SERVICE_REQUEST_TIMEOUT},
         L"Step1/IsServiceRunning/Try to start service - fail/1053", L"Unable to start Velmora antivirus service."},
    };
    for (const row& failure : rows) {
        events.clear();
        view = recording_view();
        answers.service = failure.service;
        answers.start = failure.start;
        make_runner().run(view);
        EXPECT_NE(std::find(events.begin(), events.end(), failure.event), events.end()) << failure.event;
        EXPECT_TRUE(view.says(check_panel::status, failure.sentence)) << failure.sentence;
        EXPECT_EQ(view.last(check_panel::status), panel_state::failed);
        EXPECT_EQ(view.panels[check_panel::status].link, address(zel::app::support_article::service));
    }
}

TEST_F(PrecheckRunner, ServiceThatDoesNotRespondFailsEveryLaterPrecheckAtOnce) {
    answers.service = {0, false};
    answers.start = {true, 0};
    zel::app::precheck_runner runner = make_runner();
    runner.run(view);
    EXPECT_EQ(events[2], L"Step1/IsServiceRunning/Service does not respond/0");
    EXPECT_TRUE(view.says(check_panel::status, L"The service is not responding."));

    calls.clear();
    events.clear();
    view = recording_view();
    answers.start = {false, 0};
    runner.run(view);
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"version"}));
    EXPECT_EQ(events[1], L"Step1/IsServiceRunning/Service does not respond/0");
    EXPECT_TRUE(view.says(check_panel::status, L"The service is not responding."));
    EXPECT_EQ(view.last(check_panel::status), panel_state::failed);
}

TEST_F(PrecheckRunner, VersionOutcomes) {
    struct row {
        version_check_result result;
        const wchar_t* says;
        zel::app::support_article link;
    };
    const row rows[] = {
        {version_check_result::download_failed, L"Unable to check Velmora version. Visit",
         zel::app::support_article::upgrade_troubleshooting},
        {version_check_result::list_unreadable, L"Unable to check Velmora version. Visit",
         zel::app::support_article::upgrade_troubleshooting},
        {version_check_result::out_of_date,
         L"Velmora version (21.5.2400) is out of date. Upgrade to the (21.5.2411) new version for free at",
         zel::app::support_article::download},
    };
    for (const row& outcome : rows) {
        view = recording_view();
        answers.version = outcome.result;
        // The service check still runs, and the link it sets is the one left.
        answers.service = {ERROR_ACCESS_DENIED, false};
        make_runner().run(view);
        EXPECT_TRUE(view.says(check_panel::status, outcome.says)) << outcome.says;
        EXPECT_TRUE(view.says(check_panel::status, address(outcome.link))) << outcome.says;
        EXPECT_EQ(view.last(check_panel::status), panel_state::failed);
    }
    // An outdated version fails the panel even when the service runs.
    view = recording_view();
    answers.service = {0, true};
    make_runner().run(view);
    EXPECT_EQ(view.last(check_panel::status), panel_state::failed);
}

TEST_F(PrecheckRunner, OtherAntivirusFailsTheCompatibilityPanel) {
    answers.other_antivirus = L"Norvex Shield,";
    make_runner().run(view);
    EXPECT_EQ(events.back(), L"Step1/CheckAnotherAV/True: Norvex Shield,/0");
    EXPECT_EQ(view.panels[check_panel::compatibility].states,
              (std::vector<panel_state>{panel_state::running, panel_state::failed}));
    EXPECT_EQ(view.panels[check_panel::compatibility].link, address(zel::app::support_article::other_antivirus));
    EXPECT_TRUE(view.says(check_panel::compatibility, L"Incompatible software has been detected"));
}

// A check that throws ends the checks all the same, its panel and the later ones failed.
TEST_F(PrecheckRunner, CheckThatThrowsFailsItsPanelAndTheChecksEnd) {
    struct row {
        bool version_throws;
        bool security_center_throws;
        panel_state status;
    };
    for (const row& thrown : {row{true, false, panel_state::failed}, row{false, true, panel_state::passed}}) {
        view = recording_view();
        answers.version_throws = thrown.version_throws;
        answers.security_center_throws = thrown.security_center_throws;
        EXPECT_NO_THROW(make_runner().run(view));
        EXPECT_EQ(view.last(check_panel::status), thrown.status) << thrown.version_throws;
        const std::vector<panel_state>& compatibility = view.panels[check_panel::compatibility].states;
        ASSERT_FALSE(compatibility.empty()) << thrown.version_throws;
        EXPECT_EQ(compatibility.back(), panel_state::failed) << thrown.version_throws;
        EXPECT_EQ(view.finished_count, 1) << thrown.version_throws;
    }
}

} // namespace
