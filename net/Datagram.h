#pragma once
// The datagram every copy sends and receives, and the rules for reading one. No sockets here:
// CPeerSocket moves the bytes, these functions give them their form.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pebble {

enum MessageType : std::int32_t {
    MSG_CHAT = 13,        // one chat line, code page 932, no terminating zero
    MSG_JOIN = 21,        // the newcomer's login name; receivers answer with their board
    MSG_BOARD = 22,       // a BoardSnapshot after a local change
    MSG_BOARD_REPLY = 23, // a BoardSnapshot answering MSG_JOIN
};

// PeerDatagram, n + 10 bytes, all integers little-endian:
//
//   offset  size  field
//        0     4  sender id, unsigned: the sending link's instance id
//        4     4  type, signed (MessageType; anything else is ignored by receivers)
//        8     n  payload, copied unchanged; 0 <= n <= maxDatagram - 8
//    8 + n     2  two zero bytes
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTerminatorSize = 2;
constexpr std::uint16_t kLinkDatagramCap = 1024;

// The most a link reads and sends: what the platform reported, capped at 1024.
constexpr std::uint16_t LinkMaxDatagram(std::uint16_t reported)
{
    return reported < kLinkDatagramCap ? reported : kLinkDatagramCap;
}

// The receiving buffer: the largest read plus room for two zero bytes after it.
constexpr std::size_t kReceiveBufferSize = kLinkDatagramCap + kTerminatorSize;

// Whether a payload of `length` bytes may be sent: length + 8 must not exceed maxDatagram.
// Written so that a length near the top of size_t cannot wrap around and pass.
constexpr bool PayloadFits(std::size_t length, std::uint16_t maxDatagram)
{
    return maxDatagram >= kHeaderSize && length <= std::size_t(maxDatagram) - kHeaderSize;
}

// Writes the datagram for a payload into `out` (resized to length + 10). The caller has
// checked PayloadFits.
void FrameDatagram(std::uint32_t sender, std::int32_t type, const std::uint8_t *payload, std::size_t length,
                   std::vector<std::uint8_t> &out);

// A datagram as received: header fields and the payload bytes that arrived. A datagram
// shorter than the header reads its missing header bytes as zero; `payload` then has size 0.
struct PeerMessage {
    std::uint32_t sender = 0;
    std::int32_t type = 0;
    const std::uint8_t *payload = nullptr; // valid while the received bytes are
    std::size_t payloadSize = 0;           // bytes after the header, terminator included
};

// Reads the header of `size` received bytes (size >= 1).
PeerMessage ParseDatagram(const std::uint8_t *data, std::size_t size);

// What a receiving link does with one read.
enum class ReceiveVerdict {
    Dispatch,  // hand it to the owner
    Empty,     // nothing arrived, or a read error: discard
    Oversize,  // longer than the link reads: discarded whole
    Own,       // our own broadcast come back (or a link with the same id)
};

// `length` is the datagram's real length as the read reported it (-1 for an error).
ReceiveVerdict Judge(long length, std::uint16_t maxDatagram, std::uint32_t ownId, std::uint32_t sender);

// A text payload as the receiver shows it: its bytes up to the first zero byte.
std::size_t TextLength(const std::uint8_t *payload, std::size_t size);

} // namespace pebble
