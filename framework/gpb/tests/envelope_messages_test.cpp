// The envelope and ticket messages on the wire: the bytes the support service reads and the
// answers it sends.
#include "framework/gpb/flowret_envelope.pb.h"
#include "framework/gpb/hopsack.pb.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace fr = com::velmora::fr::proto;
namespace hopsack = com::velmora::fr::plugins::hopsack;

// Built from a range, so a zero byte would not end the string, and values above 0x7f can be
// written without a cast.
std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

TEST(EnvelopeMessages, TicketRequestWireBytes) {
    hopsack::Hopsack ticket;
    ticket.set_action("csSubmit");
    hopsack::KeyValue* pair = ticket.add_items();
    pair->set_key("email");
    pair->set_value("a@b.c");
    fr::FrRequest request;
    request.set_payload(ticket.SerializeAsString());

    // A key byte is the field number times 8 plus the wire type: 0x3a is field 7,
    // length-delimited. Its length 0x1a is 26: 2 + 8 bytes for the action and 2 + 14 for the pair,
    // whose key and value take 2 + 5 bytes each.
    const std::string expected = bytes({0x3a, 0x1a, 0x0a, 0x08}) + "csSubmit" + bytes({0x12, 0x0e, 0x0a, 0x05}) +
                                 "email" + bytes({0x12, 0x05}) + "a@b.c";
    EXPECT_EQ(request.SerializeAsString(), expected);

    // The stream form, which the submission posts, is the same bytes.
    std::ostringstream stream;
    ASSERT_TRUE(request.SerializeToOstream(&stream));
    EXPECT_EQ(stream.str(), expected);
}

TEST(EnvelopeMessages, PairsKeepTheirOrder) {
    hopsack::Hopsack ticket;
    ticket.set_action("csSubmit");
    // The keys are deliberately unsorted: in byte order, index 3 would hold "desc" instead of
    // "case_id".
    for (const char* key : {"email", "FROM", "Brand", "case_id", "desc"}) {
        hopsack::KeyValue* pair = ticket.add_items();
        pair->set_key(key);
        pair->set_value(std::string(" ") + key);
    }
    hopsack::Hopsack parsed;
    ASSERT_TRUE(parsed.ParseFromString(ticket.SerializeAsString()));
    ASSERT_EQ(parsed.items_size(), 5);
    EXPECT_EQ(parsed.items(3).key(), "case_id");
    EXPECT_EQ(parsed.items(4).value(), " desc");
}

TEST(EnvelopeMessages, UploadResolutionAndId) {
    fr::FrResponse response;
    // Field 2 holds six bytes: 0x08 0x02 sets the resolution to 2, and 0x12 0x02 introduces a
    // two-byte id. The id is opaque, so its 0x0a is not read as a key.
    ASSERT_TRUE(response.ParseFromString(bytes({0x12, 0x06, 0x08, 0x02, 0x12, 0x02, 0x0a, 0xff})));
    ASSERT_TRUE(response.has_plain_data());
    EXPECT_EQ(response.plain_data().resolution(), fr::FrPlainDataResolution::RESOLUTION_UPLOAD);
    EXPECT_EQ(response.plain_data().data_id(), bytes({0x0a, 0xff}));
}

TEST(EnvelopeMessages, UnknownResolutionIsKeptAsRawBytes) {
    const std::string wire = bytes({0x12, 0x02, 0x08, 0x03});
    fr::FrResponse response;
    ASSERT_TRUE(response.ParseFromString(wire));
    // The number 3 has no enumerator, so the field counts as unset and the getter returns its
    // default. Only has_resolution() tells this from a RESOLUTION_NONE that was sent.
    EXPECT_FALSE(response.plain_data().has_resolution());
    EXPECT_EQ(response.plain_data().resolution(), fr::FrPlainDataResolution::RESOLUTION_NONE);
    // The value survives as an unknown field and is written back unchanged.
    EXPECT_EQ(response.SerializeAsString(), wire);
}

TEST(EnvelopeMessages, EmptyResponseHasNothingSet) {
    fr::FrResponse response;
    ASSERT_TRUE(response.ParseFromString(std::string()));
    EXPECT_FALSE(response.has_metadata());
    EXPECT_FALSE(response.has_plain_data());
    EXPECT_FALSE(response.has_field3());
    // Reading through an absent submessage is allowed: the getter returns a default instance, not
    // null.
    EXPECT_EQ(response.plain_data().data_id(), "");
}

TEST(EnvelopeMessages, TypeNames) {
    EXPECT_EQ(fr::FrRequest().GetTypeName(), "com.velmora.fr.proto.FrRequest");
    EXPECT_EQ(fr::FrPlainDataResolution().GetTypeName(), "com.velmora.fr.proto.FrPlainDataResolution");
    EXPECT_EQ(hopsack::Hopsack().GetTypeName(), "com.velmora.fr.plugins.hopsack.Hopsack");
    EXPECT_EQ(hopsack::KeyValue().GetTypeName(), "com.velmora.fr.plugins.hopsack.KeyValue");
}

TEST(EnvelopeMessages, GarbageDoesNotParse) {
    fr::FrResponse response;
    // The first byte '<' is 0x3c, field 7 with wire type 4: an end-group with no group open, which
    // makes the parse fail.
    EXPECT_FALSE(response.ParseFromString("<html>not a message</html>"));
}

} // namespace
