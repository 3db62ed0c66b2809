// processor_variables_test.cpp: "variable" elements read from registry fixtures in the 64-bit
// and the 32-bit view, with defaults and script errors.
#include "support/collection/tests/script/processor_test_support.h"

#include "support/collection/script/script_environment.h"
#include "support/collection/script/xml_processor.h"

#include "framework/core/registry/registry.h"

#include <gtest/gtest.h>

#include <optional>

#include <shlobj.h>
#include <windows.h>

namespace {

using namespace zel::support_fwk;
using collection_test::error_log;

// One key per process, so test processes running side by side keep their fixtures apart.
const std::wstring fixture_path = L"SOFTWARE\\CaseloomVariablesTest" + std::to_wstring(GetCurrentProcessId());
// Borrows the buffer of fixture_path, so it must stay declared after that string: objects in one
// source file are initialised in order of declaration. Changing the string later could leave this
// pointer dangling.
const wchar_t* const fixture_key = fixture_path.c_str();

class processor_variables : public testing::Test {
protected:
    // Clears the key before the test too, because process ids are reused and a run that was cut
    // off may have left values under the same name.
    void SetUp() override { TearDown(); }
    void TearDown() override {
        // SOFTWARE has separate 64-bit and 32-bit views on 64-bit Windows, so deleting the key in
        // one view leaves the copy in the other.
        zel::registry::delete_key_tree(HKEY_LOCAL_MACHINE, fixture_key, KEY_WOW64_64KEY);
        zel::registry::delete_key_tree(HKEY_LOCAL_MACHINE, fixture_key, KEY_WOW64_32KEY);
    }

    // A failed write returns from this helper alone, as ASSERT_TRUE does in a void function; the
    // test body continues. Writing below HKEY_LOCAL_MACHINE normally needs an elevated process.
    static void set_value(const wchar_t* name, const wchar_t* value, REGSAM view) {
        ASSERT_TRUE(zel::registry::set_string_value(HKEY_LOCAL_MACHINE, fixture_key, name, value, view));
    }

    // Reads one variable element into a fresh name and returns what was stored.
    std::optional<std::wstring> read(const std::wstring& attributes) {
        // Environment::instance() keeps its variables between reads, so a reused name could show
        // the value of an earlier row. The static counter goes on across tests: %VariablesTest1%,
        // %VariablesTest2% and so on.
        const std::wstring name = L"%VariablesTest" + std::to_wstring(++counter_) + L"%";
        // The attributes enter the XML as written, without escaping, so a value passed here must
        // not hold a single quote, an ampersand or a less-than sign.
        const std::wstring text = L"<variable name='" + name + L"' " + attributes + L"/>";
        XmlResults results{};
        const XmlNode element = XmlNode::parseText(text.c_str(), L"variable", &results);
        EXPECT_FALSE(element.isEmpty());
        XmlProcessor processor(false, false, nullptr, {nullptr, errors.report()});
        processor.processVariable(element);
        return Environment::instance()->variable(name.c_str());
    }

    // The text ends in a space so that extra, such as default='fallback', can follow directly as
    // one more attribute.
    static std::wstring registry_attributes(const wchar_t* value_name, const wchar_t* extra = L"") {
        return std::wstring(L"source='registry' path='HKEY_LOCAL_MACHINE\\") + fixture_key + L"' value='" + value_name +
               L"' type='REG_SZ' " + extra;
    }

    error_log errors;

private:
    static inline int counter_ = 0;
};

TEST_F(processor_variables, registry_views_empty_values_and_defaults) {
    set_value(L"Only32", L"from 32", KEY_WOW64_32KEY);
    set_value(L"Both", L"from 64", KEY_WOW64_64KEY);
    set_value(L"Both", L"from 32", KEY_WOW64_32KEY);
    set_value(L"Empty64", L"", KEY_WOW64_64KEY);
    set_value(L"Empty64", L"from 32", KEY_WOW64_32KEY);
    set_value(L"EmptyBoth", L"", KEY_WOW64_64KEY);
    set_value(L"EmptyBoth", L"", KEY_WOW64_32KEY);
    set_value(L"Only64", L"from 64", KEY_WOW64_64KEY);
    set_value(L"Quoted", L"\"C:\\Program Files\\x\"", KEY_WOW64_64KEY);
    struct row {
        std::wstring attributes;
        std::optional<std::wstring> stored;
    };
    // The rows show the order of sources: the 64-bit view, then the 32-bit view, then the default.
    // An empty value counts as missing: Empty64 yields "from 32" and EmptyBoth falls through to
    // "fallback". An empty default stores nothing.
    const row rows[] = {
        {registry_attributes(L"Only32"), L"from 32"},
        {registry_attributes(L"Only64"), L"from 64"},
        {registry_attributes(L"Both"), L"from 64"},
        {registry_attributes(L"Empty64"), L"from 32"},
        {registry_attributes(L"EmptyBoth", L"default='fallback'"), L"fallback"},
        {registry_attributes(L"Missing", L"default='fallback'"), L"fallback"},
        {registry_attributes(L"Missing", L"default=''"), std::nullopt},
        {registry_attributes(L"Missing"), std::nullopt},
        {registry_attributes(L"Quoted"), L"\"C:\\Program Files\\x\""},
        {L"source='Registry' path='HKEY_LOCAL_MACHINE\\SOFTWARE' value='v' type='REG_SZ' default='d'", std::nullopt},
        {L"source='registry' path='HKEY_LOCAL_MACHINE\\SOFTWARE' value='v' type='reg_sz' default='d'", std::nullopt},
        {L"SOURCE='registry' PATH='HKEY_LOCAL_MACHINE\\SOFTWARE\\CaseloomNone' VALUE='v' TYPE='REG_SZ' DEFAULT='d'", L"d"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(read(r.attributes), r.stored) << testing::PrintToString(r.attributes);
    }
    // The two errors come from source='Registry' and type='reg_sz': these attribute values are
    // matched by exact case, and the default does not step in. The last row shows that attribute
    // names may be in upper case.
    EXPECT_EQ(errors.codes(), (std::vector<int32_t>{ERROR_CALL_NOT_IMPLEMENTED, ERROR_CALL_NOT_IMPLEMENTED}));
}

TEST_F(processor_variables, placeholders_in_stored_values_are_expanded_when_stored) {
    wchar_t common[MAX_PATH] = {};
    ASSERT_GE(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common), 0);
    wchar_t system_root[MAX_PATH] = {};
    GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH);
    set_value(L"WithVariable", L"%SystemRoot%\\Minidump", KEY_WOW64_64KEY);
    EXPECT_EQ(read(registry_attributes(L"Missing", L"default='%CSIDL_COMMON_APPDATA%\\Velmora'")),
              std::wstring(common) + L"\\Velmora");
    EXPECT_EQ(read(registry_attributes(L"WithVariable")), std::wstring(system_root) + L"\\Minidump");
    // The stored value then expands like any other.
    Environment::instance()->setVariable(L"%VariablesTestData%", *read(registry_attributes(L"Missing", L"default='%CSIDL_COMMON_APPDATA%\\Velmora'")));
    EXPECT_EQ(Environment::instance()->expand(L"%VariablesTestData%\\log"), std::wstring(common) + L"\\Velmora\\log");
}

TEST_F(processor_variables, a_value_that_cannot_be_read_leaves_an_earlier_value) {
    const std::wstring name = L"%VariablesTestKept%";
    // The element below names this same variable but has no default, and its key does not exist.
    // processVariable then has nothing to store and must neither clear the variable nor report an
    // error.
    Environment::instance()->setVariable(name.c_str(), L"earlier");
    XmlResults results{};
    const XmlNode element = XmlNode::parseText(
        L"<variable name='%VariablesTestKept%' source='registry' path='HKEY_LOCAL_MACHINE\\SOFTWARE\\CaseloomNone' "
        L"value='v' type='REG_SZ'/>",
        L"variable", &results);
    XmlProcessor processor(false, false, nullptr, {nullptr, errors.report()});
    processor.processVariable(element);
    EXPECT_EQ(Environment::instance()->variable(name.c_str()), std::optional<std::wstring>(L"earlier"));
    EXPECT_TRUE(errors.errors().empty());
}

TEST_F(processor_variables, bad_paths_are_reported_and_store_nothing) {
    EXPECT_EQ(read(L"source='registry' path='HKEY_LOCAL_MACHINE' value='v' type='REG_SZ' default='d'"), std::nullopt);
    EXPECT_EQ(read(L"source='registry' path='hkey_local_machine\\SOFTWARE' value='v' type='REG_SZ' default='d'"),
              std::nullopt);
    EXPECT_EQ(read(L"source='registry' value='v' type='REG_SZ' default='d'"), std::nullopt);
    EXPECT_EQ(read(L"path='HKEY_LOCAL_MACHINE\\SOFTWARE' value='v' type='REG_SZ' default='d'"), std::nullopt);
    // The codes follow the order of the reads: a path without a backslash is a bad format, a root
    // in lower case is invalid data, and a missing path or a missing source is not supported. In
    // none of the four does default='d' get stored.
    EXPECT_EQ(errors.codes(), (std::vector<int32_t>{ERROR_BAD_FORMAT, ERROR_INVALID_DATA, ERROR_CALL_NOT_IMPLEMENTED,
                                                     ERROR_CALL_NOT_IMPLEMENTED}));
}

} // namespace
