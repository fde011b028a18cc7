#pragma once
// The field rules of the session settings dialog, in the order the dialog checks them.

#include "app/LoginName.h"

#include <cstdint>
#include <string_view>

namespace pebble {

constexpr std::uint32_t kMinPort = 1500;
constexpr std::uint32_t kMaxPort = 2000;
constexpr std::uint32_t kDefaultPort = 1500;

enum class PortCheck { Ok, NotANumber, OutOfRange };

// The port text: decimal digits, optionally surrounded by blanks (space or tab), with a plus
// sign tolerated directly before the digits. A value too large for 32 bits is out of range.
// `port` is set only for Ok.
PortCheck CheckPortText(std::string_view text, std::uint32_t &port);

// A name of at most kMaxNameBytes (6) code page 932 bytes passes; an empty one passes here
// but keeps the dialog open without a message.
constexpr bool NameFits(std::string_view cp932Name)
{
    return cp932Name.size() <= kMaxNameBytes;
}

} // namespace pebble
