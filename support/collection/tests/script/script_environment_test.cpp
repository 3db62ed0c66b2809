// script_environment_test.cpp: expansion of script texts: environment strings, shell folders,
// script variables and product placeholders, and the texts that cannot be expanded.
#include "support/collection/script/script_environment.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/product/folders/native_program_folder.h"
#include "framework/product/folders/product_folders.h"
#include "framework/product/folders/product_subkeys.h"
#include "framework/product/identity/product_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>
#include <set>

#include <shlobj.h>
#include <windows.h>

namespace {

using namespace zel::support_fwk;

// A failing HRESULT is negative. It is recorded as a failed expectation, and the helper still
// returns, so the caller's comparison runs as well.
std::wstring shell_folder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_GE(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path), 0);
    return path;
}

std::wstring environment_variable(const wchar_t* name) {
    // An environment value holds at most 32767 characters, so with the closing null this buffer
    // fits the longest one. A name that is not set leaves the buffer zeroed and gives an empty
    // text.
    wchar_t value[32768] = {};
    GetEnvironmentVariableW(name, value, 32768);
    return value;
}

// Answers every product placeholder with its own name, except those told to fail; notes what
// it was asked.
class fake_product final : public product_values_ifc {
public:
    // The answer is the enumerator's number in angle brackets, so the tests can tell which
    // placeholder was asked for: data_directory comes out as "<2>". The request is noted before
    // the failure check, so a placeholder that throws still appears in asked.
    std::wstring value(product_placeholder which) override {
        {
            const std::lock_guard guard(lock);
            asked.insert(which);
        }
        if (failing.count(which) != 0) {
            throw zel::exceptions::error(192, "no product folder");
        }
        return L"<" + std::to_wstring(static_cast<int>(which)) + L">";
    }

    std::mutex lock;
    std::set<product_placeholder> asked;
    // Read without the lock, so a test must fill it before it expands a text.
    std::set<product_placeholder> failing;
};

// Gives 0 when nothing is thrown and the error's code otherwise; errors without a system code
// carry -1. Exceptions of other types pass through and fail the test.
int32_t expansion_error_code(const Environment& environment, const wchar_t* text) {
    try {
        environment.expand(text);
    } catch (const zel::exceptions::error& error) {
        return error.code();
    }
    return 0;
}

TEST(script_expansion, texts_expand_in_order) {
    SetEnvironmentVariableW(L"CASELOOM_EXPAND_TEST", L"from environment");
    Environment environment;
    // The quote is dropped when the variable is inserted, not when it is set: "%A%\y" becomes
    // "qw\y" in the table below.
    environment.setVariable(L"%A%", L"q\"w");
    environment.setVariable(L"%Dir%", L"C:\\Dumps");
    environment.setVariable(L"%Refers%", L"%Dir%");
    auto product = std::make_shared<fake_product>();
    environment.setProductValues(product);
    struct row {
        const wchar_t* text;
        std::wstring expanded;
    };
    // The last row names the seven product placeholders in the order of their enumerators, hence
    // "<0>" to "<6>". Two rows use one placeholder twice, which shows that each occurrence is
    // replaced and not just the first.
    const row rows[] = {
        {L"plain text", L"plain text"},
        {L"", L""},
        {L"%CASELOOM_EXPAND_TEST%\\x", L"from environment\\x"},
        {L"%SystemRoot%\\System32\\ipconfig.exe", environment_variable(L"SystemRoot") + L"\\System32\\ipconfig.exe"},
        {L"%CSIDL_COMMON_APPDATA%\\Velmora", shell_folder(CSIDL_COMMON_APPDATA) + L"\\Velmora"},
        {L"%CSIDL_LOCAL_APPDATA%\\Temp\\%CSIDL_LOCAL_APPDATA%", shell_folder(CSIDL_LOCAL_APPDATA) + L"\\Temp\\" +
                                                                  shell_folder(CSIDL_LOCAL_APPDATA)},
        {L"%A%\\y", L"qw\\y"},
        {L"%Dir%\\*.dmp;%Dir%\\*.log", L"C:\\Dumps\\*.dmp;C:\\Dumps\\*.log"},
        {L"%ZelCompanyDataDirectory%|%ZelCompanyRegistrySubkey%|%ZelDataDirectory%|%ZelPersistentRegistrySubkey%|"
         L"%ZelProgramDirectoryRoot%|%ZelProgramDirectoryNative%|%ZelPersistentDataPath%",
         L"<0>|<1>|<2>|<3>|<4>|<5>|<6>"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(environment.expand(r.text), r.expanded) << r.text;
    }
    // A null text is taken as an empty one; it neither throws nor needs a check by the caller.
    EXPECT_EQ(environment.expand(nullptr), L"");
}

// A path's own wildcards are patterns; those a registry value brings in are marked.
TEST(script_expansion, paths_note_wildcards_that_values_bring_in) {
    Environment environment;
    environment.setVariable(L"%Plain%", L"C:\\Dumps");
    environment.setVariable(L"%Star%", L"C:\\*");
    environment.setVariable(L"%Mark%", L"C:\\Dumps\\a?.log");
    // No row refers to this variable, so its star must not set the flag: only values that really
    // enter the path count.
    environment.setVariable(L"%Unused%", L"*");
    auto product = std::make_shared<fake_product>();
    environment.setProductValues(product);
    struct row {
        const wchar_t* text;
        bool value_wildcards;
    };
    // "%Plain%\*\*.dmp" has stars, but the script wrote them, so the flag stays false.
    // "%Star%\export.dce" becomes "C:\*\export.dce" with a star from the variable, so it is true.
    // The question mark in %Mark% counts in the same way.
    const row rows[] = {
        {L"%Plain%\\*\\*.dmp", false},
        {L"C:\\Backups\\*\\export.dce", false},
        {L"%Star%\\export.dce", true},
        {L"%Mark%", true},
        {L"%Plain%\\%ZelDataDirectory%\\log\\*.log", false},
    };
    for (const row& r : rows) {
        const Environment::path_expansion expanded = environment.expandPath(r.text);
        // expandPath must give the same text as expand for a path it accepts; it adds the flag and
        // the refusal of paths that lead to no folder.
        EXPECT_EQ(expanded.text, environment.expand(r.text)) << r.text;
        EXPECT_EQ(expanded.value_wildcards, r.value_wildcards) << r.text;
    }
}

// A path that begins with a placeholder must come out as a full path: a first placeholder whose
// value is empty, relative or rooted without a drive would lead to the current drive's root or
// folder. Whatever the kind of placeholder; only paths, and only their first placeholder.
TEST(script_expansion, paths_whose_first_placeholder_names_no_folder_are_refused) {
    // Changes the environment of the whole test process, so the variable is removed again at the
    // end of the test.
    SetEnvironmentVariableW(L"CASELOOM_RELATIVE_FOLDER", L"relative\\folder");
    Environment environment;
    environment.setVariable(L"%Empty%", L"");
    // Two quotes are not an empty value as stored, but they are dropped on insertion, so this
    // variable must be refused like %Empty%.
    environment.setVariable(L"%Quotes%", L"\"\"");
    environment.setVariable(L"%Rooted%", L"\\Program Files\\Velmora");
    environment.setVariable(L"%Drive%", L"C:");
    environment.setVariable(L"%Folder%", L"C:\\Program Files\\Velmora");
    environment.setVariable(L"%Share%", L"\\\\server\\share");
    environment.setProductValues(std::make_shared<fake_product>()); // "<4>": a relative value
    // The joined text decides, not the value alone: %Drive% is "C:", so "%Drive%setup" gives the
    // drive-relative "C:setup" and is refused, while "%Drive%\setup" gives the full path
    // "C:\setup". An unknown name fails with -1 for its leftover percent sign. An empty
    // placeholder further along the path is accepted.
    const struct {
        const wchar_t* text;
        int32_t code;
    } rows[] = {
        {L"%Empty%\\setup\\*.def", ERROR_BAD_PATHNAME},
        {L"%Empty%", ERROR_BAD_PATHNAME},
        {L"%Quotes%\\conf\\*", ERROR_BAD_PATHNAME},
        {L"%Rooted%\\setup\\proxy.ini", ERROR_BAD_PATHNAME},
        {L"%Drive%setup", ERROR_BAD_PATHNAME},
        {L"%CASELOOM_RELATIVE_FOLDER%\\x", ERROR_BAD_PATHNAME},
        {L"%ZelProgramDirectoryRoot%\\Setup\\*.ini", ERROR_BAD_PATHNAME},
        {L"%NoSuchCaseloomVariable%\\x", -1},
        {L"%Folder%\\setup\\*.def", 0},
        {L"%Drive%\\setup", 0},
        {L"%Share%\\setup", 0},
        {L"%SystemRoot%\\Minidump\\*", 0},
        {L"%Folder%\\%Empty%\\x", 0},
        {L"C:\\Data\\%Empty%\\x", 0},
    };
    for (const auto& row : rows) {
        // A code of 0 in the table means that expandPath threw nothing.
        EXPECT_EQ(zel::test_support::error_code_of([&] { environment.expandPath(row.text); }), row.code)
            << testing::PrintToString(std::wstring(row.text));
    }
    // Command lines and registry paths are no folders to read: expand leaves them as they come.
    EXPECT_EQ(environment.expand(L"%Empty%\\setup\\*.def"), L"\\setup\\*.def");
    // The message names the placeholder at fault and quotes the path before expansion, so a reader
    // can find the item in the script.
    EXPECT_EQ(zel::test_support::what_of([&] { environment.expandPath(L"%Empty%\\setup\\*.def"); }),
              "%Empty% names no folder: '%Empty%\\setup\\*.def' is not read");
    SetEnvironmentVariableW(L"CASELOOM_RELATIVE_FOLDER", nullptr);
}

TEST(script_expansion, texts_with_a_percent_left_fail_without_a_system_code) {
    Environment environment;
    environment.setVariable(L"%Refers%", L"%SystemRoot%");
    // Each text keeps a percent sign of its own after expansion. "%csidl_common_appdata%" is among
    // them because shell folder names are matched by exact case, and "%Refers%\50%" fails for its
    // last character, not for the inserted "%SystemRoot%".
    for (const wchar_t* text : {L"100%", L"%NoSuchCaseloomVariable%\\x", L"%csidl_common_appdata%", L"%Refers%\\50%"}) {
        EXPECT_EQ(expansion_error_code(environment, text), -1) << text;
    }
}

// Only the script's own text holds placeholders: a '%' that a value brings in (a user's
// profile, a folder or a registry text) is part of a name and stays as it is, and whatever a
// value holds that looks like a placeholder is not replaced again.
TEST(script_expansion, a_percent_in_an_inserted_value_is_text) {
    SetEnvironmentVariableW(L"CASELOOM_PROFILE", L"D:\\Users\\Zo\u00eb 100%");
    SetEnvironmentVariableW(L"CASELOOM_ODD", L"a%CSIDL_LOCAL_APPDATA%b");
    Environment environment;
    // This value is expanded once here and inserted once more by expand below. The percent sign
    // from the profile name is inside it by then, so a check of the finished text would wrongly
    // reject "%Stored%\x".
    environment.setVariable(L"%Stored%", environment.expandSystemPlaceholders(L"%CASELOOM_PROFILE%\\Temp"));
    environment.setVariable(L"%Refers%", L"%SystemRoot%");
    // Ends in an open placeholder on purpose. In "%Half%%ZelDataDirectory%" the inserted text
    // "50%ZelDataDirectory" stands right before the next placeholder; replacing in the finished
    // text, one name after another, could join the two wrongly. The right result is
    // "50%ZelDataDirectory<2>".
    environment.setVariable(L"%Half%", L"50%ZelDataDirectory");
    auto product = std::make_shared<fake_product>();
    environment.setProductValues(product);
    const struct {
        const wchar_t* text;
        std::wstring expanded;
    } rows[] = {
        {L"%CASELOOM_PROFILE%\\Temp\\Sheltra Installer\\*", L"D:\\Users\\Zo\u00eb 100%\\Temp\\Sheltra Installer\\*"},
        {L"%Stored%\\x", L"D:\\Users\\Zo\u00eb 100%\\Temp\\x"},
        {L"%CASELOOM_ODD%", L"a%CSIDL_LOCAL_APPDATA%b"},
        {L"%Refers%", L"%SystemRoot%"},
        {L"%Half%%ZelDataDirectory%", L"50%ZelDataDirectory<2>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(environment.expand(row.text), row.expanded) << testing::PrintToString(std::wstring(row.text));
    }
    SetEnvironmentVariableW(L"CASELOOM_PROFILE", nullptr);
    SetEnvironmentVariableW(L"CASELOOM_ODD", nullptr);
}

TEST(script_expansion, long_environment_expansions_are_not_cut) {
    // Far longer than MAX_PATH, so an expansion into a fixed path buffer would cut it or fail.
    const std::wstring long_value(5000, L'x');
    SetEnvironmentVariableW(L"CASELOOM_LONG_VALUE", long_value.c_str());
    Environment environment;
    EXPECT_EQ(environment.expand(L"%CASELOOM_LONG_VALUE%\\end"), long_value + L"\\end");
    // One character, twice 5000 and one more make 10002; the closing null that the Windows call
    // counts must not be part of the size.
    EXPECT_EQ(expandEnvironmentStrings(L"a%CASELOOM_LONG_VALUE%%CASELOOM_LONG_VALUE%b").size(), 10002u);
}

TEST(script_expansion, a_missing_product_folder_fails_only_the_texts_that_use_it) {
    Environment environment;
    auto product = std::make_shared<fake_product>();
    product->failing = {product_placeholder::data_directory};
    environment.setProductValues(product);
    EXPECT_EQ(environment.expand(L"%SystemRoot%\\Minidump"), environment_variable(L"SystemRoot") + L"\\Minidump");
    // The product is asked only when a text names one of its placeholders, so a product folder
    // that cannot be found does no harm to other texts.
    EXPECT_TRUE(product->asked.empty());
    EXPECT_EQ(environment.expand(L"%ZelProgramDirectoryRoot%\\setup"), L"<4>\\setup");
    // The product's own code reaches the caller unchanged; it is not turned into the -1 of a text
    // that cannot be expanded.
    EXPECT_EQ(expansion_error_code(environment, L"%ZelDataDirectory%\\log"), 192);
    EXPECT_EQ(product->asked,
              (std::set<product_placeholder>{product_placeholder::program_directory_root, product_placeholder::data_directory}));
}

// The product placeholders of the installed product give what the product code says, its
// errors included (this test program may or may not carry a product identity).
TEST(script_expansion, product_placeholders_follow_the_product_code) {
    // Holds either a text or an error code. The defaulted comparison covers both members, so two
    // attempts are equal when they give the same text or fail with the same code.
    struct outcome {
        std::wstring text;
        int32_t code = 0;
        bool operator==(const outcome&) const = default;
    };
    const auto attempt = [](const std::function<std::wstring()>& produce) {
        try {
            return outcome{produce(), 0};
        } catch (const zel::exceptions::detail::base& error) {
            return outcome{L"", error.code()};
        }
    };
    // Each placeholder is paired with the call that must give the same answer. The persistent
    // subkey has no such call here and is chosen by brand: 2 gives OstrelPersistentStorage, any
    // other number VelmoraPersistentStorage.
    const std::pair<const wchar_t*, std::function<std::wstring()>> rows[] = {
        {L"%ZelCompanyDataDirectory%", [] { return zel::rigwell::GetCompanyDataDirectory(); }},
        {L"%ZelCompanyRegistrySubkey%", [] { return zel::rigwell::GetCompanyRegistrySubkey(); }},
        {L"%ZelDataDirectory%", [] { return zel::rigwell::GetDataDirectory(); }},
        {L"%ZelPersistentRegistrySubkey%",
         [] {
             return std::wstring(zel::product::get_product_info().brand == 2 ? L"OstrelPersistentStorage"
                                                                             : L"VelmoraPersistentStorage");
         }},
        {L"%ZelProgramDirectoryRoot%", [] { return zel::rigwell::GetProgramDirectory(); }},
        {L"%ZelProgramDirectoryNative%", [] { return zel::rigwell::GetProgramDirectoryNative(); }},
    };
    // No product values are set, so the environment answers from its own default source instead of
    // a fake.
    Environment environment;
    for (const auto& [placeholder, read] : rows) {
        const std::wstring text = std::wstring(placeholder) + L"\\x";
        EXPECT_EQ(attempt([&] { return environment.expand(text.c_str()); }), attempt([&] { return read() + L"\\x"; }))
            << testing::PrintToString(text);
    }
}

TEST(script_expansion, system_placeholders_of_stored_values) {
    Environment environment;
    // Unlike expand, this call leaves an unknown name such as %Other% in the text and does not
    // throw.
    EXPECT_EQ(environment.expandSystemPlaceholders(L"%CSIDL_COMMON_APPDATA%\\Velmora\\%Other%"),
              shell_folder(CSIDL_COMMON_APPDATA) + L"\\Velmora\\%Other%");
}

TEST(script_expansion, the_process_environment_is_one_object) {
    // Variables stored by a processor are read back through this pointer elsewhere, which works
    // only if each call returns the same object.
    EXPECT_EQ(Environment::instance(), Environment::instance());
}

} // namespace
