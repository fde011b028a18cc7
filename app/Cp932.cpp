#include "Cp932.h"

#include "app/Cp932Codec.h"

namespace pebble::text {
namespace {

bool IsAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

std::optional<std::string> ToCp932(std::string_view utf8)
{
    if (IsAscii(utf8))
        return std::string(utf8);
    std::optional<std::string> out = codec::Encode(utf8);
    // Some characters share their bytes with another one, which is what those bytes read as.
    if (!out || FromCp932(*out) != utf8)
        return std::nullopt;
    return out;
}

std::string ToCp932Lossy(std::string_view utf8)
{
    if (auto whole = ToCp932(utf8))
        return *whole;
    // One character at a time: the length of a UTF-8 sequence from its first byte (a stray
    // continuation byte or an invalid lead counts alone).
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const auto one = ToCp932(utf8.substr(i, n));
        out += one ? *one : std::string("?");
        i += n;
    }
    return out;
}

std::string EntryText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            out += ' ';
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            out += c; // bytes of other characters never fall in the control range in UTF-8
        }
    }
    return out;
}

std::string FromCp932(std::string_view cp932)
{
    if (IsAscii(cp932))
        return std::string(cp932);
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    while (!cp932.empty()) {
        cp932.remove_prefix(codec::Decode(cp932, out));
        if (cp932.empty())
            break;
        // An undecodable byte, or a lead byte whose pair is unassigned or cut off. An
        // unassigned pair counts as one character; a lead byte without a valid second byte
        // gives up only itself.
        std::size_t skip = 1;
        if (IsLeadByte(static_cast<unsigned char>(cp932[0])) && cp932.size() >= 2) {
            const auto trail = static_cast<unsigned char>(cp932[1]);
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))
                skip = 2;
        }
        out += kReplacement;
        cp932.remove_prefix(skip);
    }
    return out;
}

std::size_t WholeCharPrefix(std::string_view cp932, std::size_t maxBytes)
{
    std::size_t i = 0;
    while (i < cp932.size()) {
        const std::size_t width = IsLeadByte(static_cast<unsigned char>(cp932[i])) ? 2 : 1;
        // A lead byte whose second byte is missing is half a character too.
        if (i + width > maxBytes || i + width > cp932.size())
            break;
        i += width;
    }
    return i;
}

} // namespace pebble::text
