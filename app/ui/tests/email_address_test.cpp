// The address check of the form.
#include "app/ui/email_address.h"

#include <gtest/gtest.h>

namespace {

TEST(EmailAddress, Check) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"a@b.c", true},
        {L"first.last@mail.example.cz", true},
        {L"a.b@c.d", true},
        {L"@b.c", true},  // nothing more is asked of the part before the at sign
        {L"", false},
        {L"a@b", false},
        {L"a.b@c", false},   // the only full stop comes before the at sign
        {L"a@b.", false},    // ends in a full stop
        {L"a@b.c@d", false}, // the last full stop comes before the last at sign
        {L"ab.c", false},
        {L"a@b.cz\r\nAutoSend=0", false},  // would add a key to the settings file
        {L"a@b.cz\n", false},
        {L"a\t@b.cz", false},
        {L"a@b.c\x7f", false},
        {L"a@b.c\x85", false},  // a C1 control: NEL
        {L"\x05d0@\x05d1.\x05d2", true},  // any letters stay allowed
    };
    for (const auto& [address, valid] : cases) {
        EXPECT_EQ(zel::app::is_valid_email(address), valid) << testing::PrintToString(std::wstring(address));
    }
}

} // namespace
