#include "app/Cp932Codec.h"

#include "app/Cp932.h"

#include <climits>

#include <windows.h>

namespace pebble::text::codec {
namespace {

// Code page 932 by number, whatever the system's ANSI code page is (932 only on a Japanese
// system).
constexpr UINT kCp932 = 932;

// `bytes` in code page `page` to UTF-16; false when any byte sequence is not a character there.
bool ToWide(UINT page, std::string_view bytes, std::wstring &wide)
{
    wide.clear();
    if (bytes.empty())
        return true;
    if (bytes.size() > INT_MAX / 2)
        return false;
    const int size = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(needed));
    return ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), needed) == needed;
}

// UTF-16 to code page `page`, appended to `out`; false when a character has no form there.
// Code page 932 is asked for exact forms only: no best fit (U+00A5 to 5C), and a character
// without a form is reported rather than given the default character.
bool AppendNarrow(UINT page, const std::wstring &wide, std::string &out)
{
    if (wide.empty())
        return true;
    const int size = static_cast<int>(wide.size());
    const bool utf8 = page == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *const reportDefault = utf8 ? nullptr : &usedDefault;
    const int needed = ::WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, nullptr, reportDefault);
    if (needed <= 0 || usedDefault)
        return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(needed));
    if (::WideCharToMultiByte(page, flags, wide.data(), size, out.data() + at, needed, nullptr, reportDefault) !=
            needed ||
        usedDefault) {
        out.resize(at);
        return false;
    }
    return true;
}

bool AppendDecoded(std::string_view cp932, std::string &out)
{
    thread_local std::wstring wide;
    return ToWide(kCp932, cp932, wide) && AppendNarrow(CP_UTF8, wide, out);
}

} // namespace

std::optional<std::string> Encode(std::string_view utf8)
{
    thread_local std::wstring wide;
    std::string out;
    if (!ToWide(CP_UTF8, utf8, wide) || !AppendNarrow(kCp932, wide, out))
        return std::nullopt;
    return out;
}

std::size_t Decode(std::string_view cp932, std::string &out)
{
    if (AppendDecoded(cp932, out))
        return cp932.size();
    // The system converts all or nothing: find the first character that does not decode, one
    // character (a lead byte and the byte after it, or a single byte) at a time.
    std::size_t at = 0;
    while (at < cp932.size()) {
        const bool pair = IsLeadByte(static_cast<unsigned char>(cp932[at])) && at + 1 < cp932.size();
        const std::size_t width = pair ? 2 : 1;
        if (!AppendDecoded(cp932.substr(at, width), out))
            break;
        at += width;
    }
    return at;
}

} // namespace pebble::text::codec
