// ip_address_test.cpp: reading and printing IP addresses.
#include "framework/net/model/ip_address.h"

#include <gtest/gtest.h>

namespace zel::net {
namespace {

// Reads texts into ip_address and checks the family, the 16 stored bytes and the printed form. The
// table drives one loop, which also reads each accepted address back from its own printed text, so
// reader and printer have to agree. In the rows family 2 goes with dotted addresses, 23 with
// colon-separated ones and 0 with refused text.
struct address_row {
    const char* text;
    uint16_t family;
    const char* printed; // the text form of the result
};

// A shortened dotted form needs a prefix that its written groups cover: one group is 8 bits, so
// "10/8" is filled up with zeros but "10/16" is refused, while "10.1/16" has the 16 bits. In print
// the longest run of zero groups becomes "::" (row 30), the first one when two are equally long
// (row 31), and a single zero group is shortened too (row 32).
const address_row rows[] = {
    /* 0*/ {"192.168.1.1", 2, "192.168.1.1"},
    /* 1*/ {" 10.0.0.1", 2, "10.0.0.1"},
    /* 2*/ {"\t\v\f\r 10.0.0.1", 2, "10.0.0.1"},
    /* 3*/ {"10.0.0.1 and more", 2, "10.0.0.1"},
    /* 4*/ {"10.0.0", 0, ""},
    /* 5*/ {"256.1.1.1", 0, ""},
    /* 6*/ {"10/8", 2, "10.0.0.0"},
    /* 7*/ {"10.1/16", 2, "10.1.0.0"},
    /* 8*/ {"10/16", 0, ""},
    /* 9*/ {"10.0.0.1/24", 2, "10.0.0.1"},
    /*10*/ {"10.0.0.1/33", 0, ""},
    /*11*/ {"10.0.0.1/24x", 0, ""},
    /*12*/ {"10.0.0.1/x", 2, "10.0.0.1"},
    /*13*/ {"10/x", 0, ""},
    /*14*/ {"010.0.0.1", 2, "10.0.0.1"},
    /*15*/ {"1.2.3.4.5", 0, ""},
    /*16*/ {"1.2.3.4.", 2, "1.2.3.4"},
    /*17*/ {"\n10.0.0.1", 0, ""},
    /*18*/ {"1..2.3", 0, ""},
    /*19*/ {"::1", 23, "::1"},
    /*20*/ {"::", 23, "::"},
    /*21*/ {"fe80::1%12", 23, "fe80::1"},
    /*22*/ {"1:2:3:4:5:6:7:8", 23, "1:2:3:4:5:6:7:8"},
    /*23*/ {"1:2:3:4:5:6:7:8:9", 0, ""},
    /*24*/ {"1::2::3", 0, ""},
    /*25*/ {"12345::", 0, ""},
    /*26*/ {"1:2:3:4:5:6:7:8::", 0, ""},
    /*27*/ {"::ffff:1.2.3.4", 23, "::ffff:1.2.3.4"},
    /*28*/ {"", 0, ""},
    /*29*/ {"2001:DB8::1", 23, "2001:db8::1"},
    /*30*/ {"1:0:0:2:0:0:0:3", 23, "1:0:0:2::3"},
    /*31*/ {"1:0:0:2:0:0:3:4", 23, "1::2:0:0:3:4"},
    /*32*/ {"2001:db8:0:1:1:1:1:1", 23, "2001:db8::1:1:1:1:1"},
    /*33*/ {"1::", 23, "1::"},
    /*34*/ {"::ffff:10.1.2.3", 23, "::ffff:10.1.2.3"},
    /*35*/ {"1:", 0, ""},
    /*36*/ {":1", 0, ""},
    /*37*/ {"::1/128", 23, "::1"},
    /*38*/ {"::1/129", 0, ""},
    /*39*/ {"1:2:3:4:5:6:1.2.3.4", 23, "1:2:3:4:5:6:102:304"},
    /*40*/ {":::1", 0, ""},
    /*41*/ {"0:0:0:0:0:ffff:0:0", 23, "::ffff:0.0.0.0"},
    /*42*/ {"1:2:3:4:5:6:7::", 23, "1:2:3:4:5:6:7::"},
    /*43*/ {"abcd", 0, ""},
    /*44*/ {"1:2:3:4:5:6:7:1.2.3.4", 23, "1:2:3:4:5:6:7:1"}, // no room: "." ends the text
};

TEST(IpAddress, ReadsAndPrintsTheTable) {
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << rows[i].text);
        const ip_address address(rows[i].text);
        EXPECT_EQ(address.family, rows[i].family);
        EXPECT_EQ(address.to_string(), rows[i].printed);
        if (address.family == ip_address::family_none) {
            // A refused text must leave no half-read groups behind in the bytes.
            EXPECT_EQ(address.address, (std::array<uint8_t, 16>{}));
        } else {
            // The text form reads back as the same address.
            const ip_address again(address.to_string().c_str());
            // Prefix and zone are not printed (rows 9 and 21), so the bytes and the family are
            // what must survive the round trip.
            EXPECT_EQ(again.family, address.family);
            EXPECT_EQ(again.address, address.address);
        }
    }
}

TEST(IpAddress, KeepsTheBytesInNetworkOrder) {
    const ip_address mapped("::ffff:1.2.3.4");
    const std::array<uint8_t, 16> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4};
    EXPECT_EQ(mapped.address, expected);
    // A dotted address fills the array from index 0, unlike the mapped one above, whose four bytes
    // sit at the end.
    const ip_address v4("192.168.1.2");
    EXPECT_EQ(v4.address[0], 192);
    EXPECT_EQ(v4.address[3], 2);
}

TEST(IpAddress, NullTextIsNoAddress) {
    const ip_address address(nullptr);
    EXPECT_EQ(address.family, 0);
    EXPECT_EQ(address.to_string(), "");
    ip_address other;
    // A family set by hand to a value that the reader does not give for any row prints as empty
    // text.
    other.family = 7;
    EXPECT_EQ(other.to_string(), "");
}

} // namespace
} // namespace zel::net
