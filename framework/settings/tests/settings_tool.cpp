// settings_tool.cpp: drives the settings layer for the checks made from Linux
// (check_settings.py).
//
// Usage:
//   settings_tool.exe paths TEXT...         one line per path: scheme|location|object|property|type|legacy|text
//                                           (text "!CODE" when printing fails)
//   settings_tool.exe lists TEXT...         one line per text: the split items joined by '|' and
//                                           the items joined back, or "!error"
//   settings_tool.exe numbers TEXT...       one line per text: int32|int64 readings ("!" when they fail)
//   settings_tool.exe write FOLDER          writes a list, a bool, a line break and a nested object
//                                           to FOLDER\settings.ini and a definition value
//   settings_tool.exe registry COMPANY      writes registry values below the company subkey and the
//                                           welcome-screen value
//   settings_tool.exe unregistry COMPANY    removes what "registry" wrote
//   settings_tool.exe watch FILE READY EDITED
//                                           watches FILE, creates READY once watching, waits for
//                                           EDITED and the watcher, then prints the reports of
//                                           the next read: TYPE|object|key|value
#include "framework/settings/access/typed_property_access.h"
#include "framework/settings/storages/ini_accessor.h"
#include "framework/settings/storages/map_accessor.h"
#include "framework/settings/tests/settings_test_identity.h"

#include "framework/core/tests/test_threads.h"
#include "framework/core/text/utf8.h"
#include "framework/settings/values/string_list.h"
#include "framework/tasks/sync/create_event.h"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

using namespace zel;

// Runs one settings operation per command and prints the outcome as UTF-8 lines for a calling
// script. The text commands handle each argument by itself and print a failure as a marked line,
// so one bad argument does not end the run. The storing commands build a settings_stack over a
// folder, resolve each path and write through the typed access. The watch command works on an
// IniAccessor directly and keeps in step with its caller through two files. wmain picks the
// command and turns an escaping exception into a line and an exit code.
void print(const std::wstring& line) {
    std::fputs((utf16_to_utf8(line) + "\n").c_str(), stdout);
}

int paths(int argc, wchar_t** argv) {
    for (int index = 2; index < argc; ++index) {
        settings::VelmoraPropertyPath path(argv[index]);
        std::wstring text;
        try {
            // Printing the path back may throw even though it was parsed, so only this call is
            // guarded and the parsed fields are still shown.
            text = path.GetFullText();
        } catch (const exceptions::error& e) {
            text = L"!" + std::to_wstring(e.code());
        }
        print(path.scheme + L"|" + path.location + L"|" + path.object + L"|" + path.property + L"|" +
              std::to_wstring(path.StoreType()) + L"|" + (path.Legacy() ? L"1" : L"0") + L"|" + text);
    }
    return 0;
}

int lists(int argc, wchar_t** argv) {
    for (int index = 2; index < argc; ++index) {
        try {
            const std::vector<std::wstring> items = settings::SplitStringList(argv[index]);
            std::wstring joined;
            for (const std::wstring& item : items) {
                // Compares addresses, not texts, to find the first item, so a later item equal to
                // the first still gets its separator.
                joined += (&item == &items.front() ? L"" : L"|") + item;
            }
            // The count tells an empty list from a list with one empty item. Items a and b print
            // as 2:a|b= followed by the joined-back text.
            print(std::to_wstring(items.size()) + L":" + joined + L"=" + settings::JoinStringList(items));
        } catch (const std::invalid_argument&) {
            print(L"!error");
        }
    }
    return 0;
}

int numbers(int argc, wchar_t** argv) {
    for (int index = 2; index < argc; ++index) {
        const settings_lite::Value value(argv[index]);
        std::wstring line;
        // The two readings are tried apart, so a failed 32-bit reading does not hide the 64-bit
        // one. If only toInt64 succeeds, with 5000000000, the line is !|5000000000.
        try {
            line = std::to_wstring(value.toInt32());
        } catch (const exceptions::error&) {
            line = L"!";
        }
        try {
            line += L"|" + std::to_wstring(value.toInt64());
        } catch (const exceptions::error&) {
            line += L"|!";
        }
        print(line);
    }
    return 0;
}

// The product answers and the published store folders, before anything reads them.
struct prepared_folder {
    prepared_folder(const std::wstring& folder, const std::wstring& company) {
        test_support::install_test_identity(folder, folder, company);
        test_support::publish_store_folders(folder, folder);
    }
};

// A settings context over one folder, as the settings module sets one up.
struct settings_stack {
    // The initialisers run in the order the members are declared, not in the order of this list,
    // so the two orders must stay the same.
    explicit settings_stack(const std::wstring& folder, const std::wstring& company = test_support::test_company())
        : prepared(folder, company), locations(context), access(context, locations), routing(context, access),
          typed(access, routing, locations, context) {}
    // Ends watching while the context and everything built on it are still whole.
    ~settings_stack() { context.accessor.stopWatchingAll(); }

    // Must stay the first member: its constructor installs the identity and publishes the folders
    // before locations is built.
    prepared_folder prepared;
    settings::SettingsContext context;
    settings::VelmoraStorePaths locations;
    settings::PropertyStoreAccess access;
    settings::MarshallingRouting routing;
    settings::TypedPropertyAccess typed;
};

int write(const std::wstring& folder) {
    settings_stack stack(folder);
    const auto at = [&](const wchar_t* text) { return stack.access.ResolvePhysicalPath(std::wstring(text)); };
    // Collects the status codes with OR, so it stays 0 only if each call returned 0. The printed
    // number can be a blend: codes 2 and 5 give 7.
    std::uint32_t failures = 0;
    failures |= stack.typed.SetStringList(at(L"avcfg://settings/Common/List"), {L"a;b", L"c"});
    failures |= stack.typed.SetString(at(L"avcfg://settings/Common/Text"), std::wstring(L"one\r\ntwo"));
    failures |= stack.typed.SetInt64(at(L"avcfg://settings/Nested/Inner/Deep/Number"), -42);
    failures |= stack.typed.SetString(at(L"avdef://config/common/NtpHostNames"), std::wstring(L"127.0.0.1"));
    // A bool travels as "1" through the storage itself.
    stack.context.accessor.setValue(settings_lite::PropertyPath(L"avcfg://settings/Common/Flag"),
                                    settings_lite::Value(true));
    print(L"written " + std::to_wstring(failures));
    return failures == 0 ? 0 : 1;
}

int registry(const std::wstring& company, bool remove) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The temp folder serves as the ini and def store here. Removal has to be given the same
    // company as the writing run, because the registry values lie below that subkey.
    settings_stack stack(temp, company);
    const auto at = [&](const wchar_t* text) { return stack.access.ResolvePhysicalPath(std::wstring(text)); };
    std::uint32_t failures = 0;
    if (remove) {
        // A null string asks for removal. The path ends after Sec/ with no property name, so it
        // covers Number and Text together.
        failures |= stack.typed.SetString(at(L"registry://LocalMachine/Sec/"), nullptr);
        failures |= stack.typed.SetString(at(L"registry://ControlSet/Services/zelSP/Parameters/WelcomeScreen"),
                                          nullptr);
        // Clears the settings file the stack may have left in the temp folder. The result is
        // ignored, as the file need not exist.
        DeleteFileW(stack.locations.SettingsIni().c_str());
    } else {
        failures |= stack.typed.SetInt32(at(L"registry://LocalMachine/Sec/Number"), 7);
        failures |= stack.typed.SetString(at(L"registry://LocalMachine/Sec/Text"), std::wstring(L"seven"));
        // Written under its avcfg name but removed above by its registry path, so a change to one
        // must be matched in the other.
        failures |= stack.typed.SetInt32(at(L"avcfg://settings/Common/ShowWelcomeMessageOnBoot"), 1);
    }
    print(L"registry " + std::to_wstring(failures));
    return failures == 0 ? 0 : 1;
}

int watch(const std::wstring& file, const std::wstring& ready, const std::wstring& edited) {
    // The folders can stay empty because the watched file is passed in by its own path.
    test_support::install_test_identity(L"", L"");
    const win::unique_handle changed = tasklib::detail::create_event(false, false);
    // Declared before storage, like the event, so both outlive the accessor whose callback and
    // change event refer to them.
    std::vector<std::wstring> reports;
    settings_accessor::IniAccessor storage(file);
    storage.setChangeEvent(changed.get());
    storage.setChangeCallback([&](settings_accessor::ChangeType type, const std::wstring& object,
                                  const std::wstring& key, const settings_lite::Value& value) {
        // Indexed by the numeric value of ChangeType, so the names must follow the order of its
        // enumerators.
        static const wchar_t* const names[] = {L"Added", L"Changed", L"Removed"};
        reports.push_back(std::wstring(names[static_cast<int>(type)]) + L"|" + object + L"|" + key + L"|" +
                          (value.empty() ? L"" : value.toString()));
    });
    // Loads the file once as the state that later changes are compared with. The object and key
    // are arbitrary and the result is not used.
    storage.read(L"x", L"y");
    const bool watching = test_support::holds_within(10000, [&] { return storage.watching(); });
    // The file's existence is the whole signal, so the handle is closed at once and nothing is
    // written.
    CloseHandle(CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const auto edited_exists = [&] { return GetFileAttributesW(edited.c_str()) != INVALID_FILE_ATTRIBUTES; };
    // Waits up to 60 seconds for the caller's EDITED file. Exit code 2 covers both a watcher that
    // did not start and an edit that did not come.
    if (!watching || !test_support::holds_within(60000, edited_exists)) {
        print(L"!not edited");
        return 2;
    }
    // Both must hold: the event was signalled, and the storage knows that its loaded tree is old.
    if (WaitForSingleObject(changed.get(), test_support::hang_bound_ms(30000)) != WAIT_OBJECT_0 || !storage.stale()) {
        print(L"!not seen");
        return 3;
    }
    // This read takes in the edited file and runs the callback, which fills reports. Printing
    // before it would miss the changes.
    storage.read(L"x", L"y");
    for (const std::wstring& line : reports) {
        print(line);
    }
    storage.stopWatching();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        // With no argument the command is empty, matches nothing below and ends at the usage text.
        const std::wstring command = argc > 1 ? argv[1] : L"";
        if (command == L"paths") {
            return paths(argc, argv);
        }
        if (command == L"lists") {
            return lists(argc, argv);
        }
        if (command == L"numbers") {
            return numbers(argc, argv);
        }
        // The commands with fixed arguments check the count here, so a wrong count falls through
        // to the usage text and exit code 2.
        if (command == L"write" && argc == 3) {
            return write(argv[2]);
        }
        if ((command == L"registry" || command == L"unregistry") && argc == 3) {
            return registry(argv[2], command == L"unregistry");
        }
        if (command == L"watch" && argc == 5) {
            return watch(argv[2], argv[3], argv[4]);
        }
    } catch (const std::exception& e) {
        // Goes to stdout, where the results go, so the calling script finds the failure in the
        // output it reads.
        std::fprintf(stdout, "!exception %s\n", e.what());
        return 1;
    }
    std::fputs("usage: settings_tool.exe paths|lists|numbers|write|registry|unregistry|watch ...\n", stderr);
    return 2;
}
