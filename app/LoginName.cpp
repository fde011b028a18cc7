#include "LoginName.h"

#include "Cp932.h"

#include <pwd.h>
#include <unistd.h>

namespace pebble {
std::string GetLoginName()
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw || !pw->pw_name)
        return {};
    return text::ToCp932Lossy(pw->pw_name);
}

std::string DisplayNameFromLogin(std::string_view cp932Login)
{
    return std::string(cp932Login.substr(0, text::WholeCharPrefix(cp932Login, kMaxNameBytes)));
}

} // namespace pebble
