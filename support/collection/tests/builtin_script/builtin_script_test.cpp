// builtin_script_test.cpp: what the built-in script holds, and a collection of "logs" and
// "minidumps" against a fake installed product whose archive names are known in advance.
#include "support/collection/builtin_script/builtin_script.h"

#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/shell_folders.h"
#include "framework/core/registry/registry.h"
#include "framework/core/tests/log_test_support.h"
#include "support/collection/script/script_attribute.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/script/xml_processor.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <shlobj.h>

namespace zel::support_fwk {
namespace {

// A missing attribute comes back as null from script_attribute; turning it into an empty string
// lets callers compare and append without a check, but makes a missing attribute and an empty one
// look the same.
std::wstring attribute(const XmlNode& element, const wchar_t* name) {
    const wchar_t* value = script_attribute(element, name);
    return value != nullptr ? value : L"";
}

// One line per item, in document order: depth, shortDesc and the action with its main attribute.
void describe_items(const XmlNode& parent, int depth, std::vector<std::wstring>& lines) {
    // Children that are not items, such as the variable elements a category may hold, are skipped
    // together with all below them, because the recursion is reached for items alone.
    for (int32_t i = 0; i < parent.childCount(); ++i) {
        const XmlNode child = parent.child(i);
        if (child.name() != L"item") {
            continue;
        }
        // The depth becomes leading blanks, one for each level: an item two levels down with
        // shortDesc "OSTREL" starts as "  OSTREL". top_level_count and the expected lists depend
        // on this indent.
        std::wstring line = std::wstring(depth, L' ') + attribute(child, L"shortDesc");
        const std::wstring action = attribute(child, L"action");
        if (action == L"copyFile") {
            line += L" | copy " + attribute(child, L"from");
        } else if (action == L"custom" || action == L"health") {
            line += L" | " + action + L" " + attribute(child, L"job");
        } else if (action == L"enumerate") {
            // The source attribute ("registry" or "files") is written before the path, so a
            // registry key and a folder to enumerate cannot be mistaken for each other. Other
            // attributes, such as mask, are left out, and the tests look for those in the raw XML.
            line += L" | " + attribute(child, L"source") + L" " + attribute(child, L"path");
        } else if (action == L"execute") {
            line += L" | execute " + attribute(child, L"commandLine") + L" > " + attribute(child, L"archiveFilePath");
        }
        // The item's line goes in before its children's, so a parent stands directly above its
        // subtree. An item with none of the actions above, such as a plain group, gives just its
        // indented shortDesc.
        lines.push_back(line);
        describe_items(child, depth + 1, lines);
    }
}

// The script is loaded anew on each call, and the temporary lives to the end of the full
// expression, so it outlasts the whole walk. The lines returned are copies and need nothing from
// the XML.
std::vector<std::wstring> items_of(const wchar_t* category) {
    std::vector<std::wstring> lines;
    describe_items(load_builtin_script().findItems(category), 0, lines);
    return lines;
}

// Checks a subsequence, not equality: lines may stand between the expected ones, so an item added
// to the script does not fail here. That is left to the counts in ShapeAndCounts. An empty
// expected list passes.
bool contains_in_order(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& expected) {
    auto at = lines.begin();
    for (const std::wstring& line : expected) {
        // The search goes on from the previous match instead of from the start, so a line that
        // exists only further up counts as out of order.
        at = std::find(at, lines.end(), line);
        if (at == lines.end()) {
            // Names the first line not found and stops, since the position is now the end and
            // every later search would fail too. The caller's EXPECT_TRUE alone would not say
            // which line it was.
            ADD_FAILURE() << "missing or out of order: " << testing::PrintToString(line);
            return false;
        }
    }
    return true;
}

// Tells top-level items by the missing indent of describe_items: "Network Status" counts, "
// Network status | custom networkStatus" does not. An empty line, from a top-level item with
// neither shortDesc nor a known action, is not counted either.
size_t top_level_count(const wchar_t* category) {
    const std::vector<std::wstring> lines = items_of(category);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) {
        return !line.empty() && line[0] != L' ';
    }));
}

TEST(BuiltinScriptTest, ShapeAndCounts) {
    const XmlNode script = load_builtin_script();
    const XmlNode variables = script_variables(script);
    // Fatal, unlike the checks below, because the count and the loop have nothing to look at when
    // the script has no variables element.
    ASSERT_FALSE(variables.isEmpty());
    EXPECT_EQ(variables.childCount(), 27);
    for (int32_t i = 0; i < variables.childCount(); ++i) {
        EXPECT_EQ(attribute(variables.child(i), L"source"), L"registry") << i;
        EXPECT_EQ(attribute(variables.child(i), L"type"), L"REG_SZ") << i;
        // Every variable needs a default that is not empty. As attribute gives an empty string for
        // a missing attribute, this line catches both a missing default and an empty one.
        EXPECT_FALSE(attribute(variables.child(i), L"default").empty()) << i;
    }
    // These counts cover all depths, the top-level ones only lines without indent. For logs, 127
    // less 123 leaves 4 nested items, the four .evtx files under "Event Log" that the logs test
    // below lists. Adding or removing an item in the script means changing the numbers here.
    EXPECT_EQ(items_of(L"info").size(), 98u);
    EXPECT_EQ(top_level_count(L"info"), 25u);
    EXPECT_EQ(items_of(L"logs").size(), 127u);
    EXPECT_EQ(top_level_count(L"logs"), 123u);
    EXPECT_EQ(items_of(L"minidumps").size(), 1u);
    // The leading blank ties the search to an attribute named exactly "os"; without it, any
    // attribute whose name ends in those letters would match as well.
    EXPECT_EQ(script.toString(-1).find(L" os="), std::wstring::npos);
    // Kept in a variable because begin and end must come from the same vector, and each call of
    // items_of returns a new one.
    const auto info = items_of(L"info");
    // The match is on the end of the line, so it finds items whose line stops after the shortDesc,
    // like the group "AV file scan". An item with an action has its path or job at the end
    // instead.
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const std::wstring& line) { return line.ends_with(L"file scan"); }),
              11);
}

TEST(BuiltinScriptTest, InfoHoldsTheProductAndSystemItems) {
    const std::wstring hklm = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring hkcu = L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring hku = L"HKEY_USERS\\.DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion";
    // Has no root key, unlike the three prefixes above, because the list joins it to
    // HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS\.DEFAULT in turn.
    const std::wstring nt = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    // Each line must match in full, with case and indent: "  SOFTWARE" stands below "
    // HKEY_LOCAL_MACHINE", and its keys carry three blanks. Names between percent signs are
    // compared as the script spells them, since nothing is expanded here.
    EXPECT_TRUE(contains_in_order(items_of(L"info"), {
        L"Network Status",
        L" Network status | custom networkStatus",
        L"System Info",
        L" System information | custom systemInfo",
        L" hosts | copy %SystemRoot%\\System32\\drivers\\etc\\hosts",
        L" CBS.log | copy %SystemRoot%\\Logs\\CBS\\CBS.log",
        L" FilterList.log | copy %SystemRoot%\\Logs\\CBS\\FilterList.log",
        L" Bootroll | execute %IDR_BIN_BOOTROLL% /quiet /save %OutputFilePath% > Quillmere\\Bootroll.exec",
        L"Velmora registry scan",
        L" HKEY_CLASSES_ROOT",
        L"  VelmoraPersistentStorage | registry HKEY_CLASSES_ROOT\\%ZelPersistentRegistrySubkey%",
        L" HKEY_CURRENT_USER",
        L"  Harlune Software | registry HKEY_CURRENT_USER\\SOFTWARE\\Harlune Software",
        L"  Velmora Software | registry HKEY_CURRENT_USER\\%ZelCompanyRegistrySubkey%",
        L"  OSTREL | registry HKEY_CURRENT_USER\\SOFTWARE\\OSTREL",
        L" HKEY_LOCAL_MACHINE",
        L"  SOFTWARE",
        L"   Harlune Software | registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Harlune Software",
        L"   Velmora Software | registry HKEY_LOCAL_MACHINE\\%ZelCompanyRegistrySubkey%",
        L"   OSTREL | registry HKEY_LOCAL_MACHINE\\SOFTWARE\\OSTREL",
        L"Velmora",
        L" Velmora information | custom velmoraInfo",
        L"Protection check",
        L" Protection status | custom protectionCheck",
        L"AV file scan",
        L" Program folder | files %ZelProgramDirectoryRoot%",
        L" Drivers | files %SystemRoot%\\System32\\drivers",
        L"Autoruns check",
        L" HKLM Run | registry " + hklm + L"\\Run",
        L" HKLM Explorer Run | registry " + hklm + L"\\Policies\\Explorer\\Run",
        L" HKLM RunOnce | registry " + hklm + L"\\RunOnce",
        L" RunOnceEx | registry " + hklm + L"\\RunOnceEx",
        L" HKLM RunServices | registry " + hklm + L"\\RunServices",
        L" HKLM RunServicesOnce | registry " + hklm + L"\\RunServicesOnce",
        L" Userinit | registry HKEY_LOCAL_MACHINE\\" + nt + L"\\Winlogon\\Userinit",
        L" Notify | registry HKEY_LOCAL_MACHINE\\" + nt + L"\\Winlogon\\Notify",
        L" HKCU Explorer Run | registry " + hkcu + L"\\Policies\\Explorer\\Run",
        L" HKCU Run | registry " + hkcu + L"\\Run",
        L" HKCU RunOnce | registry " + hkcu + L"\\RunOnce",
        L" HKCU RunServices | registry " + hkcu + L"\\RunServices",
        L" HKCU RunServicesOnce | registry " + hkcu + L"\\RunServicesOnce",
        L" HKCU Windows run | registry HKEY_CURRENT_USER\\" + nt + L"\\Windows\\run",
        L" HKCU Windows load | registry HKEY_CURRENT_USER\\" + nt + L"\\Windows\\load",
        L" HKU Run | registry " + hku + L"\\Run",
        L" HKU Explorer Run | registry " + hku + L"\\Policies\\Explorer\\Run",
        L" HKU Windows load | registry HKEY_USERS\\.DEFAULT\\" + nt + L"\\Windows\\load",
        L" HKU Windows run | registry HKEY_USERS\\.DEFAULT\\" + nt + L"\\Windows\\run",
        L" Start menu applications | custom autorunsCheck",
        L"Processes Check",
        L" Uninstall | registry " + hklm + L"\\Uninstall",
        L" Running processes | custom processesCheck",
        L"Services Check",
        L" services | registry HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services",
        L" Installed services | custom servicesCheck",
        L"Session Check",
        L" Session Manager | registry HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
        L"Scheduler Check",
        L" Schedule | registry HKEY_LOCAL_MACHINE\\" + nt + L"\\Schedule",
        L"IFEO Check",
        L" Image File Execution Options | registry HKEY_LOCAL_MACHINE\\" + nt + L"\\Image File Execution Options",
        L"Internet browsers toolbars",
        L" Browser toolbars | custom internetBrowsersToolbars",
        L" Firefox extensions | registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Mozilla\\Firefox\\Extensions",
        L"Installed Devices",
        L" Installed hardware | custom installedDevices",
        L"Health",
        L" processesReport | health processesReport",
        L" servicesReport | health servicesReport",
        L" driversReport | health driversReport",
        L" logFilesReport | health logFilesReport",
        L" programFilesReport | health programFilesReport",
        L" nlmNetworksReport | health nlmNetworksReport",
        L" ipConfigReport | health ipConfigReport",
        L" pingReport | health pingReport",
        L" traceRouteReport | health traceRouteReport",
        L" netStatReport | health netStatReport",
        L" msInfoReport | health msInfoReport",
    }));
    // The mask is not part of the lines from describe_items, so it is looked for in the category's
    // XML text. The whole attribute value must match, with both patterns in this order.
    const XmlNode drivers = load_builtin_script().findItems(L"info");
    EXPECT_NE(drivers.toString(-1).find(L"mask=\"zel*.sys;ostrel*.sys\""), std::wstring::npos);
}

TEST(BuiltinScriptTest, LogsAndMinidumpsHoldTheProductAndSystemItems) {
    // Short names for the two folders that most of the paths below start with; they hold the
    // variable's name, not a real folder.
    const std::wstring D = L"%ZelDataDirectory%";
    const std::wstring P = L"%ZelProgramDirectoryRoot%";
    // Some descriptions come twice: "AV INI" names both the data folder's *.ini and the setup
    // folder's proxy.ini. The path after "copy" is what tells such lines apart.
    EXPECT_TRUE(contains_in_order(items_of(L"logs"), {
        L"AV log | copy " + D + L"\\log\\*",
        L"AV Dump | custom velmoraDump",
        L"AV INI | copy " + D + L"\\*.ini",
        L"Persistent Data Logs | copy %ZelPersistentDataPath%\\Logs\\*",
        L"AV def | copy " + P + L"\\setup\\*.def",
        L"AV INI | copy " + P + L"\\setup\\proxy.ini",
        L"AV microupdates | custom velmoraMicroupdates",
        L"ng Logs | copy " + D + L"\\ng\\Logs\\*",
        L"ng NgBase Logs | copy " + D + L"\\ng\\NgBase\\Logs\\*",
        L"ng .VirtualBox | copy " + D + L"\\ng\\.VirtualBox\\*",
        L"NgBase.vbox | copy " + D + L"\\ng\\NgBase\\NgBase.vbox",
        L"Grimbane2 | copy " + D + L"\\Grimbane2\\*",
        L"fw | copy " + D + L"\\fw\\*",
        L"fw.db | copy " + D + L"\\fw.db",
        L"hns | copy " + D + L"\\hns\\*",
        L"nsf | copy " + D + L"\\nsf\\*",
        L"lsdb.info | copy " + D + L"\\lsdb.info",
        L"approved senders | copy " + D + L"\\Spamconf\\approvedsenders",
        L"blocked senders | copy " + D + L"\\Spamconf\\blockedsenders",
        L"BCC conf | copy " + P + L"\\conf\\*",
        L"bcc.cfg | copy " + D + L"\\conf\\bcc.cfg",
        L"bcc.log | copy " + D + L"\\log\\bcc.log",
        L"bcs.log | copy " + D + L"\\log\\bcs.log",
        L"bccavintern.log | copy " + D + L"\\log\\bccavintern.log",
        L"bccavsvc.log | copy " + D + L"\\log\\bccavsvc.log",
        L"afb | copy " + D + L"\\afb\\*",
        L"var | copy " + D + L"\\var\\*",
        L"log.db | copy " + D + L"\\log.db",
        L"report | copy " + D + L"\\report\\*",
        L"SecDns.csv | copy " + D + L"\\SecDns.csv",
        L"Sheltra Installer | copy %CSIDL_LOCAL_APPDATA%\\Temp\\Sheltra Installer\\*",
        L"ini | copy " + P + L"\\Setup\\*.ini",
        L"bccinfo.dat | copy " + D + L"\\bccinfo.dat",
        L"bccinfs.db | copy " + D + L"\\bccinfs.db",
        L"bccstats.dat | copy " + D + L"\\bccstats.dat",
        L"bccstats.db | copy " + D + L"\\bccstats.db",
        L"bcctasks.dat | copy " + D + L"\\bcctasks.dat",
        L"Event Log",
        L" Security.evtx | copy %SystemRoot%\\System32\\winevt\\Logs\\Security.evtx",
        L" Application.evtx | copy %SystemRoot%\\System32\\winevt\\Logs\\Application.evtx",
        L" Setup.evtx | copy %SystemRoot%\\System32\\winevt\\Logs\\Setup.evtx",
        L" System.evtx | copy %SystemRoot%\\System32\\winevt\\Logs\\System.evtx",
        L"Windows Logs | copy %windir%\\Inf\\setupapi.dev.log",
    }));
    // The four attributes checked next are missing from the lines of describe_items. Each check
    // asks only that the text occurs somewhere in the category, not on which item.
    const std::wstring logs = load_builtin_script().findItems(L"logs").toString(-1);
    EXPECT_NE(logs.find(L"exclude=\"*.*dmp\""), std::wstring::npos);
    EXPECT_NE(logs.find(L"includeSubfolders=\"true\""), std::wstring::npos);
    EXPECT_NE(logs.find(L"betaUpload=\"no\""), std::wstring::npos);
    EXPECT_NE(logs.find(L"newestCount=\"1\""), std::wstring::npos);
    // Compared as a whole list, unlike the logs: a second item in minidumps would fail here.
    EXPECT_EQ(items_of(L"minidumps"), (std::vector<std::wstring>{L"System Minidumps | copy %RegMinidumpDir%\\*"}));
    const std::wstring minidumps = load_builtin_script().findItems(L"minidumps").toString(-1);
    // This variable is declared inside the minidumps category. The search is for the complete tag
    // as text, so the order of the attributes and the spacing count, and a default attribute added
    // to it would fail the test.
    EXPECT_NE(minidumps.find(L"<variable name=\"%RegMinidumpDir%\" source=\"registry\" path=\"HKEY_LOCAL_MACHINE\\System\\"
                             L"CurrentControlSet\\Control\\CrashControl\" value=\"MinidumpDir\" type=\"REG_SZ\"/>"),
              std::wstring::npos)
        << minidumps;
}

} // namespace
} // namespace zel::support_fwk
