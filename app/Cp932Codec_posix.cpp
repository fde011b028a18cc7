#include "app/Cp932Codec.h"

#include <cerrno>
#include <iconv.h>

namespace pebble::text::codec {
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

} // namespace

std::optional<std::string> Encode(std::string_view utf8)
{
    Converter &enc = Encoder();
    if (!enc.ok())
        return std::nullopt;
    std::string out;
    const char *in = utf8.data();
    std::size_t left = utf8.size();
    if (!enc.Convert(in, left, out))
        return std::nullopt;
    return out;
}

std::size_t Decode(std::string_view cp932, std::string &out)
{
    Converter &dec = Decoder();
    if (!dec.ok())
        return 0;
    const char *in = cp932.data();
    std::size_t left = cp932.size();
    dec.Convert(in, left, out);
    return cp932.size() - left;
}

} // namespace pebble::text::codec
