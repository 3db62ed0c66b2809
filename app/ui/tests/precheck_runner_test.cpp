// The pre-check's walk with stand-in probes: which checks run, the events in their order, the
// panels' states, links and lines, the service that stops responding for the process, and
// probes that hang: each check and the whole page end within their bounds, and a late answer
// changes nothing.
#include "app/submission/support_articles.h"
#include "app/texts/ui_texts.h"
#include "app/ui/links/article_link.h"
#include "app/ui/precheck/precheck_runner.h"

#include "framework/core/tests/test_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <memory>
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

// A probe that hangs until the test lets it go, long after the checks left it. The probe owns it
// (a shared_ptr), as the thread the checks leave behind must.
struct held_probe {
    zel::test_support::test_event entered;
    zel::test_support::test_event release;
    zel::test_support::test_event returned;
    // Hangs, then gives its late answer without touching the test, which may have gone.
    template <class Answer>
    Answer late(Answer answer) {
        entered.set();
        release.wait(120000);
        returned.set();
        return answer;
    }
};

enum class hung { product, version, service_query, other_antivirus };

struct probe_answers {
    bool installed = true;
    version_check_result version = version_check_result::up_to_date;
    zel::app::service_status service{0, true};
    zel::app::service_start start{false, 0};
    std::wstring other_antivirus;
    zel::app::other_antivirus other_answer = zel::app::other_antivirus::none;
    bool version_throws = false;
    bool security_center_throws = false;
    std::set<hung> hanging;
};

using std::chrono::milliseconds;

std::wstring address(zel::app::support_article role) {
    return zel::app::support_article_address(role, 1, 1033);
}

// Far above what a probe that answers takes, however slow the machine; a test that makes a probe
// hang gives that probe a short bound.
zel::app::precheck_bounds test_bounds() {
    const milliseconds ample = zel::test_support::hang_bound(milliseconds(20000));
    zel::app::precheck_bounds bounds;
    bounds.product = bounds.version = bounds.service_query = bounds.other_antivirus = ample;
    bounds.service_start = milliseconds(1000);
    bounds.event = ample;
    bounds.page = 5 * ample;
    return bounds;
}

constexpr milliseconds short_bound{300};
const std::wstring not_known_line = L"The check did not finish in time; its result is not known.";

class PrecheckRunner : public testing::Test {
protected:
    void SetUp() override { zel::app::set_ui_language(1033); }

    void TearDown() override {
        // What the checks left behind ends now.
        held->release.set();
        if (held->entered.is_set()) {
            EXPECT_TRUE(held->returned.wait(10000));
        }
    }

    // The probes own what they use: a thread the checks left may run on after the test. A probe
    // that hangs decides so from what it was made with, and touches only its hold then.
    zel::app::precheck_runner make_runner() {
        zel::app::precheck_probes probes;
        const std::set<hung> hanging = answers.hanging;
        // A probe that hangs answers late what would make the checks pass.
        probes.product_installed = [state = state, held = held, hanging] {
            return hanging.count(hung::product) != 0 ? held->late(true) : state->answers.installed;
        };
        probes.latest_version = [state = state, held = held, hanging] {
            if (hanging.count(hung::version) != 0) {
                zel::app::version_check_outcome passed;
                passed.result = version_check_result::up_to_date;
                return held->late(passed);
            }
            state->calls.push_back(L"version");
            if (state->answers.version_throws) {
                throw std::runtime_error("the version list cannot be read");
            }
            zel::app::version_check_outcome outcome;
            outcome.result = state->answers.version;
            outcome.versions = {L"21.5.2400", L"21.5.2411", 0x15052400, 0x1505241B};
            return outcome;
        };
        probes.query_service = [state = state, held = held, hanging] {
            if (hanging.count(hung::service_query) != 0) {
                return held->late(zel::app::service_status{0, true});
            }
            state->calls.push_back(L"query");
            return state->answers.service;
        };
        probes.start_service = [state = state](DWORD timeout_ms) {
            state->calls.push_back(L"start " + std::to_wstring(timeout_ms));
            return state->answers.start;
        };
        probes.other_antivirus = [state = state, held = held, hanging](std::wstring& names, milliseconds) {
            if (hanging.count(hung::other_antivirus) != 0) {
                names += L"Late Shield,";
                return held->late(zel::app::other_antivirus::found);
            }
            if (state->answers.security_center_throws) {
                throw std::runtime_error("the Security Center cannot be asked");
            }
            names += state->answers.other_antivirus;
            return !state->answers.other_antivirus.empty() ? zel::app::other_antivirus::found
                                                           : state->answers.other_answer;
        };
        probes.bounds = bounds;
        // An event the page's bound cut short may still arrive; it is the last (the page is over).
        return zel::app::precheck_runner(std::move(probes), [state = state](const wchar_t* category,
                                                                           const wchar_t* action,
                                                                           const std::wstring& label, uint32_t value) {
            state->events.push_back(std::wstring(category) + L"/" + action + L"/" + label + L"/" +
                                    std::to_wstring(value));
        });
    }

    // What the probes answer and what they and the events saw.
    struct probe_state {
        probe_answers answers;
        std::vector<std::wstring> calls;
        std::vector<std::wstring> events;
    };
    std::shared_ptr<probe_state> state = std::make_shared<probe_state>();
    probe_answers& answers = state->answers;
    std::vector<std::wstring>& calls = state->calls;
    std::vector<std::wstring>& events = state->events;
    zel::app::precheck_bounds bounds = test_bounds();
    std::shared_ptr<held_probe> held = std::make_shared<held_probe>();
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
    EXPECT_EQ(events, (std::vector<std::wstring>{L"Step1/IsVelmoraInstalled/True/0",
                                                 L"Step1/DetectVersion/Newest version is installed/352658432",
                                                 L"Step1/IsServiceRunning/True/0",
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
    EXPECT_EQ(events[2], L"Step1/IsServiceRunning/False/0");
    EXPECT_EQ(events[3], L"Step1/IsServiceRunning/Try to start service - success/0");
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
    EXPECT_EQ(events[3], L"Step1/IsServiceRunning/Service does not respond/0");
    EXPECT_TRUE(view.says(check_panel::status, L"The service is not responding."));

    calls.clear();
    events.clear();
    view = recording_view();
    answers.start = {false, 0};
    runner.run(view);
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"version"}));
    EXPECT_EQ(events[2], L"Step1/IsServiceRunning/Service does not respond/0");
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

// Each check that hangs is left at its bound and shown as not known (a failure line, its event);
// the checks go on to their end, and the late answer, which would pass, changes nothing.
TEST_F(PrecheckRunner, CheckThatHangsIsNotKnownAndTheChecksGoOn) {
    struct row {
        hung probe;
        milliseconds zel::app::precheck_bounds::*bound;
        check_panel panel;
        const wchar_t* event;
        std::vector<std::wstring> calls;
        panel_state status;
        panel_state compatibility;
    };
    const row rows[] = {
        {hung::product, &zel::app::precheck_bounds::product, check_panel::status,
         L"Step1/IsVelmoraInstalled/Not known: no answer within 1 s/0", {}, panel_state::failed, panel_state::passed},
        {hung::version, &zel::app::precheck_bounds::version, check_panel::status,
         L"Step1/DetectVersion/Not known: no answer within 1 s/0", {L"query"}, panel_state::failed,
         panel_state::passed},
        {hung::service_query, &zel::app::precheck_bounds::service_query, check_panel::status,
         L"Step1/IsServiceRunning/Not known: no answer within 1 s/0", {L"version"}, panel_state::failed,
         panel_state::passed},
        {hung::other_antivirus, &zel::app::precheck_bounds::other_antivirus, check_panel::compatibility,
         L"Step1/CheckAnotherAV/Not known: no answer within 1 s/0", {L"version", L"query"}, panel_state::passed,
         panel_state::failed},
    };
    for (const row& hang : rows) {
        SCOPED_TRACE(static_cast<int>(hang.probe));
        held = std::make_shared<held_probe>();
        view = recording_view();
        calls.clear();
        events.clear();
        answers.hanging = {hang.probe};
        bounds = test_bounds();
        bounds.*hang.bound = short_bound;
        make_runner().run(view);

        // The probe may start after its bound has passed, on a loaded machine, but it starts.
        EXPECT_TRUE(held->entered.wait(10000));
        EXPECT_EQ(view.finished_count, 1);
        EXPECT_EQ(calls, hang.calls);
        EXPECT_NE(std::find(events.begin(), events.end(), hang.event), events.end());
        EXPECT_TRUE(view.says(hang.panel, not_known_line));
        EXPECT_EQ(view.last(check_panel::status), hang.status);
        EXPECT_EQ(view.last(check_panel::compatibility), hang.compatibility);
        if (hang.panel == check_panel::status) {
            EXPECT_EQ(events.back(), L"Step1/CheckAnotherAV/No another AV/0");
        }

        const std::vector<std::wstring> events_then = events;
        const std::wstring status_then = view.panels[check_panel::status].details;
        const std::wstring compatibility_then = view.panels[check_panel::compatibility].details;
        held->release.set();
        ASSERT_TRUE(held->returned.wait(10000));
        EXPECT_EQ(events, events_then);
        EXPECT_EQ(view.panels[check_panel::status].details, status_then);
        EXPECT_EQ(view.panels[check_panel::compatibility].details, compatibility_then);
        EXPECT_EQ(view.finished_count, 1);
    }
}

// START again while the probe the last checks left still hangs: the new checks leave their own at
// the bound, and the late answers of both change neither.
TEST_F(PrecheckRunner, ChecksAgainWhileTheLeftProbeStillHangs) {
    answers.hanging = {hung::other_antivirus};
    bounds.other_antivirus = short_bound;
    zel::app::precheck_runner runner = make_runner();
    runner.run(view);
    recording_view again;
    runner.run(again);
    EXPECT_EQ(again.finished_count, 1);
    EXPECT_TRUE(again.says(check_panel::compatibility, not_known_line));
    EXPECT_EQ(again.last(check_panel::compatibility), panel_state::failed);
    const std::vector<std::wstring> events_then = events;
    const std::wstring details_then = again.panels[check_panel::compatibility].details;
    held->release.set();
    ASSERT_TRUE(held->returned.wait(10000));
    EXPECT_EQ(events, events_then);
    EXPECT_EQ(again.panels[check_panel::compatibility].details, details_then);
    EXPECT_FALSE(again.says(check_panel::compatibility, L"Incompatible software has been detected"));
}

// The page's bound caps every check: with every probe hung, each far from its own bound, the
// checks end at the page's bound, every panel failed and saying why.
TEST_F(PrecheckRunner, PageEndsWithinItsBoundWhateverHangs) {
    answers.hanging = {hung::product, hung::version, hung::service_query, hung::other_antivirus};
    bounds.page = milliseconds(1000);
    const ULONGLONG started = GetTickCount64();
    make_runner().run(view);
    // Before the checks' own bounds could have ended them.
    EXPECT_LT(GetTickCount64() - started, static_cast<ULONGLONG>(test_bounds().product.count()));
    EXPECT_EQ(view.finished_count, 1);
    EXPECT_EQ(view.last(check_panel::status), panel_state::failed);
    EXPECT_EQ(view.last(check_panel::compatibility), panel_state::failed);
    EXPECT_TRUE(view.says(check_panel::status, not_known_line));
    EXPECT_TRUE(view.says(check_panel::compatibility, not_known_line));
}

// A start that the page's bound cut short is not known; it does not mark the service as not
// responding, so the next pre-check asks the service again.
TEST_F(PrecheckRunner, StartCutShortByThePageIsNotKnown) {
    answers.service = {0, false};
    answers.start = {true, 0};
    bounds.service_start = milliseconds(120000);
    bounds.page = milliseconds(60000);
    zel::app::precheck_runner runner = make_runner();
    runner.run(view);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[2], L"start 120000");
    EXPECT_TRUE(view.says(check_panel::status, not_known_line));
    EXPECT_EQ(events.back().rfind(L"Step1/CheckAnotherAV/", 0), 0u);
    EXPECT_EQ(events[events.size() - 2].rfind(L"Step1/IsServiceRunning/Not known: no answer within ", 0), 0u)
        << events[events.size() - 2];

    calls.clear();
    view = recording_view();
    runner.run(view);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_FALSE(view.says(check_panel::status, L"The service is not responding."));
}

// A Security Center walk that ran out of its own bound is not known either.
TEST_F(PrecheckRunner, SecurityCenterThatRanOutOfItsWaitIsNotKnown) {
    answers.other_answer = zel::app::other_antivirus::not_known;
    bounds.other_antivirus = milliseconds(30000);
    make_runner().run(view);
    EXPECT_EQ(events.back(), L"Step1/CheckAnotherAV/Not known: no answer within 30 s/0");
    EXPECT_EQ(view.last(check_panel::compatibility), panel_state::failed);
    EXPECT_TRUE(view.says(check_panel::compatibility, not_known_line));
    EXPECT_EQ(view.panels[check_panel::compatibility].link, address(zel::app::support_article::other_antivirus));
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
