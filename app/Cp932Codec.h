#pragma once
// The operating system's side of code page 932: its own conversion table, asked through iconv
// on POSIX (app/Cp932Codec_posix.cpp) and through MultiByteToWideChar/WideCharToMultiByte with
// code page 932 on Windows (app/Cp932Codec_win.cpp), never through the system's default code
// page. Everything else about the text (what counts as a character of its own, what a byte that
// does not decode becomes, byte limits) is app/Cp932.cpp's, the same on every system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pebble::text::codec {

// UTF-8 to code page 932, all or nothing: nullopt when the input is not UTF-8 or any of its
// characters has no code page 932 form in the table (never a nearest "best fit" character).
std::optional<std::string> Encode(std::string_view utf8);

// Code page 932 to UTF-8: appends to `out` the longest prefix of `cp932` that decodes whole,
// and returns that prefix's length (all of `cp932` when every byte decodes).
std::size_t Decode(std::string_view cp932, std::string &out);

} // namespace pebble::text::codec
