#pragma once
// Code page 932 (Shift-JIS as Windows extends it) is the program's byte encoding: everything
// that is sent, stored or limited in length is these bytes. UTF-8 appears only at the edge
// to the widgets.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pebble::text {

// True for a byte that starts a two-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// UTF-8 to code page 932. nullopt when a character has no code page 932 form (or the input
// is not valid UTF-8). A character whose bytes read back as another character (¥ U+00A5
// gives 5C, which reads as \; 〜 U+301C gives 81 60, which reads as ～ U+FF5E) counts as one
// without a form: what is shown must be what every copy reads.
std::optional<std::string> ToCp932(std::string_view utf8);

// UTF-8 to code page 932 for text that must go out whatever it holds (a login name): every
// character without a code page 932 form, and every byte that is not UTF-8, becomes '?'.
std::string ToCp932Lossy(std::string_view utf8);

// What a one-line entry takes of inserted UTF-8 text: a line break (CR LF, CR or LF) becomes
// one space, and every other control character (U+0000 to U+001F, U+007F) is dropped, so that
// the line sent is one line that every copy shows whole.
std::string EntryText(std::string_view utf8);

// Code page 932 to UTF-8. Never fails: a byte or pair that does not decode becomes U+FFFD.
std::string FromCp932(std::string_view cp932);

// Length of the longest prefix of `cp932` that is at most `maxBytes` long and does not end
// inside a two-byte character.
std::size_t WholeCharPrefix(std::string_view cp932, std::size_t maxBytes);

} // namespace pebble::text
