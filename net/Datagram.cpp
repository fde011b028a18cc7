#include "Datagram.h"

#include <cstring>

namespace pebble {
namespace {

void PutLe32(std::uint8_t *p, std::uint32_t u)
{
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

// Little-endian 32 bits from the first `available` bytes at p; missing bytes read as zero.
std::uint32_t GetLe32(const std::uint8_t *p, std::size_t available)
{
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4 && i < available; ++i)
        u |= std::uint32_t(p[i]) << (8 * i);
    return u;
}

} // namespace

void FrameDatagram(std::uint32_t sender, std::int32_t type, const std::uint8_t *payload, std::size_t length,
                   std::vector<std::uint8_t> &out)
{
    out.assign(length + kHeaderSize + kTerminatorSize, 0);
    PutLe32(out.data(), sender);
    PutLe32(out.data() + 4, static_cast<std::uint32_t>(type));
    if (length > 0)
        std::memcpy(out.data() + kHeaderSize, payload, length);
}

PeerMessage ParseDatagram(const std::uint8_t *data, std::size_t size)
{
    PeerMessage m;
    m.sender = GetLe32(data, size);
    m.type = static_cast<std::int32_t>(GetLe32(size > 4 ? data + 4 : data, size > 4 ? size - 4 : 0));
    if (size > kHeaderSize) {
        m.payload = data + kHeaderSize;
        m.payloadSize = size - kHeaderSize;
    }
    return m;
}

ReceiveVerdict Judge(long length, std::uint16_t maxDatagram, std::uint32_t ownId, std::uint32_t sender)
{
    if (length < 1)
        return ReceiveVerdict::Empty;
    if (static_cast<unsigned long>(length) > maxDatagram)
        return ReceiveVerdict::Oversize;
    if (sender == ownId)
        return ReceiveVerdict::Own;
    return ReceiveVerdict::Dispatch;
}

std::size_t TextLength(const std::uint8_t *payload, std::size_t size)
{
    if (!payload)
        return 0;
    const void *zero = std::memchr(payload, 0, size);
    return zero ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(zero) - payload) : size;
}

} // namespace pebble
