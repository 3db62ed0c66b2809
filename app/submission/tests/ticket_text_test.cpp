// The ticket text and the pairs read back from it.
#include "app/submission/ticket_pairs.h"
#include "app/submission/ticket_text.h"

#include <gtest/gtest.h>

namespace {

using zel::app::ticket_pairs;

// The start pairs come in by value: add_ticket_text_pairs appends to this copy, so a caller's own
// pairs stay as they were. With no start given, the result holds what the text alone yields.
ticket_pairs pairs_of(std::string_view text, ticket_pairs start = {}) {
    zel::app::add_ticket_text_pairs(text, start);
    return start;
}

// Each row's result is compared in order: the start pairs, the header pairs, case_id if the body
// has a CaseID line, then desc.
TEST(TicketPairs, HeaderAndBodyLines) {
    struct row {
        const char* name;
        std::string text;
        ticket_pairs start;
        ticket_pairs expected;
    };
    // A header line is split at its first colon, so "k:v:w" gives k and "v:w", and a line without
    // a colon gives no pair. The CaseID line yields case_id and still stays in desc. Body lines
    // end in a bare LF in desc whatever the text used, and desc is present, though empty, even
    // when there is no body.
    const row rows[] = {
        {"headers keep blanks, desc last",
         "<headers>\r\nFROM:a@b.c\r\nX-Velmora-Version: 1.2.3\r\nBrand:\r\nno colon\r\n\r\n</headers>\r\n<body>\r\n"
         "line one\r\nCaseID:A-17\r\n</body>",
         {{"email", "a@b.c"}},
         {{"email", "a@b.c"},
          {"FROM", "a@b.c"},
          {"X-Velmora-Version", " 1.2.3"},
          {"Brand", ""},
          {"case_id", "A-17"},
          {"desc", "line one\nCaseID:A-17\n"}}},
        {"LF line ends and a byte-order mark parse the same",
         "\xEF\xBB\xBF<headers>\nk:v:w\n</headers>\n<body>\nx\n</body>",
         {},
         {{"k", "v:w"}, {"desc", "x\n"}}},
        {"no headers block", "<body>\nCaseID:\n</body>\n", {{"email", "e"}},
         {{"email", "e"}, {"case_id", ""}, {"desc", "CaseID:\n"}}},
        {"nothing at all", "", {{"email", "e"}}, {{"email", "e"}, {"desc", ""}}},
        {"header lines outside the block are ignored", "k:v\n<headers>\n</headers>\nj:w\n", {}, {{"desc", ""}}},
        {"empty body lines count", "<body>\n\n\n</body>", {}, {{"desc", "\n\n"}}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(pairs_of(r.text, r.start), r.expected) << r.name;
    }
}

// Facts with every value present, which the tests change one by one. The expected texts below
// repeat these values, so a change here must be made there too.
zel::app::ticket_facts sample_facts() {
    zel::app::ticket_facts facts;
    facts.brand_word = L"Velmora";
    facts.program_version = 0x170A17C6u;  // 23.10.6086
    // Read by bytes: 0x17, 0x06, 0x1E and 0x0A, which the ticket shows in hexadecimal as 17061e-a.
    facts.definitions_version = 0x17061E0Au;
    facts.own_version = {1, 2, 3, 4};
    facts.os_name = L"Windows 10 (10.0.19045) x64";
    facts.total_memory_gib = 16;
    facts.free_memory_gib = 7;
    facts.date_text = L"12/12/26 15:25:59";
    facts.guid_text = L"1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    return facts;
}

// The exact comparison pins what a search for single lines would miss: the order, the CRLF line
// ends, the blank lines and the missing line end after the closing body tag.
TEST(TicketText, WholeTextLineByLine) {
    const std::string text =
        zel::app::build_ticket_text(L"a@b.c", L"A-17", L"20261212_1525_ABCDE_1.zip", sample_facts());
    // The same rule of 63 hyphens stands before and after the block of facts.
    const std::string hyphens(63, '-');
    const std::string expected = "<headers>\r\nFROM:a@b.c\r\nX-Velmora-Version: 23.10.6086\r\nBrand:Velmora\r\n"
                                 "package_id:20261212_1525_ABCDE_1.zip\r\n\r\n</headers>\r\n\r\n<body>\r\n"
                                 "This is automatically generated text. Please, do not change it.\r\n" +
                                 hyphens +
                                 "\r\nVelmoraDIAG-GUID=1b4e28ba-2fa1-41d2-883f-0016d3cca427\r\n"
                                 "Velmora Version: 23.10.6086\r\nVelmoraDIAG Version: 1.2.3.4\r\n"
                                 "Virus DB version: 17061e-a\r\nComputer ID:\r\n"
                                 "OS Version: Windows 10 (10.0.19045) x64\r\nFull Memory: 16 GB\r\n"
                                 "Free Memory: 7 GB\r\nSystem date: 12/12/26 15:25:59\r\n\r\n"
                                 "Components in error/warning state: N/A\r\n" +
                                 hyphens + "\r\n\r\nCaseID:A-17\r\n</body>";
    EXPECT_EQ(text, expected);
}

// The four numeric facts are optional, and each one missing must read N/A rather than 0 or an
// empty value.
TEST(TicketText, SecondBrandMissingValuesAndNoCaseId) {
    zel::app::ticket_facts facts = sample_facts();
    facts.brand_word = L"Ostrel";
    facts.program_version.reset();
    facts.definitions_version.reset();
    facts.total_memory_gib.reset();
    facts.free_memory_gib.reset();
    const std::string text = zel::app::build_ticket_text(L"a@b.c", L"", L"p.zip", facts);
    for (const char* line : {"X-Ostrel-Version: N/A\r\n", "Brand:Ostrel\r\n", "OstrelDIAG-GUID=", "Ostrel Version: N/A",
                             "OstrelDIAG Version: 1.2.3.4", "Virus DB version: N/A\r\n", "Full Memory: N/A\r\n",
                             "Free Memory: N/A\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The brand word goes into header names, labels and the Brand value alike; one place with a
    // fixed first brand would show up here.
    EXPECT_EQ(text.find("Velmora"), std::string::npos);
    // With an empty case number the CaseID line is left out altogether, so the closing tag follows
    // the blank line after the hyphens directly.
    const std::string ending = std::string(63, '-') + "\r\n\r\n</body>";
    EXPECT_TRUE(text.ends_with(ending));
}

// Line breaks inside a value are dropped and the text around them is joined. Were they kept, the
// address would start a header line of its own and the case number a second CaseID line in the
// body.
TEST(TicketText, EverythingIsUtf8AndCannotAddLines) {
    zel::app::ticket_facts facts = sample_facts();
    facts.os_name = L"Windows 10 Pro \u010cesky";
    facts.date_text = L"12.12.2026 \u0441\u0440";
    const std::string text = zel::app::build_ticket_text(L"j\u00fcrgen@b.c\r\nBrand:evil", L"\u0158-17\nCaseID:x",
                                                         L"p.zip", facts);
    EXPECT_NE(text.find("FROM:j\xC3\xBCrgen@b.cBrand:evil\r\n"), std::string::npos);
    EXPECT_NE(text.find("CaseID:\xC5\x98-17CaseID:x\r\n"), std::string::npos);
    // The literal is split after \x8C because a hexadecimal escape takes in as many hexadecimal
    // digits as follow, and the e of "esky" is one.
    EXPECT_NE(text.find("OS Version: Windows 10 Pro \xC4\x8C" "esky\r\n"), std::string::npos);
    EXPECT_NE(text.find("System date: 12.12.2026 \xD1\x81\xD1\x80\r\n"), std::string::npos);

    // Read back, the injected header is no pair of its own.
    const ticket_pairs pairs = pairs_of(text);
    // The key must equal "Brand" exactly. The builder writes one such line itself, so a count of 2
    // would mean that the one inside the address was parsed as a header.
    int brands = 0;
    for (const auto& [key, value] : pairs) {
        brands += key == "Brand";
    }
    EXPECT_EQ(brands, 1);
    EXPECT_EQ(pairs.back().first, "desc");
}

// 0x170A17C6 splits into 0x17 = 23, 0x0A = 10 and 0x17C6 = 6086. The same split would turn
// 0x80010005 into 128.1.5, but 1.0.5 is expected, so that value is read by another layout;
// 0xFFFFFFFF is not split at all and fills all three places whole.
TEST(TicketText, VersionTexts) {
    EXPECT_EQ(zel::app::program_version_text(0x80010005u), "1.0.5");
    EXPECT_EQ(zel::app::program_version_text(0xFFFFFFFFu), "4294967295.4294967295.4294967295");
    EXPECT_EQ(zel::app::program_version_text(0x170A17C6u), "23.10.6086");
    EXPECT_EQ(zel::app::definitions_version_text(0x17061E0Au, true), "23.06.30.0A");
    EXPECT_EQ(zel::app::definitions_version_text(0x17061E0Au, false), "17061e-a");
}

} // namespace
