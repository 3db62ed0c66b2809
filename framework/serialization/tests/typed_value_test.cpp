// The typed values: their byte forms, lazy conversions and failure texts.
#include "framework/serialization/tests/serialization_test_support.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/serialization/json_text.h"

#include <cmath>

namespace zel::serialization {
namespace {

using test::blob_hex;
using test::make;
using test::thrown_text;

// Checks the typed values, which hold a native value, a blob, or both, and convert one into the
// other when asked. The tests read this from state(): 0 for neither, 1 for the value alone, 2 for
// the blob alone, 3 for both. SetSerializedData and MutableValue leave just their own side in
// place; Value() and GetSerializedData() make the missing side and throw when there is nothing to
// convert or the blob is not usable. The values come from the binary module by type name and are
// cast to their concrete class.
struct blob_case {
    const char* label;
    std::function<std::shared_ptr<IDataHolder>()> make_value;
    const char* hex;
};

TEST(TypedValue, BlobOfEveryBuiltinType) {
    // Numbers are stored low byte first, so uint16 0x1234 gives 3412 and int16 -2, which is FFFE,
    // gives feff. A wide character takes two bytes. Strings and binary data have no count in
    // front, since the size of the blob tells their length. These bytes are the stored form, so a
    // change to a row means that existing blobs read differently.
    const blob_case cases[] = {
        {"bool", [] { return make<PodData<bool>>("bool", true); }, "01"},
        {"char", [] { return make<PodData<char>>("char", 'A'); }, "41"},
        {"int8", [] { return make<IntegerData<signed char>>("int8", static_cast<signed char>(-2)); }, "fe"},
        {"uint8", [] { return make<IntegerData<unsigned char>>("uint8", static_cast<unsigned char>(200)); }, "c8"},
        {"int16", [] { return make<IntegerData<short>>("int16", static_cast<short>(-2)); }, "feff"},
        {"uint16", [] { return make<IntegerData<unsigned short>>("uint16", static_cast<unsigned short>(0x1234)); }, "3412"},
        {"int32", [] { return make<IntegerData<int>>("int32", 1); }, "01000000"},
        {"uint32", [] { return make<IntegerData<unsigned int>>("uint32", 0x01020304u); }, "04030201"},
        {"int64", [] { return make<IntegerData<long long>>("int64", -1LL); }, "ffffffffffffffff"},
        {"uint64", [] { return make<IntegerData<unsigned long long>>("uint64", 0x0102030405060708ULL); }, "0807060504030201"},
        {"float", [] { return make<PodData<float>>("float", 1.0f); }, "0000803f"},
        {"double", [] { return make<PodData<double>>("double", 1.0); }, "000000000000f03f"},
        {"long double", [] { return make<PodData<long double>>("long double", 1.0L); }, "000000000000f03f"},
        {"string", [] { return make<string_data_t>("string", std::string("ab")); }, "6162"},
        {"wstring", [] { return make<wstring_data_t>("wstring", std::wstring(L"a\u00e9")); }, "6100e900"},
        {"binary", [] { return make<blob_data_t>("binary", std::vector<uint8_t>{0x00, 0xff}); }, "00ff"},
        {"json", [] {
             // The blob is the compact JSON text, including the line feed the writer ends with,
             // which is the final 0a.
             Json::Value object(Json::objectValue);
             object["a"] = 1;
             return make<json_data_t>("json", object);
         }, "7b2261223a317d0a"},
        {"unknown_data", [] {
             // Two parts of variable length share this blob, so a count goes before each: 3 and
             // the name, then 2 and the bytes.
             return make<SerializableData<unknown_data>>("struct zel::serialization::unknown_data",
                                                         unknown_data{"abc", {0x01, 0x02}});
         }, "0300000061626302000000" "0102"},
    };
    for (const blob_case& c : cases) {
        const std::shared_ptr<IDataHolder> holder = c.make_value();
        EXPECT_EQ(blob_hex(*holder->Data()), c.hex) << c.label;
        // The label is the type name except in the last row, which uses a short form. The
        // std::string makes this a comparison of text; two plain char pointers would compare by
        // address.
        EXPECT_EQ(holder->Data()->TypeName(), c.label == std::string("unknown_data")
                                                  ? "struct zel::serialization::unknown_data"
                                                  : c.label);
    }
}

TEST(TypedValue, FreshValueHoldsNothing) {
    const auto holder = get_bin_serialization_module()->CreateData("int32");
    auto* data = dynamic_cast<IntegerData<int>*>(holder->Data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->state(), 0u);
    const uint8_t* bytes = nullptr;
    // The message ends with the method that was called, so the same empty value gives a different
    // text here than for Value() below.
    EXPECT_EQ(thrown_text([&] { data->GetSerializedData(bytes); }),
              "zel::serialization::ConcreteData<int>::GetSerializedData: Invalid data.");
    EXPECT_EQ(thrown_text([&] { data->Value(); }), "zel::serialization::ConcreteData<int>::Value: Invalid data.");
}

TEST(TypedValue, MessagesNameTheNativeTypeAsFixedText) {
    // The native names have one fixed spelling, such as __int64 for long long. Where a name itself
    // ends in a closing bracket, a space comes before the next one.
    const std::pair<const char*, const char*> cases[] = {
        {"int64", "zel::serialization::ConcreteData<__int64>::Value: Invalid data."},
        {"uint8", "zel::serialization::ConcreteData<unsigned char>::Value: Invalid data."},
        {"string", "zel::serialization::ConcreteData<class std::basic_string<char,struct std::char_traits<char>,"
                   "class std::allocator<char> > >::Value: Invalid data."},
        {"binary", "zel::serialization::ConcreteData<class std::vector<unsigned char,class "
                   "std::allocator<unsigned char> > >::Value: Invalid data."},
        {"json", "zel::serialization::ConcreteData<class Json::Value>::Value: Invalid data."},
    };
    for (const auto& [type_name, text] : cases) {
        const auto holder = get_bin_serialization_module()->CreateData(type_name);
        ASSERT_NE(holder, nullptr) << type_name;
        // Reading the value through its own class: every class answers with its own T.
        std::string seen;
        if (auto* s = dynamic_cast<string_data_t*>(holder->Data())) {
            seen = thrown_text([&] { s->Value(); });
        } else if (auto* b = dynamic_cast<blob_data_t*>(holder->Data())) {
            seen = thrown_text([&] { b->Value(); });
        } else if (auto* j = dynamic_cast<json_data_t*>(holder->Data())) {
            seen = thrown_text([&] { j->Value(); });
        } else if (auto* i = dynamic_cast<PodData<long long>*>(holder->Data())) {
            // An int64 value answers to this cast as well as to the one to IntegerData<long long>
            // in the blob table.
            seen = thrown_text([&] { i->Value(); });
        } else if (auto* u = dynamic_cast<PodData<unsigned char>*>(holder->Data())) {
            seen = thrown_text([&] { u->Value(); });
        }
        // When no cast above fits, seen stays empty and the row fails, so a row with a new class
        // needs a branch of its own.
        EXPECT_EQ(seen, text) << type_name;
    }
}

TEST(TypedValue, WrongBlobSizeFailsAndKeepsTheBlobOnlyState) {
    const auto holder = get_bin_serialization_module()->CreateData("int32");
    auto* data = dynamic_cast<IntegerData<int>*>(holder->Data());
    const uint8_t three[] = {1, 2, 3};
    // A blob of the wrong size is stored without complaint. The size is checked at the conversion,
    // where an int needs 4 bytes.
    data->SetSerializedData(three, 3);
    EXPECT_EQ(thrown_text([&] { data->Value(); }), "zel::serialization::PodData<int>::Deserialize: Invalid blob size.");
    // Still 2 after the failure: the blob is kept and no half-made value is left behind.
    EXPECT_EQ(data->state(), 2u);
}

TEST(TypedValue, LongDoubleTravelsAsBinary64) {
    const auto holder = get_bin_serialization_module()->CreateData("long double");
    auto* data = dynamic_cast<PodData<long double>*>(holder->Data());
    // 7.0 is 1.75 times 2 to the power 2. The exponent field is 1023 + 2 = 0x401 and the fraction
    // starts with C, which gives 401C and six zero bytes, stored here from the low end.
    const uint8_t seven[] = {0, 0, 0, 0, 0, 0, 0x1c, 0x40};  // 7.0
    data->SetSerializedData(seven, 7);
    EXPECT_EQ(thrown_text([&] { data->Value(); }),
              "zel::serialization::PodData<long double>::Deserialize: Invalid blob size.");
    // A failed read does not spoil the object: the full 8 bytes replace the short blob and are
    // read.
    data->SetSerializedData(seven, 8);
    EXPECT_EQ(data->Value(), 7.0L);
    EXPECT_EQ(data->state(), 3u);
}

TEST(TypedValue, BoolBlobReadsEveryByteButZeroAsTrue) {
    const std::pair<uint8_t, bool> cases[] = {{0x00, false}, {0x01, true}, {0x02, true}, {0x80, true}, {0xFF, true}};
    for (const auto& [byte, expected] : cases) {
        const auto holder = get_bin_serialization_module()->CreateData("bool");
        auto* data = dynamic_cast<PodData<bool>*>(holder->Data());
        ASSERT_NE(data, nullptr);
        data->SetSerializedData(&byte, 1);
        const bool value = data->Value();
        // A bool holding a byte other than 0 or 1 shows up through its integer value and its
        // negation, which would not be the opposite of the value.
        EXPECT_EQ(static_cast<int>(value), expected ? 1 : 0) << static_cast<int>(byte);
        EXPECT_EQ(!value, !expected) << static_cast<int>(byte);
        // Writing through MutableValue drops the blob that was read, so the next one is made from
        // the value. That is how 0x80 goes in and 01 comes out.
        data->MutableValue() = value;
        EXPECT_EQ(blob_hex(*data), expected ? "01" : "00") << static_cast<int>(byte);
    }
}

TEST(TypedValue, EmptyStringGivesAValidPointerAndOddWideBlobIgnoresItsLastByte) {
    const auto text = make<string_data_t>("string", std::string());
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(text->Data()->GetSerializedData(bytes), 0u);
    // The pointer was null before the call, so the call has set it even though there are no bytes
    // to read.
    EXPECT_NE(bytes, nullptr);

    const auto wide = get_bin_serialization_module()->CreateData("wstring");
    auto* data = dynamic_cast<wstring_data_t*>(wide->Data());
    // Two bytes make a character, so five give 5 / 2 = 2 characters. The odd byte is dropped
    // without an error, unlike a wrong size for a number.
    const uint8_t five[] = {'a', 0, 'b', 0, 'c'};
    data->SetSerializedData(five, 5);
    EXPECT_EQ(data->Value(), L"ab");
}

TEST(TypedValue, JsonBlobThatIsNotJsonNamesTheReadersMessage) {
    const auto holder = get_bin_serialization_module()->CreateData("json");
    auto* data = dynamic_cast<json_data_t*>(holder->Data());
    const std::string text = "{";
    data->SetSerializedData(reinterpret_cast<const uint8_t*>(text.data()), 1);
    // The reader's formatted message follows the prefix unchanged, with its line breaks. Column 2
    // is the place after the single brace, where the text ends.
    EXPECT_EQ(thrown_text([&] { data->Value(); }),
              "Invalid JSON data: * Line 1, Column 2\n  Missing '}' or object member name\n");
    EXPECT_EQ(data->state(), 2u);
}

TEST(TypedValue, JsonNestedDeeperThanTheReaderAllowsIsInvalidJsonData) {
    // The brackets are balanced, so the depth is the one thing the reader can object to.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Json::Value parsed;
    std::string errors;
    // This direct call also supplies the reader's own text, which the error for the blob must
    // repeat below.
    EXPECT_FALSE(parse_json(deep, parsed, errors));
    EXPECT_FALSE(errors.empty());

    const auto holder = get_bin_serialization_module()->CreateData("json");
    auto* data = dynamic_cast<json_data_t*>(holder->Data());
    data->SetSerializedData(reinterpret_cast<const uint8_t*>(deep.data()), static_cast<uint32_t>(deep.size()));
    // thrown_text would return the message alone; here the type of the exception and its code
    // count too. JsonCpp's own exception must not come out of Value().
    try {
        data->Value();
        ADD_FAILURE() << "a blob nested too deep was read";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(std::string(e.what()), "Invalid JSON data: " + errors);
    }
    EXPECT_EQ(data->state(), 2u);
}

TEST(TypedValue, NewBlobReplacesTheValueAndNewValueTheBlob) {
    auto holder = make<IntegerData<int>>("int32", 1);
    auto* data = dynamic_cast<IntegerData<int>*>(holder->Data());
    // Asking for the blob makes it from the value and keeps both, which takes the state from 1 to
    // 3.
    EXPECT_EQ(blob_hex(*data), "01000000");
    EXPECT_EQ(data->state(), 3u);
    const uint8_t two[] = {2, 0, 0, 0};
    // The old value 1 has to go together with the old blob, or Value() would still answer 1.
    data->SetSerializedData(two, 4);
    EXPECT_EQ(data->state(), 2u);
    EXPECT_EQ(data->Value(), 2);
    // The caller can change the value through the returned reference, so the blob is dropped at
    // this call. If it stayed, the last check would see 02000000.
    data->MutableValue() = 3;
    EXPECT_EQ(data->state(), 1u);
    EXPECT_EQ(blob_hex(*data), "03000000");
}

TEST(TypedValue, UnknownDataReadsBackAndFailsOnCutBlobs) {
    const auto holder = get_bin_serialization_module()->CreateData("struct zel::serialization::unknown_data");
    auto* data = dynamic_cast<SerializableData<unknown_data>*>(holder->Data());
    ASSERT_NE(data, nullptr);
    const uint8_t blob[] = {3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 1, 2, 0xEE};  // a surplus byte is ignored
    // The name takes 4 + 3 bytes and the data 4 + 2, which makes 13 of the 14 bytes given.
    data->SetSerializedData(blob, sizeof(blob));
    EXPECT_EQ(data->Value().type_name, "abc");
    EXPECT_EQ(data->Value().bytes, (std::vector<uint8_t>{1, 2}));

    // The 6 bytes hold the count and two of the three letters. A count of 3 is within the source
    // size, so the failure comes from reading the letters.
    data->SetSerializedData(blob, 6);  // cut inside the name
    EXPECT_EQ(thrown_text([&] { data->Value(); }), "zel::serialization::in_blob_stream_base::get_impl: Missing data");
    // After the name (7 bytes) and the count (4 bytes) one byte is left, and the count asks for 2.
    data->SetSerializedData(blob, 12);  // cut inside the bytes: their count no longer fits
    EXPECT_EQ(thrown_text([&] { data->Value(); }),
              "zel::serialization::DeserializeSeqContainer: Invalid container size: 2");
}

} // namespace
} // namespace zel::serialization
