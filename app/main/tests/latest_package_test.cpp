// The latest package as "Support.ini" keeps it for the form: its path as every reader takes it,
// and whether it was sent, also after a run that knows nothing of the second key.
#include "app/main/latest_package.h"
#include "app/main/support_ini.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <windows.h>

namespace {

// Puts the keys back as they were.
class kept_key {
public:
    explicit kept_key(const wchar_t* key) : key_(key), value_(zel::app::read_support_string(key)) {}
    ~kept_key() {
        if (value_.empty()) {
            WritePrivateProfileStringW(L"Common", key_, nullptr, zel::app::support_ini_path().c_str());
        } else {
            zel::app::write_support_string(key_, value_);
        }
    }
    kept_key(const kept_key&) = delete;
    kept_key& operator=(const kept_key&) = delete;

private:
    const wchar_t* key_;
    std::wstring value_;
};

TEST(LatestPackage, SaysWhetherTheLatestPackageWasSent) {
    const kept_key latest(L"LatestPackage");
    const kept_key unsent(L"UnsentPackage");
    const std::wstring folder = L"C:\\users\\me\\AppData\\Local\\VelmoraSupport\\";
    const struct {
        const char* label;
        std::function<void()> record;
        std::wstring path;
        bool sent;
    } rows[] = {
        {"kept without being sent", [&] { zel::app::record_latest_package(folder + L"a.zip", false); },
         folder + L"a.zip", false},
        {"a later one sent", [&] { zel::app::record_latest_package(folder + L"b.zip", true); }, folder + L"b.zip",
         true},
        {"again one not sent", [&] { zel::app::record_latest_package(folder + L"c.zip", false); }, folder + L"c.zip",
         false},
        // A version of the tool that writes only the path: its package is no longer the one not sent.
        {"a later one of an older version",
         [&] { zel::app::write_support_string(L"LatestPackage", folder + L"d.zip"); }, folder + L"d.zip", true},
        {"none", [] { zel::app::write_support_string(L"LatestPackage", L""); }, L"", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        row.record();
        const zel::app::latest_package read = zel::app::read_latest_package();
        EXPECT_EQ(read.path, row.path);
        EXPECT_EQ(read.sent, row.sent);
        EXPECT_EQ(zel::app::read_support_string(L"LatestPackage"), row.path);
    }
}

} // namespace
