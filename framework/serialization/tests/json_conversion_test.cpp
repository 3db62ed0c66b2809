// The JSON conversion module: envelopes, converter registrations and the built-in JSON forms.
#include "framework/serialization/builtin_json_converters.h"
#include "framework/serialization/json_conversion_module.h"
#include "framework/serialization/json_text.h"
#include "framework/serialization/tests/serialization_test_support.h"

namespace zel::serialization {
namespace {

using test::make;
using test::thrown_text;

// Takes values through the JSON conversion module in both directions. An envelope is an object
// with the members data, signature and type: ToJson wraps a holder in one, FromJson makes a new
// holder from one, and MakeEnvelope and UnpackEnvelope handle the outer layer alone. The first
// tests cover the envelope and the registration of converters, the later ones the built-in form of
// the types, largely through a table that goes from JSON to a value and back. Input text that does
// not parse fails the test at this helper, which still returns.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(parse_json(text, value, errors)) << text;
    return value;
}

// The members stand in alphabetical order because a Json::Value object keeps its keys sorted. The
// line feed is left out here, as the text is also used as input, and is added where written text
// is compared.
const std::string envelope_of_5 = R"({"data":5,"signature":"9A72A4B6-3419-4C56-81AD-866403B280F6","type":"int32"})";

TEST(JsonConversion, EnvelopeOfAnInt32AndBack) {
    const auto json = get_json_conversion_module();
    const Json::Value envelope = json->ToJson(make<IntegerData<int>>("int32", 5));
    EXPECT_EQ(write_compact_json(envelope), envelope_of_5 + "\n");
    // A correct signature must be accepted with the check and without it.
    for (const bool check : {true, false}) {
        const auto back = json->FromJson(envelope, check);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(dynamic_cast<PodData<int>*>(back->Data())->Value(), 5);
    }
}

TEST(JsonConversion, SignatureIsCheckedOnlyWhenAsked) {
    const auto json = get_json_conversion_module();
    // The signature is missing, is a number, or has the right digits in lower case. The last one
    // shows that the comparison is case-sensitive.
    const char* variants[] = {
        R"({"data":5,"type":"int32"})",
        R"({"data":5,"signature":7,"type":"int32"})",
        R"({"data":5,"signature":"9a72a4b6-3419-4c56-81ad-866403b280f6","type":"int32"})",
    };
    for (const char* text : variants) {
        EXPECT_EQ(json->FromJson(parse(text), true), nullptr) << text;
        EXPECT_NE(json->FromJson(parse(text), false), nullptr) << text;
        std::string type = "untouched";
        Json::Value data = "untouched";
        EXPECT_FALSE(json->UnpackEnvelope(parse(text), type, data, true)) << text;
        // A refused envelope must not have written the type, so the marker is still there.
        EXPECT_EQ(type, "untouched");
        EXPECT_TRUE(json->UnpackEnvelope(parse(text), type, data, false)) << text;
        EXPECT_EQ(type, "int32");
        EXPECT_EQ(data.asInt(), 5);
    }
}

TEST(JsonConversion, NotUsableEnvelopesGiveNothing) {
    const auto json = get_json_conversion_module();
    // Each row is unusable for a reason of its own: no data, a type without a converter, a type
    // that is not a string, and a document that is not an object. The result is null in these
    // cases, not an exception.
    const char* texts[] = {
        R"({"signature":"9A72A4B6-3419-4C56-81AD-866403B280F6","type":"int32"})",  // no data
        R"({"data":5,"signature":"9A72A4B6-3419-4C56-81AD-866403B280F6","type":"no.such.type"})",
        R"({"data":5,"signature":"9A72A4B6-3419-4C56-81AD-866403B280F6","type":1})",
        R"([5])",
    };
    for (const char* text : texts) {
        EXPECT_EQ(json->FromJson(parse(text), true), nullptr) << text;
    }
    // No holder gives a JSON null, not an envelope around nothing.
    EXPECT_TRUE(json->ToJson(nullptr).isNull());
}

TEST(JsonConversion, AnEnvelopeIsNeverWrappedTwice) {
    const auto json = get_json_conversion_module();
    const Json::Value envelope = parse(envelope_of_5);
    // The content is already a complete envelope, so it comes back as it is and its type stays
    // int32, not json. The plain object below lacks those members and is wrapped.
    EXPECT_EQ(json->ToJson(make<json_data_t>("json", envelope)), envelope);
    const Json::Value plain = parse(R"({"a":1})");
    EXPECT_EQ(write_compact_json(json->ToJson(make<json_data_t>("json", plain))),
              R"({"data":{"a":1},"signature":"9A72A4B6-3419-4C56-81AD-866403B280F6","type":"json"})" "\n");
}

TEST(JsonConversion, ValueThatHoldsNothingFailsWithItsClassText) {
    const auto json = get_json_conversion_module();
    // A new value has neither a native value nor a blob. ToJson does not turn that into null but
    // lets the exception of Value() through.
    const auto holder = get_bin_serialization_module()->CreateData("int32");
    EXPECT_EQ(thrown_text([&] { json->ToJson(holder); }), "zel::serialization::ConcreteData<int>::Value: Invalid data.");
}

TEST(JsonConversion, SecondConverterWaitsForTheFirstsRelease) {
    // The one built-in type without a converter of its own.
    const std::string type_name = "struct zel::serialization::unknown_data";
    const auto json = get_json_conversion_module();
    auto first = json->RegisterConverter(
        type_name, [](const std::shared_ptr<const IDataHolder>&) { return Json::Value("first"); }, nullptr);
    // The second registration for the same type is accepted, but it is not used while the first
    // one stands.
    const auto second = json->RegisterConverter(
        type_name, [](const std::shared_ptr<const IDataHolder>&) { return Json::Value("second"); }, nullptr);
    const auto holder = make<SerializableData<unknown_data>>(type_name, unknown_data{});
    EXPECT_EQ(json->ToJson(holder)["data"].asString(), "first");
    first.reset();
    // The same holder now converts differently, so the converter is chosen at the time of the call
    // and not kept with the value.
    EXPECT_EQ(json->ToJson(holder)["data"].asString(), "second");
}

// One row of the round trip: json becomes the data of an envelope for type_name. Whatever comes
// out, rewritten data or an exception's text, is compared with expected, so a row needs no flag
// for failure.
struct from_json_case {
    const char* type_name;
    const char* json;
    const char* expected;  // the value's JSON form read back, or the error text
};

TEST(BuiltinJsonForms, FromJsonRangesAndErrors) {
    // The integer rows sit at the edges of their ranges, such as 255 and 256 for uint8. A fraction
    // is cut off, so 3.9 gives 3, but a string or a boolean is not taken as a number. The float
    // 0.1 comes back as 0.10000000149011612 because the nearest float is written with the digits
    // of a double. In binary the range applies to the elements, so 300 overflows there.
    const from_json_case cases[] = {
        {"uint8", "255", "255"},
        {"uint8", "256", "zel::serialization::FromJson: Numeric value overflow."},
        {"int8", "-128", "-128"},
        {"int8", "128", "zel::serialization::FromJson: Numeric value overflow."},
        {"char", "-129", "zel::serialization::FromJson: Numeric value overflow."},
        {"int16", "-32768", "-32768"},
        {"int16", "32768", "zel::serialization::FromJson: Numeric value overflow."},
        {"uint16", "65535", "65535"},
        {"int32", "3.9", "3"},
        {"int32", "-2147483649", "zel::serialization::FromJson: Numeric value overflow."},
        {"int32", "\"3\"", "zel::serialization::FromJson: Numeric value expected."},
        {"int32", "true", "zel::serialization::FromJson: Numeric value expected."},
        {"uint32", "4294967295", "4294967295"},
        {"uint32", "4294967296", "zel::serialization::FromJson: Numeric value overflow."},
        {"int64", "-9223372036854775808", "-9223372036854775808"},
        {"uint64", "18446744073709551615", "18446744073709551615"},
        {"bool", "true", "true"},
        {"bool", "1", "zel::serialization::FromJson: Boolean value expected."},
        {"double", "0.5", "0.5"},
        {"float", "0.1", "0.10000000149011612"},
        {"long double", "2", "2.0"},
        {"string", "\"x\"", "\"x\""},
        {"string", "1", "zel::serialization::FromJson: String value expected."},
        {"wstring", "[]", "zel::serialization::FromJson: String value expected."},
        {"binary", "[1,255]", "[1,255]"},
        {"binary", "[]", "[]"},
        {"binary", "[1,300]", "zel::serialization::FromJson: Numeric value overflow."},
        {"binary", "\"ab\"", "zel::serialization::SeqContainerFromJson: Array value expected."},
        {"json", "null", "null"},
        {"json", "[1,{\"b\":2}]", "[1,{\"b\":2}]"},
    };
    const auto json = get_json_conversion_module();
    for (const from_json_case& c : cases) {
        // MakeEnvelope puts in the signature, which is why the checked read below accepts it.
        const Json::Value envelope = json->MakeEnvelope(c.type_name, parse(c.json));
        std::string seen;
        try {
            const auto holder = json->FromJson(envelope, true);
            seen = holder ? write_compact_json(json->ToJson(holder)["data"]) : "(nothing)";
            seen.pop_back();  // the line feed
        } catch (const std::exception& e) {
            seen = e.what();
        }
        EXPECT_EQ(seen, c.expected) << c.type_name << " " << c.json;
    }
}

TEST(BuiltinJsonForms, NegativeForUnsignedFailsInsideTheJsonLibrary) {
    const auto json = get_json_conversion_module();
    // For -1 the exception is JsonCpp's own, not the overflow text that 256 gives. A caller of
    // FromJson has to expect both kinds.
    EXPECT_THROW(json->FromJson(json->MakeEnvelope("uint8", Json::Value(-1)), true), Json::LogicError);
}

TEST(BuiltinJsonForms, NullGivesNothingExceptForJson) {
    const auto json = get_json_conversion_module();
    // For these types null data means no value: there is no holder and no exception. For json,
    // null is a value like others, so a holder comes back.
    for (const char* type_name : {"bool", "int32", "string", "wstring", "binary", "double"}) {
        EXPECT_EQ(json->FromJson(json->MakeEnvelope(type_name, Json::Value()), true), nullptr) << type_name;
    }
    EXPECT_NE(json->FromJson(json->MakeEnvelope("json", Json::Value()), true), nullptr);
}

TEST(BuiltinJsonForms, WideTextTravelsAsUtf8) {
    const auto json = get_json_conversion_module();
    // The last letter is the single wide character 00E9 and becomes the two bytes C3 A9 in UTF-8.
    const Json::Value envelope = json->ToJson(make<wstring_data_t>("wstring", std::wstring(L"caf\u00e9")));
    EXPECT_EQ(envelope["data"].asString(), "caf\xc3\xa9");
    const auto back = json->FromJson(envelope, true);
    EXPECT_EQ(dynamic_cast<wstring_data_t*>(back->Data())->Value(), L"caf\u00e9");
    // Binary data is an array of numbers in JSON, not a string.
    EXPECT_EQ(write_compact_json(json->ToJson(make<blob_data_t>("binary", std::vector<uint8_t>{0, 255}))["data"]),
              "[0,255]\n");
}

TEST(BuiltinJsonForms, ValueOfAnotherClassConvertsToNull) {
    // Goes to the converter directly, past the choice by type name, so that a holder of the wrong
    // class can reach it. The string "5" is not parsed as a number; the class of the value
    // decides, and the result is null.
    for (const impl::builtin_converter& converter : impl::builtin_json_converters()) {
        if (std::string(converter.type_name) == "int32") {
            EXPECT_TRUE(converter.to_json(make<string_data_t>("string", std::string("5"))).isNull());
            EXPECT_EQ(converter.to_json(make<IntegerData<int>>("int32", 5)).asInt(), 5);
        }
    }
}

} // namespace
} // namespace zel::serialization
