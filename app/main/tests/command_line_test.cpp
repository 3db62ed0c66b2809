// The command line as the program reads it.
#include "app/main/command_line.h"

#include <gtest/gtest.h>

namespace {

struct command_line_case {
    const wchar_t* line;
    bool silent;
    const wchar_t* email;
    const wchar_t* description;
    bool upload;
};

TEST(CommandLine, OptionsAndValues) {
    const command_line_case cases[] = {
        {L"Caseloom.exe", false, L"", L"", false},
        {L"", false, L"", L"", false},
        {L"Caseloom.exe -silent -email a@b.cz -description \"slow start\"", true, L"a@b.cz", L"slow start", false},
        {L"Caseloom.exe -SILENT", true, L"", L"", false},
        {L"Caseloom.exe -Silent -Ftp", true, L"", L"", true},
        // A value is the next argument whatever it looks like.
        {L"Caseloom.exe -email -silent", false, L"-silent", L"", false},
        // An option without its value is ignored.
        {L"Caseloom.exe -silent -email", true, L"", L"", false},
        {L"Caseloom.exe -email a@b.c -email x@y.z", false, L"x@y.z", L"", false},
        {L"Caseloom.exe /silent --silent -unknown value", false, L"", L"", false},
        // The program's own path is an argument like the others.
        {L"-silent", true, L"", L"", false},
        // Any script arrives unchanged, which the narrow ANSI line could not carry.
        {L"Caseloom.exe -email \u017Elu\u0165ou\u010Dk\u00FD@p\u0159\u00EDklad.cz -description "
         L"\"\u041F\u0440\u0438\u0432\u0435\u0442 \u4E16\u754C\"",
         false, L"\u017Elu\u0165ou\u010Dk\u00FD@p\u0159\u00EDklad.cz", L"\u041F\u0440\u0438\u0432\u0435\u0442 \u4E16\u754C",
         false},
    };
    for (const command_line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << testing::PrintToString(std::wstring(c.line)));
        const CmdLineArgs args = parse_command_line(c.line);
        EXPECT_EQ(args.silent, c.silent);
        EXPECT_EQ(args.email, c.email);
        EXPECT_EQ(args.description, c.description);
        EXPECT_EQ(args.upload, c.upload);
    }
}

TEST(CommandLine, InstanceIsOneRecord) {
    CmdLineArgs::instance()->email = L"one@two.cz";
    EXPECT_EQ(CmdLineArgs::instance()->email, L"one@two.cz");
    EXPECT_EQ(CmdLineArgs::instance().get(), CmdLineArgs::instance().get());
}

} // namespace
