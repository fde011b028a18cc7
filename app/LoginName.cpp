#include "LoginName.h"

#include "Cp932.h"

#include <pwd.h>
#include <unistd.h>

namespace pebble {
namespace {

// Length of the UTF-8 sequence that starts with `b` (1 for a stray byte).
std::size_t Utf8Length(unsigned char b)
{
    if (b >= 0xF0)
        return 4;
    if (b >= 0xE0)
        return 3;
    if (b >= 0xC0)
        return 2;
    return 1;
}

} // namespace

std::string GetLoginName()
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw || !pw->pw_name)
        return {};
    const std::string_view utf8(pw->pw_name);
    if (auto whole = text::ToCp932(utf8))
        return *whole;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = Utf8Length(static_cast<unsigned char>(utf8[i]));
        const auto one = text::ToCp932(utf8.substr(i, n));
        out += one ? *one : std::string("?");
        i += n;
    }
    return out;
}

std::string DisplayNameFromLogin(std::string_view cp932Login)
{
    return std::string(cp932Login.substr(0, text::WholeCharPrefix(cp932Login, kMaxNameBytes)));
}

} // namespace pebble
