/*
 * Looks up the effective user's password entry; no entry or no name gives an empty string.
 */
#include "app/LoginName.h"

#include "app/Cp932.h"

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

} // namespace pebble
