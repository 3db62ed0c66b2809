// report_leaf_test.cpp: report leaf values of every type: their DATA, VALUETYPE and VALUESIZE
// in the XML form, what reading that form back gives, and the display text.
#include "support/collection/report/report_leaf.h"
#include "support/collection/tests/xml/xml_tree_description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using zel::xml::test::describe;

// Takes leaf values through three forms: the XML element, a second leaf read from that element,
// and the text shown to a user. One table drives most value types through all three, and the later
// tests add system messages, cutting to the buffer and odd DATA texts. Comparisons of the XML form
// go through this function: the leaf adds its element below a throwaway Root, and describe() turns
// that child into one line of text. Reading back can lose something on purpose, so the table holds
// the written and the reread form separately.
std::string written(const cLeaf& leaf) {
    XmlNode root = XmlNode::createElement(L"Root");
    leaf.writeElement(root);
    return describe(root.child(0));
}

// One leaf value and what becomes of it. A null written text skips both XML checks, so read_back
// is not looked at either.
struct value_case {
    const char* label;
    std::function<void(cLeaf&)> set;
    const char* written;   // the leaf's element
    const char* read_back; // the element of a leaf read from the written one
    // Without a text here, the check depends on display_result: if it is false the buffer must be
    // untouched, and if it is true the text is left unjudged because it comes from the system.
    std::optional<std::wstring> display;
    bool display_result;
};

// Each byte shows as three characters, so 88 of them need 264, more than a buffer of 260 can hold.
const std::vector<uint8_t> bytes_88(88, 0xAB);

const value_case value_cases[] = {
    {"16-bit number", [](cLeaf& leaf) { leaf.setUInt16(65535); }, "LeafNode[STATUS=-1 DATA=65535 VALUETYPE=1 VALUESIZE=2]",
     "LeafNode[STATUS=-1 DATA=65535 VALUETYPE=1 VALUESIZE=2]", std::nullopt, false},
    {"text", [](cLeaf& leaf) { leaf.setText(L"1.2.3.4"); }, "LeafNode[STATUS=-1 DATA=1.2.3.4 VALUETYPE=2 VALUESIZE=16]",
     "LeafNode[STATUS=-1 DATA=1.2.3.4 VALUETYPE=2 VALUESIZE=16]", L"1.2.3.4", true},
    {"empty text", [](cLeaf& leaf) { leaf.setText(L""); }, "LeafNode[STATUS=-1 DATA= VALUETYPE=2 VALUESIZE=2]",
     "LeafNode[STATUS=-1 DATA= VALUETYPE=2 VALUESIZE=2]", L"", true},
    {"narrow text widened", [](cLeaf& leaf) { leaf.setNarrowText("abc"); },
     "LeafNode[STATUS=-1 DATA=abc VALUETYPE=2 VALUESIZE=8]", "LeafNode[STATUS=-1 DATA=abc VALUETYPE=2 VALUESIZE=8]",
     L"abc", true},
    {"narrow text value", [](cLeaf& leaf) { leaf.setValue(cLeaf::narrow_text_value, "narrow", 7); },
     "LeafNode[STATUS=-1 VALUETYPE=3 VALUESIZE=7]", "LeafNode[STATUS=-1]", L"narrow", true},
    {"32-bit number", [](cLeaf& leaf) { leaf.setInt32(-5); }, "LeafNode[STATUS=-1 DATA=-5 VALUETYPE=4 VALUESIZE=4]",
     "LeafNode[STATUS=-1 DATA=-5 VALUETYPE=4 VALUESIZE=4]", L"65531", true},
    {"type 4 held in 8 bytes",
     [](cLeaf& leaf) {
         // This is 2^32 + 7, so DATA, which takes the low 32 bits, says 7. VALUESIZE still tells
         // the 8 bytes held, and the reread leaf has the usual 4.
         const uint64_t count = 0x100000007ULL;
         leaf.setValue(cLeaf::int32_value, &count, sizeof count);
     },
     "LeafNode[STATUS=-1 DATA=7 VALUETYPE=4 VALUESIZE=8]", "LeafNode[STATUS=-1 DATA=7 VALUETYPE=4 VALUESIZE=4]", L"7",
     true},
    {"64-bit number", [](cLeaf& leaf) { leaf.setInt64(-1234567890123LL); },
     "LeafNode[STATUS=-1 DATA=-1234567890123 VALUETYPE=5 VALUESIZE=8]",
     "LeafNode[STATUS=-1 DATA=-1234567890123 VALUETYPE=5 VALUESIZE=8]", L"18446742839141661493", true},
    {"bytes", [](cLeaf& leaf) { leaf.setBytes("A\x01\xFF", 3); }, "LeafNode[STATUS=-1 DATA=QQH/ VALUETYPE=6 VALUESIZE=3]",
     "LeafNode[STATUS=-1 DATA=QQH/ VALUETYPE=6 VALUESIZE=3]", L"41 01 ff ", true},
    {"no bytes", [](cLeaf& leaf) { leaf.setBytes(nullptr, 0); }, "LeafNode[STATUS=-1 DATA= VALUETYPE=6 VALUESIZE=0]",
     "LeafNode[STATUS=-1]", L"", true},
    {"many bytes", [](cLeaf& leaf) { leaf.setBytes(bytes_88.data(), bytes_88.size()); }, nullptr, nullptr,
     [] {
         // 87 groups make 261 characters, already more than fit, so the 88th byte would not change
         // the result.
         std::wstring shown;
         for (int i = 0; i < 87; ++i) {
             shown += L"ab ";
         }
         // Leaves room for the terminator in 260 characters. The text ends inside a group: 86
         // whole ones make 258, and one "a" follows. The row expects false although the buffer is
         // filled, because the bytes did not all fit.
         return shown.substr(0, 259);
     }(),
     false},
    {"Win32 code without a system text", [](cLeaf& leaf) { leaf.setWin32Code(12029); },
     "LeafNode[STATUS=-1 DATA=12029 VALUETYPE=7 VALUESIZE=4]", "LeafNode[STATUS=-1 DATA=12029 VALUETYPE=7 VALUESIZE=4]",
     L"(12029) ", true},
    {"Win32 code above 2^31", [](cLeaf& leaf) { leaf.setWin32Code(3221225477u); },
     "LeafNode[STATUS=-1 DATA=3221225477 VALUETYPE=7 VALUESIZE=4]",
     "LeafNode[STATUS=-1 DATA=3221225477 VALUETYPE=7 VALUESIZE=4]", std::nullopt, true},
    {"flag true", [](cLeaf& leaf) { leaf.setFlag(cLeaf::flag_true); },
     "LeafNode[STATUS=-1 DATA=1 VALUETYPE=8 VALUESIZE=4]", "LeafNode[STATUS=-1 DATA=1 VALUETYPE=8 VALUESIZE=4]", L"Yes",
     true},
    {"flag word 1 is false", [](cLeaf& leaf) { leaf.setFlag(1); }, "LeafNode[STATUS=-1 DATA=0 VALUETYPE=8 VALUESIZE=4]",
     "LeafNode[STATUS=-1 DATA=0 VALUETYPE=8 VALUESIZE=4]", L"No", true},
    {"unknown type", [](cLeaf& leaf) { leaf.setValue(9, "x", 1); }, "LeafNode[STATUS=-1 VALUETYPE=9 VALUESIZE=1]",
     "LeafNode[STATUS=-1]", std::nullopt, false},
    {"no value", [](cLeaf&) {}, "LeafNode[STATUS=-1]", "LeafNode[STATUS=-1]", std::nullopt, false},
};

TEST(ReportLeaf, ValueTypesWriteReadBackAndDisplay) {
    for (const value_case& row : value_cases) {
        cLeaf leaf;
        row.set(leaf);
        if (row.written != nullptr) {
            EXPECT_EQ(written(leaf), row.written) << row.label;
            // written() keeps its element to itself, so the leaf is written once more to have one
            // to read from.
            XmlNode root = XmlNode::createElement(L"Root");
            leaf.writeElement(root);
            cLeaf read;
            ASSERT_TRUE(read.readXml(root.child(0))) << row.label;
            // Differs from the first form where DATA cannot carry the value or where the size is
            // worked out anew.
            EXPECT_EQ(written(read), row.read_back) << row.label;
        }
        wchar_t shown[260];
        // The fill makes it visible whether formatValue wrote anything; a buffer left alone still
        // begins with "#".
        std::fill(std::begin(shown), std::end(shown), L'#');
        EXPECT_EQ(leaf.formatValue(shown), row.display_result) << row.label;
        if (row.display) {
            EXPECT_EQ(std::wstring(shown), *row.display) << row.label;
        } else if (!row.display_result) {
            EXPECT_EQ(shown[0], L'#') << row.label << ": the buffer was touched";
        }
    }
}

TEST(ReportLeaf, Win32CodeShowsTheSystemTextWithoutItsLineEnd) {
    cLeaf leaf;
    leaf.setWin32Code(ERROR_ACCESS_DENIED);
    wchar_t shown[260];
    ASSERT_TRUE(leaf.formatValue(shown));
    const std::wstring text = shown;
    // ERROR_ACCESS_DENIED is 5, so the prefix takes four characters. The message after it depends
    // on the system's language, so the test asks that there is one and that the line end Windows
    // puts after such messages is gone.
    EXPECT_EQ(text.substr(0, 4), L"(5) ");
    EXPECT_GT(text.size(), 4u);
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L'\r');
}

TEST(ReportLeaf, LongTextsAreCutToTheBuffer) {
    cLeaf leaf;
    leaf.setText(std::wstring(1000, L'x'));
    wchar_t shown[260];
    ASSERT_TRUE(leaf.formatValue(shown));
    // 259 characters and the terminator fill the buffer. Cut text still counts as success, unlike
    // a cut list of bytes.
    EXPECT_EQ(std::wstring(shown), std::wstring(259, L'x'));
}

// An element as text and the state of the leaf read from it. The type is kept even when no value
// could be read, and the size is then 0.
struct data_case {
    const char* label;
    const wchar_t* element;
    bool has_value;
    int32_t type;
    uint32_t size;
};

// DATA texts a reader may meet: bad base64 and odd numbers leave no value or read as far as
// they are numbers.
TEST(ReportLeaf, ReadingDataTexts) {
    // "QQ" is refused, while "QQ=" with one padding character gives its one byte. A VALUESIZE of 4
    // without DATA leaves the size at 0, so the attribute does not count by itself. Narrow text is
    // not taken from DATA even if it is there.
    const data_case cases[] = {
        {"truncated base64", L"<LeafNode DATA='QQ' VALUETYPE='6'/>", false, 6, 0},
        {"illegal base64", L"<LeafNode DATA='Q!==' VALUETYPE='6'/>", false, 6, 0},
        {"base64 without padding", L"<LeafNode DATA='QQ=' VALUETYPE='6'/>", true, 6, 1},
        {"DATA without value", L"<LeafNode DATA VALUETYPE='2'/>", false, 2, 0},
        {"no DATA", L"<LeafNode VALUETYPE='4' VALUESIZE='4'/>", false, 4, 0},
        {"number with trailing text", L"<LeafNode DATA=' 42abc' VALUETYPE='4'/>", true, 4, 4},
        {"flag text starting with 1", L"<LeafNode DATA='1yes' VALUETYPE='8'/>", true, 8, 4},
        {"narrow text with DATA", L"<LeafNode DATA='n' VALUETYPE='3'/>", false, 3, 0},
        {"no type", L"<LeafNode DATA='x'/>", false, 0, 0},
    };
    for (const data_case& row : cases) {
        cLeaf leaf;
        ASSERT_TRUE(leaf.readXml(XmlNode::parseText(row.element, nullptr, nullptr))) << row.label;
        EXPECT_EQ(leaf.hasValue(), row.has_value) << row.label;
        EXPECT_EQ(leaf.valueType(), row.type) << row.label;
        EXPECT_EQ(leaf.valueSize(), row.size) << row.label;
    }
    // The leading blank is skipped and reading stops at the first letter, which leaves 42. The
    // element has no STATUS; that reads as 0, and a status of 0 is not written, so the result
    // shows none.
    cLeaf number;
    number.readXml(XmlNode::parseText(L"<LeafNode DATA=' 42abc' VALUETYPE='4'/>", nullptr, nullptr));
    EXPECT_EQ(written(number), "LeafNode[DATA=42 VALUETYPE=4 VALUESIZE=4]");
    // The leading 1 is enough for true, and the text after it is dropped when the flag is written
    // again.
    cLeaf flag;
    flag.readXml(XmlNode::parseText(L"<LeafNode DATA='1yes' VALUETYPE='8'/>", nullptr, nullptr));
    EXPECT_EQ(written(flag), "LeafNode[DATA=1 VALUETYPE=8 VALUESIZE=4]");
}

} // namespace
