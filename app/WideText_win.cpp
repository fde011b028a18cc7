/*
 * Converts between UTF-8 and UTF-16 with two calls each: one to size the output, one to fill it.
 */
#include "app/WideText_win.h"

#include <climits>

#include <windows.h>

namespace pebble::win {

std::optional<std::wstring> WideFromUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    // MB_ERR_INVALID_CHARS makes any malformed byte fail the call, so invalid input yields nullopt
    // rather than replacement characters.
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (needed <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), needed) != needed)
        return std::nullopt;
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide)
{
    // Each UTF-16 unit yields at most three UTF-8 bytes, so this bound keeps the output size
    // within int.
    if (wide.empty() || wide.size() > INT_MAX / 3)
        return {};
    const int size = static_cast<int>(wide.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

} // namespace pebble::win
