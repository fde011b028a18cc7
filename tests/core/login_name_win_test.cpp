// The login name as Windows has it, in code page 932.

#include "app/Cp932.h"
#include "app/LoginName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <windows.h>

using namespace pebble;

namespace {

// The user's name as the logon session's environment gives it (USERNAME), read as UTF-16 and
// written as UTF-8: a source of the name apart from GetUserNameW.
std::string UserNameFromEnvironment()
{
    const wchar_t *name = _wgetenv(L"USERNAME");
    if (!name || !*name)
        return {};
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8.data(), needed, nullptr, nullptr);
    utf8.resize(utf8.size() - 1); // the terminating null
    return utf8;
}

} // namespace

TEST(GetLoginName, GivesTheLogonUsersNameInCodePage932)
{
    const std::string fromEnvironment = UserNameFromEnvironment();
    if (fromEnvironment.empty())
        GTEST_SKIP() << "USERNAME is not set";
    const auto expected = text::ToCp932(fromEnvironment);
    ASSERT_TRUE(expected.has_value()) << "login name with characters outside code page 932";
    EXPECT_EQ(GetLoginName(), *expected);
    EXPECT_FALSE(GetLoginName().empty());
}
