#pragma once
// Any bytes as code page 932 text from a peer: decoded, re-encoded and cut to whole
// characters, each checked against what the conversion promises.
//
// The input is the text's bytes, nothing else.

#include "app/Cp932.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>
#include <string_view>

namespace pebble::fuzz {

namespace cp932_detail {

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF);
// counts its code points into `count`.
inline bool IsUtf8(std::string_view s, std::size_t &count)
{
    count = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            n = 1;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
        ++count;
    }
    return true;
}

inline std::string Hex(std::string_view s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s.substr(0, 64)) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return s.size() > 64 ? out + "..." : out;
}

} // namespace cp932_detail

inline Verdict RunCp932(const std::uint8_t *data, std::size_t size)
{
    using namespace cp932_detail;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    // Decoding never fails and gives well-formed text, at most one character per byte.
    const std::string utf8 = text::FromCp932(bytes);
    std::size_t characters = 0;
    if (!IsUtf8(utf8, characters))
        return "decoding " + Hex(bytes) + " gives malformed UTF-8 " + Hex(utf8);
    if (characters > size)
        return "decoding " + Hex(bytes) + " gives more characters than bytes";
    bool ascii = true;
    for (unsigned char c : bytes)
        ascii = ascii && c < 0x80;
    if (ascii && utf8 != bytes)
        return "ASCII " + Hex(bytes) + " does not decode to itself";

    // Text that decoded without a replacement character encodes again, and that encoding
    // decodes to the same text (code page 932 has characters with two byte forms, so the
    // bytes themselves may differ).
    if (utf8.find("\xEF\xBF\xBD") == std::string::npos) {
        const std::optional<std::string> encoded = text::ToCp932(utf8);
        if (!encoded)
            return "decoded text of " + Hex(bytes) + " cannot be encoded again";
        if (text::FromCp932(*encoded) != utf8)
            return "decoding, encoding and decoding " + Hex(bytes) + " changes the text";
    }

    // Whole-character prefixes: never longer than asked, never ending inside a two-byte
    // character, and the longest such prefix.
    for (const std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(6), std::size_t(50), size / 2, size}) {
        const std::size_t cut = text::WholeCharPrefix(bytes, limit);
        std::size_t walk = 0; // character boundaries from the start
        std::size_t best = 0;
        while (walk < size) {
            const std::size_t width = text::IsLeadByte(static_cast<unsigned char>(bytes[walk])) ? 2 : 1;
            if (walk + width > size || walk + width > limit)
                break;
            walk += width;
            best = walk;
        }
        if (cut != best)
            return "WholeCharPrefix(" + Hex(bytes) + ", " + std::to_string(limit) + ") is " + std::to_string(cut) +
                   ", not " + std::to_string(best);
    }
    return {};
}

} // namespace pebble::fuzz
