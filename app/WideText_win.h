#pragma once
// UTF-8 and the UTF-16 of the Windows API, for the Windows sides of the platform files.

#include <optional>
#include <string>
#include <string_view>

namespace pebble::win {

// nullopt when `utf8` is not UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// An unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

} // namespace pebble::win
