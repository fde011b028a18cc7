#pragma once

#include <string>
#include <string_view>

namespace pebble {

constexpr std::size_t kMaxNameBytes = 6;

// The effective user's login name in code page 932; empty when it cannot be read. A
// character without a code page 932 form becomes '?'.
std::string GetLoginName();

// The display name a login name gives: at most 6 bytes, cut before a two-byte character
// that would not fit whole, so no peer ever receives half a character.
std::string DisplayNameFromLogin(std::string_view cp932Login);

} // namespace pebble
