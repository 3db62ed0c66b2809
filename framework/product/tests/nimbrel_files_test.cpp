// The Nimbrel framework's folders, product-info.xml versions and the nimbrel.ini facts, with
// fixture files under product ids no product uses.
#include "framework/product/nimbrel/nimbrel_files.h"
#include "framework/product/tests/product_fixtures.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/file_content.h"

#include <gtest/gtest.h>

#include <string>

#include <shlobj.h>
#include <windows.h>

namespace {

// The buffer starts zeroed and the call's result is ignored, so a variable that is not set comes
// back as an empty string.
std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    GetEnvironmentVariableW(name, value, MAX_PATH);
    return value;
}

// As with the environment helper, a failed call leaves the zeroed buffer as it is and the result
// is an empty string. The comparisons below then fail, as they expect a real folder in front.
std::wstring common_app_data() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder);
    return folder;
}

// One file in a folder of its own, both removed afterwards.
class fixture_file {
public:
    // The tests pass paths whose last folder carries a fresh unique id and create no folder
    // themselves, so they rely on this write to make the missing ones.
    fixture_file(std::wstring path, const std::string& content) : path_(std::move(path)) {
        zel::files::set_file_content(path_, content.data(), content.size());
    }
    ~fixture_file() {
        // The file goes first because RemoveDirectoryW removes only an empty folder.
        DeleteFileW(path_.c_str());
        // Cutting at the last backslash gives the file's own folder, the one named after the test
        // id. The folders above it stay, since real products may share them.
        RemoveDirectoryW(path_.substr(0, path_.rfind(L'\\')).c_str());
    }
    // A copy would delete the same file and folder a second time, and the first one destroyed
    // would take the file away from the other.
    fixture_file(const fixture_file&) = delete;
    fixture_file& operator=(const fixture_file&) = delete;

private:
    std::wstring path_;
};

TEST(nimbrel_files, folders_of_the_running_brand) {
    // The native Common Files folder: a 32-bit program under WOW64 still looks in the x64 one.
    EXPECT_EQ(zel::nimbrel::get_nimbrel_common_files_dir(), environment(L"CommonProgramW6432") + L"\\Velmora Software\\Nimbrel");
    // This check does not depend on the environment variable: it fails for the 32-bit Common Files
    // folder even if the variable itself named that one.
    EXPECT_EQ(zel::nimbrel::get_nimbrel_common_files_dir().find(L"(x86)"), std::wstring::npos);
    EXPECT_EQ(zel::nimbrel::get_product_nimbrel_common_files_dir(L"ostrel-av"),
              zel::nimbrel::get_nimbrel_common_files_dir() + L"\\ostrel-av");
    EXPECT_EQ(zel::nimbrel::get_nimbrel_data_dir(), common_app_data() + L"\\Velmora Software\\Nimbrel");
    EXPECT_EQ(zel::nimbrel::get_product_nimbrel_ini_path(L"ostrel-av"),
              common_app_data() + L"\\Velmora Software\\Nimbrel\\ostrel-av\\nimbrel.ini");
    // Written as try and catch because EXPECT_THROW would check only the type, while the code and
    // the message are part of what is tested here.
    try {
        zel::nimbrel::get_product_nimbrel_common_files_dir(L"");
        ADD_FAILURE() << "no error for an empty id";
    } catch (const zel::exceptions::error& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_STREQ(e.what(), "Empty product id for get_product_nimbrel_common_files_dir.");
    }
}

TEST(nimbrel_files, product_info_versions) {
    struct row {
        const char* name;
        const char* content;  // null: no file
        zel::nimbrel::framework_version expected;
    };
    const row rows[] = {
        {"four parts", "<product-info><version>23.10.6086.12</version></product-info>", {23, 10, 6086, 12}},
        {"two parts", "<product-info><version>21.4</version></product-info>", {21, 4, 0, 0}},
        {"five parts", "<product-info><version>1.2.3.4.5</version></product-info>", {1, 2, 3, 4}},
        {"with a declaration and other elements",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<product-info><name>x</name><version>5.6.7.8</version></product-info>",
         {5, 6, 7, 8}},
        {"no version element", "<product-info><name>x</name></product-info>", {}},
        {"another root", "<other><version>1.2.3.4</version></other>", {}},
        {"malformed", "<product-info><version>1.2.3.4</version>", {}},
        {"not a number", "<product-info><version>beta</version></product-info>", {}},
        {"no file", nullptr, {}},
    };
    for (const row& r : rows) {
        // A new id for each row gives it a folder of its own, so no row can read the file of
        // another. The "no file" row depends on this.
        const std::wstring id = zel::test_support::unique_test_name(L"caseloom-test");
        const std::wstring path = zel::nimbrel::get_product_nimbrel_common_files_dir(id) + L"\\product-info.xml";
        // Declared outside the if so that the file lives until the end of the loop body, after the
        // version has been read. It stays null for the row without content.
        std::unique_ptr<fixture_file> file;
        if (r.content) {
            file = std::make_unique<fixture_file>(path, r.content);
        }
        const zel::nimbrel::framework_version v = zel::nimbrel::get_product_info_version(id);
        // The parts are compared one by one, so a failure shows which part of which row is wrong.
        EXPECT_EQ(v.major, r.expected.major) << r.name;
        EXPECT_EQ(v.minor, r.expected.minor) << r.name;
        EXPECT_EQ(v.build, r.expected.build) << r.name;
        EXPECT_EQ(v.revision, r.expected.revision) << r.name;
    }
}

TEST(nimbrel_files, utf16_product_info) {
    const std::wstring id = zel::test_support::unique_test_name(L"caseloom-test");
    const std::wstring text = L"<product-info><version>7.8.9.10</version></product-info>";
    // FF FE is the byte order mark of little-endian UTF-16. The text must follow it directly, as
    // it is what tells the encoding: the document has no XML declaration.
    std::string bytes = "\xFF\xFE";
    // Copies the wide text as raw bytes, two for each character on Windows and without the
    // terminating null. The 56 characters become 112 bytes, 114 with the mark.
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    const fixture_file file(zel::nimbrel::get_product_nimbrel_common_files_dir(id) + L"\\product-info.xml", bytes);
    const zel::nimbrel::framework_version v = zel::nimbrel::get_product_info_version(id);
    // The first and the last part are enough to show that the whole version text was decoded.
    EXPECT_EQ(v.major, 7);
    EXPECT_EQ(v.revision, 10);
}

TEST(nimbrel_files, ini_facts) {
    // ProgramW6432 names the native Program Files folder even in a 32-bit process, where
    // ProgramFiles would name the x86 one.
    const std::wstring program_files = environment(L"ProgramW6432");
    struct row {
        const char* name;
        const char* section;  // keys of the product id's section
        std::wstring product_dir;
        std::wstring install_dir;
        int32_t edition;  // of the section <id>.product
    };
    // Without company-install-path the install folder is the native Program Files, the company
    // folder and product-dir. With it, the given path replaces the first two: D:\Apps\Velmora and
    // Shield give D:\Apps\Velmora\Shield. An empty product-dir leaves the install folder empty
    // even when a company path is there, so the company's own folder is never taken for the
    // product's.
    const row rows[] = {
        {"product-dir alone", "product-dir=Shield\r\n", L"Shield", program_files + L"\\Velmora Software\\Shield", 3},
        {"with company-install-path", "product-dir=Shield\r\ncompany-install-path=D:\\Apps\\Velmora\r\n", L"Shield",
         L"D:\\Apps\\Velmora\\Shield", 12},
        {"empty product-dir", "product-dir=\r\ncompany-install-path=D:\\Apps\r\n", L"", L"", 1},
        {"no keys", "other=1\r\n", L"", L"", 0},
    };
    for (const row& r : rows) {
        const std::wstring id = zel::test_support::unique_test_name(L"caseloom-test");
        // Narrowing character by character loses nothing here, as the id is made of an ASCII
        // prefix, digits and hyphens.
        const std::string narrow_id(id.begin(), id.end());
        // Each section text ends with a line break, because the header of the second section is
        // appended right behind it. The first row's file holds product-dir=Shield under the id and
        // Edition=3 under the id with .product added.
        const fixture_file ini(zel::nimbrel::get_product_nimbrel_ini_path(id),
                               "[" + narrow_id + "]\r\n" + r.section + "[" + narrow_id + ".product]\r\nEdition=" +
                                   std::to_string(r.edition) + "\r\n");
        EXPECT_EQ(zel::nimbrel::get_product_dir(id), r.product_dir) << r.name;
        EXPECT_EQ(zel::nimbrel::get_product_install_dir(id), r.install_dir) << r.name;
        EXPECT_EQ(zel::nimbrel::get_product_edition(id), r.edition) << r.name;
    }
    // No ini file exists for this id. The results are the same as for a file without the keys:
    // empty folders and edition 0, with no exception.
    const std::wstring missing = zel::test_support::unique_test_name(L"caseloom-test");
    EXPECT_EQ(zel::nimbrel::get_product_dir(missing), L"");
    EXPECT_EQ(zel::nimbrel::get_product_install_dir(missing), L"");
    EXPECT_EQ(zel::nimbrel::get_product_edition(missing), 0);
}

} // namespace
