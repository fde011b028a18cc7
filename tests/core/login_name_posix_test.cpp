// The login name as the system's user database has it, in code page 932.

#include "app/Cp932.h"
#include "app/LoginName.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace pebble;

TEST(GetLoginName, GivesTheEffectiveUsersNameInCodePage932)
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw || !pw->pw_name)
        GTEST_SKIP() << "this user has no password entry";
    const auto expected = text::ToCp932(pw->pw_name);
    ASSERT_TRUE(expected.has_value()) << "login name with characters outside code page 932";
    EXPECT_EQ(GetLoginName(), *expected);
    EXPECT_FALSE(GetLoginName().empty());
}
