// nlm_networks_test.cpp: the Network List Manager records from played COM objects (their text
// blocks, the fill with unreadable fields, the adapter choice, batches of ten, a null network),
// the "NlmNetworks.txt" form, a manager that hangs, and Wine's own Network List Manager on a
// worker thread.
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/health/health_jobs.h"
#include "support/collection/health/network/network_reports.h"
#include "support/collection/health/network/nlm_manager.h"

#include "framework/core/tests/test_threads.h"
#include "framework/tasks/threads/abandonable_step.h"
#include "support/collection/tests/health/network/fake_nlm.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace zel::support_fwk::health {
namespace {

using testing::connection_answers;
using testing::network_answers;

// The sixteen bytes all differ, so a GUID text with swapped groups or bytes cannot match by luck.
// The first three parts print as numbers and the last eight bytes in order:
// {0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}.
constexpr GUID network_id{0x0a1b2c3d, 0x4e5f, 0x6a7b, {0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3}};
constexpr GUID adapter_a{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr GUID adapter_b{0xaaaaaaaa, 0xbbbb, 0xcccc, {0xdd, 0xdd, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}};

// Plays one network and reads it into a record. The com_ptr takes over the single reference that
// make_fake_network hands out. S_OK is expected even when some of the answers fail, because an
// unreadable field must not fail the whole fill.
ZelWinNLMNetwork filled(const network_answers& answers) {
    const win::com_ptr<INetwork> network(testing::make_fake_network(answers));
    ZelWinNLMNetwork record;
    EXPECT_EQ(record.InitFromInterface(network.get()), S_OK);
    return record;
}

std::wstring text_of(const ZelWinNLMNetwork& network) {
    std::wstring text;
    network.ToText(text);
    return text;
}

// Each value differs from the default of network_answers, so a field that was never read shows up
// in the text. The network's class reaches the record through the property bag, which exists
// because network_class is set.
TEST(NlmNetworkTest, WholeBlockOfANetwork) {
    network_answers answers;
    answers.id = network_id;
    answers.name = L"Office";
    answers.description = L"Office network";
    answers.domain = NLM_DOMAIN_TYPE_DOMAIN_AUTHENTICATED;
    answers.network_class = 2;
    answers.connectivity = NLM_CONNECTIVITY_IPV4_INTERNET;
    answers.category = NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED;
    // The connection's connectivity equals the network's, so its adapter is the one printed. Its
    // own id stays zero and appears nowhere in the block.
    answers.connections = {{adapter_a, {}, NLM_CONNECTIVITY_IPV4_INTERNET, network_id}};
    EXPECT_EQ(text_of(filled(answers)), L"Network:\n"
                                        L"   Name: Office\n"
                                        L"   Description: Office network\n"
                                        L"   Guid: {0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}\n"
                                        L"   Category: Domain\n"
                                        L"   CategoryDesc: Domain\n"
                                        L"   DomainType: AuthenticatedDomain\n"
                                        L"   Class: Identified\n"
                                        L"   Connectivity:       IPv4Internet\n"
                                        L"\n"
                                        L"   AdapterGuid: {11111111-2222-3333-4444-555555555555}\n");
}

// Sets the numbers straight on the record, with no COM object between, so that values outside the
// enumerations can be tried too.
TEST(NlmNetworkTest, FieldTexts) {
    struct field_case {
        uint32_t connectivity;
        uint32_t category;
        uint32_t domain;
        uint32_t network_class;
        const wchar_t* expected; // the lines from Category to the last connectivity line
    };
    // Connectivity is a set of flags: 0x60 is 0x20 + 0x40, hence two lines, and 0x713 is 0x1 + 0x2
    // + 0x10 + 0x100 + 0x200 + 0x400, hence six, from the lowest flag up. Several flags go on
    // lines of their own with no blank line after them; none, or a single one as in the test
    // above, stays on the heading's line and is followed by a blank line. In the last row category
    // 7 and class 9 give "Undef", while domain 3 drops the DomainType line altogether.
    const field_case cases[] = {
        {0x60, 1, 0, 1,
         L"   Category: Private\n   CategoryDesc: Private\n   DomainType: NoDomain\n   Class: Identifying\n"
         L"   Connectivity:\n      IPv4LocalNet\n      IPv4Internet\n"},
        {0, 0, 1, 3,
         L"   Category: Public\n   CategoryDesc: Public\n   DomainType: DomainNotAuthenticated\n"
         L"   Class: Unidentified\n   Connectivity:       None\n\n"},
        {0x713, 7, 3, 9,
         L"   Category: Undef\n   CategoryDesc: Unknown\n   Class: Undef\n   Connectivity:\n      NoIPv4Traffic\n"
         L"      NoIPv6Traffic\n      HasIPv4Subnet\n      HasIPv6Subnet\n      IPv6LocalNet\n      IPv6Internet\n"},
    };
    for (const auto& c : cases) {
        ZelWinNLMNetwork network;
        network.connectivity = c.connectivity;
        network.category = c.category;
        network.domainType = c.domain;
        network.networkClass = c.network_class;
        const std::wstring text = text_of(network);
        const size_t from = text.find(L"   Category:");
        const size_t to = text.find(L"   AdapterGuid:");
        // substr throws when it starts at npos, so a missing Category line has to end the test
        // here.
        ASSERT_NE(from, std::wstring::npos);
        EXPECT_EQ(text.substr(from, to - from), c.expected) << "connectivity " << c.connectivity;
        EXPECT_TRUE(text.ends_with(L"   AdapterGuid: {00000000-0000-0000-0000-000000000000}\n"));
    }
}

// Wine's Network List Manager: E_NOTIMPL for name, description and times, no property bag.
TEST(NlmNetworkTest, UnreadableFieldsStayEmptyAndTheRestIsRead) {
    network_answers answers;
    answers.id = network_id;
    answers.name_result = E_NOTIMPL;
    answers.description_result = E_NOTIMPL;
    answers.times_result = E_NOTIMPL;
    // 0x60 combines two flags and has no enumerator of its own, hence the cast.
    answers.connectivity = static_cast<NLM_CONNECTIVITY>(0x60);
    answers.category = NLM_NETWORK_CATEGORY_PRIVATE;
    // This connectivity (0x40) is not equal to the network's 0x60; the connection is still listed
    // with its network id.
    answers.connections = {{adapter_a, {}, NLM_CONNECTIVITY_IPV4_INTERNET, network_id}};
    const ZelWinNLMNetwork network = filled(answers);
    EXPECT_EQ(network.name, L"");
    EXPECT_EQ(network.description, L"");
    // Class 1 is the record's own default and prints as "Identifying", as checked at the end.
    EXPECT_EQ(network.networkClass, 1u) << "no property bag keeps the default";
    EXPECT_EQ(network.category, 1u);
    EXPECT_EQ(network.timeCreatedLow, 0u);
    EXPECT_TRUE(network.connected);
    ASSERT_EQ(network.connections.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(network.connections[0].networkId, network_id));
    const std::wstring text = text_of(network);
    EXPECT_NE(text.find(L"   Name: \n   Description: \n   Guid: {0A1B2C3D-"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"   Class: Identifying\n"), std::wstring::npos);
}

TEST(NlmNetworkTest, UnreadableCategoryIsUndefined) {
    network_answers answers;
    // A readable category is played beside the failing result, so the test would notice if the
    // value got through in spite of the failure.
    answers.category = NLM_NETWORK_CATEGORY_PRIVATE;
    answers.category_result = E_FAIL;
    const ZelWinNLMNetwork network = filled(answers);
    EXPECT_EQ(network.category, ZelWinNLMNetwork::unknown_category);
    EXPECT_NE(text_of(network).find(L"   Category: Undef\n   CategoryDesc: Unknown\n"), std::wstring::npos);
}

// The match is by equal connectivity, not by position. Each call of filled builds a new network
// from the answers as they stand, so changing them between the checks is enough: first the second
// connection matches, then neither does, then there is none.
TEST(NlmNetworkTest, AdapterOfTheConnectionWithTheNetworksConnectivity) {
    network_answers answers;
    answers.connectivity = NLM_CONNECTIVITY_IPV4_INTERNET;
    answers.connections = {{adapter_a, {}, NLM_CONNECTIVITY_IPV4_SUBNET, {}},
                           {adapter_b, {}, NLM_CONNECTIVITY_IPV4_INTERNET, {}}};
    EXPECT_TRUE(IsEqualGUID(filled(answers).adapterId, adapter_b));
    answers.connections[1].connectivity = NLM_CONNECTIVITY_IPV6_INTERNET;
    EXPECT_TRUE(IsEqualGUID(filled(answers).adapterId, adapter_a)) << "none matches: the first";
    answers.connections.clear();
    EXPECT_TRUE(IsEqualGUID(filled(answers).adapterId, GUID{})) << "no connection: zero";
}

TEST(NlmNetworkTest, NullNetworkIsRefused) {
    ZelWinNLMNetwork network;
    // A record may be used again, so a refused fill must not leave the previous network's fields
    // in it.
    network.name = L"left over";
    EXPECT_EQ(network.InitFromInterface(nullptr), E_POINTER);
    EXPECT_EQ(network.name, L"") << "reset first";
}

// Makes networks called net0, net1 and so on. Each pointer carries one reference; the tests pass
// the list to make_fake_manager and release nothing themselves.
std::vector<INetwork*> named_networks(int count) {
    // The answers hold only a pointer to the name, so the strings must outlive this call. The next
    // call rewrites them, so networks from an earlier call should no longer be read by then.
    static std::vector<std::wstring> names;
    // Sized once before the loop: growing the vector inside it could move the strings and leave
    // earlier c_str() pointers dangling.
    names.resize(static_cast<size_t>(count));
    std::vector<INetwork*> networks;
    for (int index = 0; index < count; ++index) {
        names[static_cast<size_t>(index)] = L"net" + std::to_wstring(index);
        network_answers answers;
        answers.name = names[static_cast<size_t>(index)].c_str();
        networks.push_back(testing::make_fake_network(answers));
    }
    return networks;
}

TEST(NlmManagerTest, NetworksComeInBatchesOfTenInTheirOrder) {
    const win::com_ptr<INetworkListManager> manager(testing::make_fake_manager(named_networks(23)));
    std::vector<ZelWinNLMNetwork> networks;
    // S_FALSE is a success code: the listing ran to its end. A caller that compares with S_OK
    // would take a complete list for a failure.
    EXPECT_EQ(ZelWinNLMManager().ListNetworksOf(*manager.get(), networks), S_FALSE);
    ASSERT_EQ(networks.size(), 23u);
    for (size_t index = 0; index < networks.size(); ++index) {
        EXPECT_EQ(networks[index].name, L"net" + std::to_wstring(index));
    }
    // Each pair is networks asked for, then handed out: 23 come as 10, 10 and 3. The short third
    // batch does not end the listing; only the fourth, empty one does.
    EXPECT_EQ(testing::fake_batches(), (std::vector<std::pair<ULONG, ULONG>>{{10, 10}, {10, 10}, {10, 3}, {10, 0}}))
        << "until a batch brings nothing";
}

TEST(NlmManagerTest, NullNetworkIsSkippedAndTheOthersKept) {
    std::vector<INetwork*> networks = named_networks(3);
    // The enumerator now holds net0, null, net1, net2, all in one batch; net1 moves up to index 1
    // of the result.
    networks.insert(networks.begin() + 1, nullptr);
    const win::com_ptr<INetworkListManager> manager(testing::make_fake_manager(networks));
    std::vector<ZelWinNLMNetwork> listed;
    // Any HRESULT of zero or more is a success, so both S_OK and S_FALSE pass.
    EXPECT_GE(ZelWinNLMManager().ListNetworksOf(*manager.get(), listed), 0);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].name, L"net1");
}

TEST(NlmManagerTest, FailingBatchKeepsTheNetworksReadBefore) {
    // Ten networks fill the first batch exactly, so the failure meets the second Next call, when
    // the first ten are already in the list.
    const win::com_ptr<INetworkListManager> manager(testing::make_fake_manager(named_networks(10), E_UNEXPECTED));
    std::vector<ZelWinNLMNetwork> networks;
    EXPECT_EQ(ZelWinNLMManager().ListNetworksOf(*manager.get(), networks), E_UNEXPECTED);
    EXPECT_EQ(networks.size(), 10u);
}

TEST(NlmReportTest, BlocksAreSeparatedByCrLfAndNothingFollowsTheLast) {
    std::vector<ZelWinNLMNetwork> networks(2);
    networks[0].name = L"A\u00e9";
    networks[1].name = L"B";
    const std::string text = render_networks(networks).str();
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // The first line feed ends the last line of block A, which uses bare line feeds inside; the CR
    // LF after it is the separator.
    const size_t between = text.find("\n\r\nNetwork:\n   Name: B\n");
    EXPECT_NE(between, std::string::npos) << text;
    EXPECT_NE(text.find("Network:\n   Name: A\xC3\xA9\n"), std::string::npos);
    // Starting three characters on skips the line feed and the separator just found.
    EXPECT_EQ(text.find("\r\n", between + 3), std::string::npos) << "one CR LF, between the blocks";
    EXPECT_TRUE(text.ends_with("}\n"));
    // An empty list still renders the byte order mark, so it is the report function, not the
    // renderer, that must decide to write no file.
    EXPECT_EQ(render_networks({}).str(), "\xEF\xBB\xBF");
}

TEST(NlmReportTest, NoFileWithoutANetwork) {
    collection_test::package_recorder package;
    nlm_networks_report({});
    EXPECT_TRUE(package.archive_names().empty());
    // A record with nothing but defaults counts as a network and is enough for the file.
    nlm_networks_report(std::vector<ZelWinNLMNetwork>(1));
    EXPECT_EQ(package.archive_names(), std::vector<std::wstring>{L"health\\NlmNetworks.txt"});
}

// A Network List Service that does not answer: GetNetworks hangs, or the batch after the first.
// The report is left at its bound with the networks read before, support.log says so, and the
// listing left behind adds nothing when its late answer comes.
TEST(NlmReportTest, HungManagerIsLeftAtTheBoundWithTheNetworksReadBefore) {
    struct row {
        testing::nlm_hang where;
        size_t written; // networks in the report
        const char* logged; // after "... did not answer within N s: "
    };
    const row rows[] = {
        {testing::nlm_hang::in_get_networks, 0, "no network is known, and NlmNetworks.txt is not written"},
        {testing::nlm_hang::after_first_batch, ZelWinNLMManager::batch_size,
         "NlmNetworks.txt holds only the 10 networks read before"},
    };
    // Long enough for the first batch however slow the machine, which the second row counts on.
    const std::chrono::milliseconds bound = test_support::hang_bound(std::chrono::milliseconds(2000));
    // The seconds are worked out from the same bound that is given to list_networks, so the
    // expected text follows whatever hang_bound returns.
    const std::string ran_out = "The Network List Manager did not answer within " +
                                std::to_string(tasklib::whole_seconds(bound)) + " s: ";
    for (const row& hung : rows) {
        SCOPED_TRACE(static_cast<int>(hung.where));
        // Manual reset and not signalled at first; once set it stays set, so a wait that begins
        // later passes as well.
        const win::unique_handle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // Shared, because the lister's copy may still be in use by the abandoned listing after
        // list_networks has returned. The lambda below captures both pointers by value for the
        // same reason.
        const auto manager = std::make_shared<win::com_ptr<INetworkListManager>>(
            testing::make_fake_manager(named_networks(12), S_OK, {hung.where, gate.get()}));
        const auto listing_ended = std::make_shared<test_support::test_event>();
        const network_lister lister = [manager, listing_ended](const ZelWinNLMManager::network_sink& found) {
            const HRESULT result = ZelWinNLMManager().ListNetworksOf(*manager->get(), found);
            // Set only after ListNetworksOf has returned, thus after the last possible call of the
            // sink.
            listing_ended->set();
            return result;
        };
        const collection_test::support_log_capture log;
        const collection_test::package_recorder package(true);
        {
            test_support::background_call report([&] { nlm_networks_report(list_networks(lister, bound)); });
            // Asked before the gate opens: afterwards even a report that wrongly waits for the
            // manager would finish, and the test would prove nothing.
            const bool left = report.finished_within(20000);
            EXPECT_TRUE(left) << "the report waits for the hung manager";
            SetEvent(gate.get()); // the late answer
            // The late networks must have been delivered before the log and the files are checked,
            // or the test could miss an addition. It also keeps the gate's handle open until the
            // listing no longer needs it.
            ASSERT_TRUE(listing_ended->wait(10000));
            if (!left) {
                continue;
            }
        }
        EXPECT_NE(log.text().find(ran_out + hung.logged), std::string::npos) << log.text();
        const auto files = package.files();
        ASSERT_EQ(files.size(), hung.written == 0 ? 0u : 1u);
        if (!files.empty()) {
            // Each block has one "Network:" heading, and the played names are lower case, so
            // counting it counts networks. Late additions in the second row would give 12 instead
            // of 10.
            size_t blocks = 0;
            for (size_t at = files[0].content.find("Network:"); at != std::string::npos;
                 at = files[0].content.find("Network:", at + 1)) {
                ++blocks;
            }
            EXPECT_EQ(blocks, hung.written);
        }
    }
}

// Wine answers ids, connectivity, category and connections, but not the name, description and
// times: the report is still written, with those fields empty, from a pool-like worker thread.
TEST(NlmReportTest, WinesNetworksAreWrittenWithEmptyFields) {
    std::vector<ZelWinNLMNetwork> networks;
    // The first listing only finds out whether there is a network at all; without one no file
    // would be written, and the checks below could not hold.
    std::thread worker([&] { networks = list_networks(); });
    worker.join();
    if (networks.empty()) {
        GTEST_SKIP() << "this prefix knows no network";
    }
    collection_test::package_recorder package(true);
    // The same path again, this time as the whole health job. Joining before package.files() makes
    // sure the report has been written.
    std::thread job([] { EXPECT_TRUE(run_health_job(health_job::nlmNetworksReport)); });
    job.join();
    const auto files = package.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].archive_name, L"health\\NlmNetworks.txt");
    const std::string& text = files[0].content;
    // Three bytes of byte order mark and the nine of "Network:" with its line feed make 12.
    EXPECT_EQ(text.substr(0, 12), "\xEF\xBB\xBFNetwork:\n");
    // The check stops at the opening brace because the network's id depends on the machine.
    EXPECT_NE(text.find("   Name: \n   Description: \n   Guid: {"), std::string::npos) << text;
}

} // namespace
} // namespace zel::support_fwk::health
