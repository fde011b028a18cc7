/*
 * Parses the dialog's port text by hand, skipping blanks and one plus sign, and reports its range.
 */
#include "SessionFields.h"

namespace pebble {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

PortCheck CheckPortText(std::string_view text, std::uint32_t &port)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    bool overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Capping at 2^32 stops the accumulator from wrapping, so "99999999999" ends OutOfRange
        // instead of wrapping to a small, valid-looking value.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull + 1;
        }
        ++i;
    }
    // Blanks only, or a lone "+", give no digits.
    if (i == digitsStart)
        return PortCheck::NotANumber;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // Anything after the trailing blanks, as in "15 00" or "1500x", counts as not a number rather
    // than out of range.
    if (i != text.size())
        return PortCheck::NotANumber;
    if (overflow || value < kMinPort || value > kMaxPort)
        return PortCheck::OutOfRange;
    port = static_cast<std::uint32_t>(value);
    return PortCheck::Ok;
}

} // namespace pebble
