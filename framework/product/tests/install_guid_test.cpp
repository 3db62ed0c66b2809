// The installation GUID in nimbrel.ini: read, made once per product id, stored with three
// attempts, and the log records of each step.
#include "framework/product/nimbrel/install_guid.h"
#include "framework/product/nimbrel/nimbrel_files.h"
#include "framework/product/tests/product_fixtures.h"
#include "framework/product/tests/tag_records.h"

#include "framework/core/files/foreign_file.h"
#include "framework/core/files/directories.h"
#include "framework/core/files/file_content.h"
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/core/log/log_client.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/profile_entries.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using zel::log::recent_record_row;

// The records of the Nimbrel tag that the default logger keeps from now on.
class nimbrel_records : public zel::test_support::tag_records {
public:
    nimbrel_records() : tag_records(L"nimbrel_frw") {}
};

// A product id of the tests with its data folder; all removed afterwards.
class test_product {
public:
    test_product()
        : id(zel::test_support::unique_test_name(L"caseloom-test")),
          ini(zel::nimbrel::get_product_nimbrel_ini_path(id)) {
        folder = ini.substr(0, ini.rfind(L'\\'));
        // The company's folders may not exist yet in a new prefix.
        EXPECT_TRUE(zel::files::create_directories(folder)) << GetLastError();
    }
    ~test_product() {
        DeleteFileW(ini.c_str());
        RemoveDirectoryW(ini.c_str());
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring stored() const { return zel::ini::read_string(ini, id, L"install_guid", L"<none>"); }

    const std::wstring id;
    const std::wstring ini;
    std::wstring folder;
};

bool is_guid_text(const std::wstring& text) {
    static const std::wregex form(L"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, form);
}

TEST(install_guid, missing_guid_is_made_and_stored_once) {
    const test_product product;
    const nimbrel_records records;
    const std::wstring guid = zel::nimbrel::get_install_GUID(product.id);
    EXPECT_TRUE(is_guid_text(guid)) << guid.c_str();
    EXPECT_EQ(product.stored(), guid);
    EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), guid);
    const std::vector<std::wstring> lines = records.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(L"warning get_install_GUID - there isn't install_guid in INI(", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(L"). Generated a new one '" + guid + L"'"), std::wstring::npos) << lines[0];
    EXPECT_EQ(lines[1], L"debug ini_SetString '" + product.ini + L"', '" + product.id + L"', 'install_guid, '" + guid +
                            L"', returned '1-0'");
}

TEST(install_guid, stored_guid_is_returned_as_it_is) {
    const test_product product;
    ASSERT_TRUE(zel::ini::write_string(product.ini, product.id, L"install_guid", L"not-even-a-guid"));
    const nimbrel_records records;
    EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), L"not-even-a-guid");
    EXPECT_TRUE(records.lines().empty());
}

std::wstring profile_text(const std::wstring& path, const std::wstring& section, const wchar_t* key) {
    wchar_t value[128] = {};
    GetPrivateProfileStringW(section.c_str(), key, L"<missing>", value, 128, path.c_str());
    return value;
}

// Another program's nimbrel.ini, as the system's profile functions read it: with lines that end
// with CR alone it takes the GUID and keeps every key and section; with a line the framework's
// tree has no place for (a key before the first section, a flag without '=') it is left as it
// is (13), and the process keeps one GUID all the same.
TEST(install_guid, other_programs_nimbrel_ini_keeps_every_key) {
    // The records' log file is open before the first write, so every record comes in its turn.
    const nimbrel_records opened;
    const test_product product;
    const std::string id(product.id.begin(), product.id.end());
    ASSERT_TRUE(zel::test_support::write_file(
        product.ini, "[" + id + "]\rproduct-dir=Velmora\rcookie=c1\rpsh=p1\r[" + id + ".product]\rEdition=3\r"));
    const std::wstring guid = zel::nimbrel::get_install_GUID(product.id);
    EXPECT_TRUE(is_guid_text(guid)) << guid.c_str();
    EXPECT_EQ(profile_text(product.ini, product.id, L"install_guid"), guid);
    EXPECT_EQ(profile_text(product.ini, product.id, L"product-dir"), L"Velmora");
    EXPECT_EQ(profile_text(product.ini, product.id, L"cookie"), L"c1");
    EXPECT_EQ(profile_text(product.ini, product.id, L"psh"), L"p1");
    EXPECT_EQ(profile_text(product.ini, product.id + L".product", L"Edition"), L"3");
    EXPECT_EQ(zel::nimbrel::get_product_edition(product.id), 3);

    const test_product other;
    const std::string other_id(other.id.begin(), other.id.end());
    const std::string with_a_flag = "installed-by=setup\r\n[" + other_id + "]\r\nproduct-dir=Velmora\r\nbeta\r\n";
    ASSERT_TRUE(zel::test_support::write_file(other.ini, with_a_flag));
    const nimbrel_records records;
    const std::wstring made = zel::nimbrel::get_install_GUID(other.id);
    EXPECT_TRUE(is_guid_text(made)) << made.c_str();
    EXPECT_EQ(zel::test_support::read_shared(other.ini), with_a_flag);
    const std::vector<std::wstring> lines = records.lines();
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[1], L"warning ini_SetString '" + other.ini + L"', '" + other.id + L"', 'install_guid, '" + made +
                            L"', returned '0-13'");
    EXPECT_EQ(zel::nimbrel::get_install_GUID(other.id), made);
    EXPECT_EQ(zel::test_support::read_shared(other.ini), with_a_flag);
}

// Opens the file as another program may: reading, and letting others only read (or, with
// no sharing at all, nothing).
zel::win::unique_handle hold_file(const std::wstring& path, DWORD sharing) {
    zel::win::unique_handle held(
        CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(held) << GetLastError();
    return held;
}

TEST(install_guid, unwritable_ini_keeps_one_guid_for_the_process) {
    const test_product product;
    // nimbrel.ini without the GUID, held by a reader that lets others read but not write.
    ASSERT_TRUE(zel::ini::write_string(product.ini, product.id, L"product-dir", L"x"));
    zel::win::unique_handle reader = hold_file(product.ini, FILE_SHARE_READ);
    const nimbrel_records records;
    const std::wstring guid = zel::nimbrel::get_install_GUID(product.id);
    EXPECT_TRUE(is_guid_text(guid)) << guid.c_str();

    const std::vector<recent_record_row> rows = records.rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0][1], L"warning");
    EXPECT_NE(rows[0][5].find(L"Generated a new one '" + guid + L"'"), std::wstring::npos);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_EQ(rows[attempt][1], L"warning");
        EXPECT_EQ(rows[attempt][5].rfind(L"ini_SetString '" + product.ini + L"', '" + product.id +
                                             L"', 'install_guid, '" + guid + L"', returned '0-",
                                         0),
                  0u)
            << rows[attempt][5].c_str();
    }
    // Three attempts 50 ms apart: the records' times (hh:mm:ss.mmm) show the pauses.
    const auto millisecond_of_day = [](const recent_record_row& row) {
        const std::wstring& time = row[0];
        return ((std::stoi(time.substr(11, 2)) * 60 + std::stoi(time.substr(14, 2))) * 60 +
                std::stoi(time.substr(17, 2))) *
                   1000 +
               std::stoi(time.substr(20, 3));
    };
    EXPECT_GE(millisecond_of_day(rows[2]) - millisecond_of_day(rows[1]), 40);
    EXPECT_GE(millisecond_of_day(rows[3]) - millisecond_of_day(rows[2]), 40);
    EXPECT_EQ(rows[4][1] + L" " + rows[4][5], L"error ini_SetString FAILED!");
    EXPECT_EQ(rows[5][1] + L" " + rows[5][5], L"error get_install_GUID - set install_guid FAILED!");

    // Every caller of this process gets the same GUID, and it is stored once the file can be.
    EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), guid);
    reader.reset();
    EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), guid);
    EXPECT_EQ(product.stored(), guid);
    std::size_t made = 0;
    for (const std::wstring& line : records.lines()) {
        made += line.find(L"Generated a new one") != std::wstring::npos ? 1 : 0;
    }
    EXPECT_EQ(made, 1u);
}

TEST(install_guid, ini_locked_past_the_retries_keeps_its_guid) {
    const test_product product;
    const std::wstring stored = L"0f1e2d3c-4b5a-4978-8a9b-0c1d2e3f4a5b";
    ASSERT_TRUE(zel::ini::write_string(product.ini, product.id, L"install_guid", stored));
    const zel::ini::scoped_retry_policy quick({3, 10});
    {
        const zel::win::unique_handle locked = hold_file(product.ini, 0);
        const nimbrel_records records;
        try {
            const std::wstring guid = zel::nimbrel::get_install_GUID(product.id);
            ADD_FAILURE() << "no error, a GUID instead: " << testing::PrintToString(guid);
        } catch (const zel::exceptions::error& e) {
            EXPECT_EQ(e.code(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_TRUE(records.lines().empty()) << "nothing made, nothing written";
    }
    EXPECT_EQ(product.stored(), stored);
    EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), stored);
}

TEST(install_guid, set_string_attempts_and_pauses) {
    const test_product product;
    ASSERT_TRUE(CreateDirectoryW(product.ini.c_str(), nullptr));
    std::vector<unsigned> pauses;
    const auto record_pause = [&](unsigned milliseconds) { pauses.push_back(milliseconds); };
    EXPECT_FALSE(zel::nimbrel::detail::ini_set_string(product.ini, L"s", L"k", L"v", record_pause));
    EXPECT_EQ(pauses, (std::vector<unsigned>{50, 50, 50}));
    ASSERT_TRUE(RemoveDirectoryW(product.ini.c_str()));
    pauses.clear();
    EXPECT_TRUE(zel::nimbrel::detail::ini_set_string(product.ini, L"s", L"k", L"v", record_pause));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(zel::ini::read_string(product.ini, L"s", L"k", L""), L"v");
}

// Replaces every "{id}" of the text with the product id.
std::string with_id(std::string text, const std::wstring& product_id) {
    const std::string id(product_id.begin(), product_id.end());
    for (std::size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + id.size())) {
        text.replace(at, 4, id);
    }
    return text;
}

// nimbrel.ini as other programs write it: the GUID, the folder and the edition are what the
// profile functions read, and the file is left as it is (no GUID of the tool's own).
TEST(install_guid, nimbrel_ini_shapes_read_as_the_profile_functions_read_them) {
    const char* const guid = "0f0e0d0c-0b0a-4908-8706-050403020100";
    const struct {
        const char* name;
        const char* file;
    } rows[] = {
        {"blanks around '='", "[{id}]\r\ninstall_guid = 0f0e0d0c-0b0a-4908-8706-050403020100\r\n"
                              "product-dir = Velmora\r\n[{id}.product]\r\nEdition = 3\r\n"},
        {"indented lines", "  [{id}]\r\n  install_guid=0f0e0d0c-0b0a-4908-8706-050403020100\r\n\tproduct-dir=Velmora\r\n"
                           " [{id}.product]\r\n  Edition=3\r\n"},
        {"headers with a blank after them", "[{id}] \r\ninstall_guid=0f0e0d0c-0b0a-4908-8706-050403020100\r\n"
                                            "product-dir=Velmora\r\n[{id}.product]\t\r\nEdition=3\r\n"},
        {"blanks inside the headers", "[ {id} ]\r\ninstall_guid=0f0e0d0c-0b0a-4908-8706-050403020100\r\n"
                                      "product-dir=Velmora\r\n[ {id}.product ]\r\nEdition=3\r\n"},
        {"quoted values", "[{id}]\r\ninstall_guid=\"0f0e0d0c-0b0a-4908-8706-050403020100\"\r\n"
                          "product-dir='Velmora'\r\n[{id}.product]\r\nEdition=\"3\"\r\n"},
        {"blanks after the values, CR only", "[{id}]\rinstall_guid=0f0e0d0c-0b0a-4908-8706-050403020100 \r"
                                             "product-dir=Velmora\t\r[{id}.product]\rEdition=3 \r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test_product product;
        const std::string bytes = with_id(row.file, product.id);
        ASSERT_TRUE(zel::test_support::write_file(product.ini, bytes));
        const std::wstring profile_guid = zel::test_support::profile_value(product.ini, product.id, L"install_guid");
        ASSERT_EQ(profile_guid, std::wstring(guid, guid + 36));
        const nimbrel_records records;
        EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), profile_guid);
        EXPECT_EQ(zel::nimbrel::get_product_dir(product.id),
                  zel::test_support::profile_value(product.ini, product.id, L"product-dir"));
        EXPECT_EQ(zel::nimbrel::get_product_edition(product.id),
                  static_cast<int32_t>(GetPrivateProfileIntW((product.id + L".product").c_str(), L"Edition", 0,
                                                             product.ini.c_str())));
        EXPECT_EQ(zel::nimbrel::get_product_edition(product.id), 3);
        EXPECT_TRUE(records.lines().empty()) << testing::PrintToString(records.lines());
        EXPECT_EQ(zel::test_support::read_shared(product.ini), bytes);
    }
}

// A nimbrel.ini that is a link to a user's file, or a hard link (the user's file under a second
// name), is never written: the user's file stays as it was, and the process keeps the GUID it
// made. A nimbrel.ini of its own, once its second name is gone, takes the GUID.
TEST(install_guid, nimbrel_ini_as_a_link_is_never_written) {
    ASSERT_TRUE(zel::test_support::under_wine()) << "the links are made with Linux calls";
    using zel::test_support::unix_link;
    const std::string users_file = "[notes]\r\nmine=1\r\n";
    for (const auto kind : {unix_link::kind::hard, unix_link::kind::symbolic}) {
        SCOPED_TRACE(kind == unix_link::kind::hard ? "a hard link" : "a symbolic link");
        const test_product product;
        const zel::test_support::temp_test_file user(product.id + L"_users.ini");
        ASSERT_TRUE(user.write(users_file));
        std::wstring guid;
        {
            const unix_link link(product.ini, user.path(), kind);
            ASSERT_TRUE(link.made()) << link.error();
            const nimbrel_records records;
            guid = zel::nimbrel::get_install_GUID(product.id);
            EXPECT_TRUE(is_guid_text(guid)) << guid.c_str();
            EXPECT_EQ(zel::nimbrel::get_install_GUID(product.id), guid);
            const std::vector<std::wstring> lines = records.lines();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[1], L"warning ini_SetString '" + product.ini + L"', '" + product.id +
                                    L"', 'install_guid, '" + guid + L"', returned '0-" +
                                    std::to_wstring(kind == unix_link::kind::hard ? ERROR_TOO_MANY_LINKS
                                                                                  : zel::files::refused_as_link) +
                                    L"'");
        }
        EXPECT_EQ(user.read(), users_file);
        EXPECT_FALSE(zel::test_support::file_exists(product.ini));
    }

    const test_product product;
    ASSERT_TRUE(zel::test_support::write_file(product.ini, users_file));
    {
        const unix_link second(product.ini + L".second", product.ini, unix_link::kind::hard);
        ASSERT_TRUE(second.made()) << second.error();
    }
    const std::wstring guid = zel::nimbrel::get_install_GUID(product.id);
    EXPECT_EQ(zel::test_support::profile_value(product.ini, product.id, L"install_guid"), guid);
    EXPECT_EQ(zel::test_support::profile_value(product.ini, L"notes", L"mine"), L"1");
}

} // namespace
