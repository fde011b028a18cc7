#pragma once
// The 32-bit integers of the datagram header and the board snapshot are little-endian whatever
// the host's byte order; these are the only places that turn them into bytes and back.

#include <cstddef>
#include <cstdint>

namespace pebble {

// Writes `u` to p[0..3], lowest byte first.
inline void PutLe32(std::uint8_t *p, std::uint32_t u)
{
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

// Little-endian 32 bits from the first `available` bytes at p; bytes past `available` read as
// zero (a datagram shorter than its header reads its missing header bytes that way), and
// nothing past them is touched.
inline std::uint32_t GetLe32(const std::uint8_t *p, std::size_t available = 4)
{
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4 && i < available; ++i)
        u |= std::uint32_t(p[i]) << (8 * i);
    return u;
}

} // namespace pebble
