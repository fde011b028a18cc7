/*
 * Trims a code page 932 login to whole characters within kMaxNameBytes.
 */
#include "LoginName.h"

#include "Cp932.h"

namespace pebble {

std::string DisplayNameFromLogin(std::string_view cp932Login)
{
    return std::string(cp932Login.substr(0, text::WholeCharPrefix(cp932Login, kMaxNameBytes)));
}

} // namespace pebble
