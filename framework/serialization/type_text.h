// type_text.h: the type names of the built-in typed values and the texts their messages use.
//
// Type names and message texts are fixed literals of the system, the same whatever compiler
// built it (never typeid names). `type_name` is what IData::TypeName answers; `native_name` is
// how messages spell the native type, for example
// "zel::serialization::ConcreteData<int>::Value: Invalid data.".
//
//   std::string name = zel::serialization::data_type_text<int>::type_name;   // "int32"
#pragma once
#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::serialization {

// Specialised for every native type that a typed value can hold.
template <class T>
struct data_type_text;

#define ZEL_DATA_TYPE_TEXT(native_type, name, native_text)          \
    template <>                                                     \
    struct data_type_text<native_type> {                            \
        static constexpr const char* type_name = name;              \
        static constexpr const char* native_name = native_text;     \
    }

ZEL_DATA_TYPE_TEXT(bool, "bool", "bool");
ZEL_DATA_TYPE_TEXT(char, "char", "char");
ZEL_DATA_TYPE_TEXT(signed char, "int8", "signed char");
ZEL_DATA_TYPE_TEXT(unsigned char, "uint8", "unsigned char");
ZEL_DATA_TYPE_TEXT(short, "int16", "short");
ZEL_DATA_TYPE_TEXT(unsigned short, "uint16", "unsigned short");
ZEL_DATA_TYPE_TEXT(int, "int32", "int");
ZEL_DATA_TYPE_TEXT(unsigned int, "uint32", "unsigned int");
ZEL_DATA_TYPE_TEXT(long long, "int64", "__int64");
ZEL_DATA_TYPE_TEXT(unsigned long long, "uint64", "unsigned __int64");
ZEL_DATA_TYPE_TEXT(float, "float", "float");
ZEL_DATA_TYPE_TEXT(double, "double", "double");
ZEL_DATA_TYPE_TEXT(long double, "long double", "long double");
ZEL_DATA_TYPE_TEXT(std::string, "string",
                   "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >");
ZEL_DATA_TYPE_TEXT(std::wstring, "wstring",
                   "class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class std::allocator<wchar_t> >");
ZEL_DATA_TYPE_TEXT(std::vector<uint8_t>, "binary",
                   "class std::vector<unsigned char,class std::allocator<unsigned char> >");
ZEL_DATA_TYPE_TEXT(Json::Value, "json", "class Json::Value");

// The name of a class template instance as messages write it: a space separates two closing
// angle brackets ("ConcreteData<class std::tuple<> >").
std::string class_text(const char* class_template, const char* native_name);

} // namespace zel::serialization
