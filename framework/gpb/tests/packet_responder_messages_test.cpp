// The packet-responder service's messages on the wire: the request the download sends and the
// responses it must read, including what a newer service may add.
#include "framework/gpb/packet_responder/PacketResponder.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pr = com::velmora::packetresponder::proto;

std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

// A length-delimited field: key, one length byte, value.
std::string field(unsigned char key, const std::string& value) {
    // The value must be shorter than 128 bytes: from there on a varint length takes two bytes, and
    // this writes just one.
    return bytes({key, static_cast<unsigned char>(value.size())}) + value;
}

TEST(PacketResponderMessages, ContextRequestWireBytes) {
    pr::DownloadContextRequest request;
    request.set_context("network-diagnostics");
    // 0x0a is field 1, length-delimited, and 0x13 is the 19 characters of the text.
    EXPECT_EQ(request.SerializeAsString(), bytes({0x0a, 0x13}) + "network-diagnostics");
}

TEST(PacketResponderMessages, ResponseEntriesInOrderWithTheirFields) {
    // In an entry, 0x0a is the id, 0x12 the content and 0x18 the ttl as a varint, here 0x2a = 42.
    // The second entry leaves the ttl out, to show that presence is tracked for each entry.
    const std::string first = field(0x0a, "udp-echo") + field(0x12, "{\"udp-echo\":{}}") + bytes({0x18, 0x2a});
    const std::string second = field(0x0a, "tcp-echo") + field(0x12, "{}");
    pr::DownloadContextResponse response;
    ASSERT_TRUE(response.ParseFromString(field(0x0a, first) + field(0x0a, second)));
    ASSERT_EQ(response.config_size(), 2);
    EXPECT_EQ(response.config(0).config_id(), "udp-echo");
    EXPECT_EQ(response.config(0).content(), "{\"udp-echo\":{}}");
    EXPECT_EQ(response.config(0).ttl(), 42);
    EXPECT_EQ(response.config(1).config_id(), "tcp-echo");
    EXPECT_FALSE(response.config(1).has_ttl());
}

TEST(PacketResponderMessages, EmptyResponseHasNoEntries) {
    pr::DownloadContextResponse response;
    // Zero bytes are a valid message, so a successful parse does not mean that there is an entry
    // to read.
    ASSERT_TRUE(response.ParseFromString(""));
    EXPECT_EQ(response.config_size(), 0);
}

// Nine groups of 7 bits cover 63 bits, so the 64th bit stands alone in the final 0x01.
TEST(PacketResponderMessages, NegativeTtlIsTenVarintBytes) {
    // -1 as int64: ten bytes, all but the last with the continuation bit.
    const std::string entry = bytes({0x18, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01});
    pr::DownloadContextResponse response;
    ASSERT_TRUE(response.ParseFromString(field(0x0a, entry)));
    ASSERT_EQ(response.config_size(), 1);
    EXPECT_EQ(response.config(0).ttl(), -1);
    EXPECT_EQ(response.config(0).SerializeAsString(), entry);
}

TEST(PacketResponderMessages, MissingFieldsReadAsEmptyTexts) {
    pr::DownloadContextResponse response;
    ASSERT_TRUE(response.ParseFromString(field(0x0a, bytes({0x18, 0x05}))));
    ASSERT_EQ(response.config_size(), 1);
    // The entry carries only ttl 5. The getters return "" for a missing text, so only the has_
    // methods tell it from an empty one.
    EXPECT_FALSE(response.config(0).has_config_id());
    EXPECT_EQ(response.config(0).config_id(), "");
    EXPECT_EQ(response.config(0).content(), "");
}

TEST(PacketResponderMessages, UnknownFieldsAreKeptAndWrittenAfterTheKnownOnes) {
    // Field 9 (varint 7) before the config id, field 10 (text) at the end.
    const std::string entry = bytes({0x48, 0x07}) + field(0x0a, "a") + field(0x52, "new");
    pr::DownloadContextResponse response;
    ASSERT_TRUE(response.ParseFromString(field(0x0a, entry)));
    ASSERT_EQ(response.config_size(), 1);
    EXPECT_EQ(response.config(0).config_id(), "a");
    // The unknown fields keep their bytes and their relative order but move behind config_id, so
    // the output differs from the input although nothing is lost.
    EXPECT_EQ(response.config(0).SerializeAsString(), field(0x0a, "a") + bytes({0x48, 0x07}) + field(0x52, "new"));
}

TEST(PacketResponderMessages, LaterScalarReplacesEarlierAndOrderDoesNotMatter) {
    // The content, field 2, comes before the id, field 1, and the id comes twice; for a singular
    // field the last value read wins.
    const std::string entry = field(0x12, "body") + field(0x0a, "first") + field(0x0a, "second");
    pr::DownloadContextResponse response;
    ASSERT_TRUE(response.ParseFromString(field(0x0a, entry)));
    EXPECT_EQ(response.config(0).config_id(), "second");
    EXPECT_EQ(response.config(0).content(), "body");
}

TEST(PacketResponderMessages, TextIsNotCheckedForUtf8) {
    // 0xff can never occur in UTF-8, yet the parse succeeds and returns the bytes unchanged. Code
    // that needs valid text has to check it itself.
    const std::string invalid = bytes({0xff, 0xfe, 0x80});
    pr::DownloadContextResponse response;
    ASSERT_TRUE(response.ParseFromString(field(0x0a, field(0x0a, invalid))));
    EXPECT_EQ(response.config(0).config_id(), invalid);
}

TEST(PacketResponderMessages, ConfigMessagesOfTheSchemaUseTheirKeys) {
    pr::DownloadConfigRequest request;
    request.add_config_id("x");
    EXPECT_EQ(request.SerializeAsString(), field(0x0a, "x"));
    pr::DownloadConfigResponse response;
    pr::DownloadConfigResponse_Config* config = response.add_config();
    config->set_config_id("x");
    config->set_result(pr::DownloadConfigResponse_Result_NOT_MODIFIED);
    config->set_content("c");
    // The content is field 3 here (0x1a) because the result takes field 2, whereas in a
    // DownloadContextResponse entry the content is field 2 (0x12). The two entry types are
    // therefore not interchangeable on the wire.
    EXPECT_EQ(response.SerializeAsString(), field(0x0a, field(0x0a, "x") + bytes({0x10, 0x02}) + field(0x1a, "c")));
    EXPECT_EQ(pr::Status_MIN, pr::OK);
}

} // namespace
