#include "Cp932.h"

#include <cerrno>
#include <iconv.h>

namespace pebble::text {
namespace {

// One converter per direction and thread, opened on first use: iconv_open is far more
// expensive than a conversion of a chat line.
class Converter {
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != invalid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok() const { return m_cd != invalid(); }

    // Converts as much as possible; returns false at the first byte sequence that cannot be
    // converted, with `in` pointing at it and `out` holding what was converted before it.
    bool Convert(const char *&in, std::size_t &inLeft, std::string &out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[512];
        while (inLeft > 0) {
            char *dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, const_cast<char **>(&in), &inLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t m_cd;
};

Converter &Encoder()
{
    thread_local Converter encoder("CP932", "UTF-8");
    return encoder;
}

Converter &Decoder()
{
    thread_local Converter decoder("UTF-8", "CP932");
    return decoder;
}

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
    Converter &enc = Encoder();
    if (!enc.ok())
        return std::nullopt;
    std::string out;
    const char *in = utf8.data();
    std::size_t left = utf8.size();
    if (!enc.Convert(in, left, out))
        return std::nullopt;
    // Some characters share their bytes with another one, which is what those bytes read as.
    if (FromCp932(out) != utf8)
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
    Converter &dec = Decoder();
    const char *in = cp932.data();
    std::size_t left = cp932.size();
    while (left > 0) {
        if (dec.ok() && dec.Convert(in, left, out))
            break;
        // An undecodable byte, or a lead byte whose pair is unassigned or cut off. An
        // unassigned pair counts as one character; a lead byte without a valid second byte
        // gives up only itself.
        std::size_t skip = 1;
        if (IsLeadByte(static_cast<unsigned char>(*in)) && left >= 2) {
            const auto trail = static_cast<unsigned char>(in[1]);
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))
                skip = 2;
        }
        out += kReplacement;
        in += skip;
        left -= skip;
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
