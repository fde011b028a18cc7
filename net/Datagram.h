#pragma once
// The datagram every copy sends and receives, and the rules for reading one. No sockets here:
// CPeerSocket moves the bytes, these functions give them their form.

#include <array>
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

// The IPv4 UDP payload limit, 65535 less the IP and UDP headers: what the socket layer reports
// as its largest datagram on this platform.
constexpr std::uint16_t kMaxUdpPayload = 65507;

// The most a link reads and sends: what the platform reported, capped at 1024.
constexpr std::uint16_t LinkMaxDatagram(std::uint16_t reported)
{
    return reported < kLinkDatagramCap ? reported : kLinkDatagramCap;
}

// The longest payload that every copy hears: with its header and terminator it fits in the
// 1024 bytes a link reads. A longer one may still be sent, but a peer discards it whole.
constexpr std::size_t kMaxHeardPayload = kLinkDatagramCap - kHeaderSize - kTerminatorSize;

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
// shorter than the header reads its missing header bytes as zero; `payload` then has size 0
// and points just past the bytes that arrived, so that it never leaves the received range.
struct PeerMessage {
    std::uint32_t sender = 0;
    std::int32_t type = 0;
    const std::uint8_t *payload = nullptr; // valid while the received bytes are
    std::size_t payloadSize = 0;           // bytes after the header, terminator included
};

// Reads the header of `size` received bytes (size >= 1). The one rule for where a payload
// starts and how long it is; the link hands exactly this to its owner.
PeerMessage ParseDatagram(const std::uint8_t *data, std::size_t size);

// What a receiving link does with one read.
enum class ReceiveVerdict {
    Dispatch, // hand it to the owner
    Empty,    // nothing arrived, or a read error: discard
    Oversize, // longer than the link reads: discarded whole
    Own,      // our own broadcast come back (or a link with the same id)
};

// `length` is the datagram's real length as the read reported it (-1 for an error).
ReceiveVerdict Judge(long length, std::uint16_t maxDatagram, std::uint32_t ownId, std::uint32_t sender);

// A text payload as the receiver shows it: its bytes up to the first zero byte.
std::size_t TextLength(const std::uint8_t *payload, std::size_t size);

// One IPv4 address of a broadcast-capable interface, address and mask in host byte order.
struct InterfaceAddress {
    int ifindex = 0;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
};

// The interfaces a limited broadcast goes out on so that each LAN hears it exactly once, in
// ascending index order. Interfaces that share an IPv4 subnet (address & mask, same mask),
// directly or through a third one, are taken to be on one LAN; of each such group the one
// that holds the default route (`preferred`, 0 for none) is chosen, else the lowest index,
// so that the choice stays the same from one listing to the next. An interface whose
// subnets no other interface shares is a LAN of its own.
std::vector<int> BroadcastInterfaces(const std::vector<InterfaceAddress> &addresses, int preferred);

// Recognises the same broadcast heard a second time through another interface of this
// computer on the same LAN. A datagram is a copy when one with the same bytes came in through
// a different interface at most kCopyWindowMs before and has not yet been matched by a copy
// from this interface; repeats through one interface are never copies.
//
// Every datagram of the window is remembered, at any rate the link reads: recent datagrams
// are kept as a 64-bit digest and a length in a ring, found through a hash of the digest. The
// ring starts small and doubles whenever an entry still inside the window would be
// overwritten, up to kMaxEntries; so the memory follows the highest rate seen, within a
// bound, and a datagram costs no allocation but for those rare doublings.
//
// A datagram can only be a copy of one that came through another interface. While every
// datagram of the window came through one interface (a computer on one LAN), a datagram is
// only written to the ring, with no look-up and no hash index; the index is built over the
// window when a datagram comes through a second interface, and kept while the window holds
// datagrams of more than one.
class CopyFilter {
public:
    static constexpr std::uint32_t kCopyWindowMs = 500;
    // The link reads up to about 760,000 boards a second, and the plain recvmmsg loop that
    // bounds it about 1,050,000 (docs/performance.md): about 525,000 in a window. At 40 bytes
    // an entry this bounds the filter near 20 MiB, reached only at such rates.
    static constexpr std::size_t kMaxEntries = std::size_t(1) << 19;
    static constexpr std::size_t kFirstEntries = 256;

    CopyFilter();

    // True for a copy (to be dropped); otherwise the datagram is remembered. `ifindex` is the
    // arriving interface, 0 when unknown (never a copy, not remembered); `nowMs` a tick count
    // that does not go back.
    bool IsCopy(const std::uint8_t *data, std::size_t size, int ifindex, std::uint32_t nowMs);

    // How many datagrams the ring holds now (tests).
    std::size_t Capacity() const { return m_entries.size(); }

private:
    // Interfaces other than the first that one datagram is expected through at most.
    static constexpr int kCopiesPerDatagram = 3;
    struct Entry {
        std::uint64_t digest = 0;
        std::uint32_t seq = 0;   // which datagram this is, counted from 1; 0: unused
        std::uint32_t older = 0; // seq of the next older entry of the same hash bucket
        std::uint32_t at = 0;
        std::uint32_t size = 0;
        int ifindex = 0;
        std::array<int, kCopiesPerDatagram> copies{};
    };
    // The entry of `seq` if it is still in the ring, else null.
    Entry *Find(std::uint32_t seq);
    std::size_t Bucket(std::uint64_t digest) const { return digest & (m_buckets.size() - 1); }
    // Doubles the ring and the buckets, keeping every entry.
    void Grow();
    // Chains every entry of the ring into the buckets, oldest first.
    void Reindex();

    // Memory for the ring and the buckets: in huge pages where the system offers them, so that
    // growing to megabytes under a flood costs a few page faults instead of thousands, which
    // on a virtual machine made the first flood after start cost twice the CPU of later ones.
    template <class T> struct RingAllocator {
        using value_type = T;
        RingAllocator() = default;
        template <class U> explicit RingAllocator(const RingAllocator<U> &) {}
        T *allocate(std::size_t n) { return static_cast<T *>(AllocateRing(n * sizeof(T))); }
        void deallocate(T *p, std::size_t n) { FreeRing(p, n * sizeof(T)); }
        bool operator==(const RingAllocator &) const { return true; }
        bool operator!=(const RingAllocator &) const { return false; }
    };
    static void *AllocateRing(std::size_t bytes);
    static void FreeRing(void *p, std::size_t bytes);

    std::vector<Entry, RingAllocator<Entry>> m_entries; // entry of seq s at s % size; size a power of two
    std::vector<std::uint32_t, RingAllocator<std::uint32_t>> m_buckets; // newest seq of each bucket, 0 for none
    std::uint32_t m_seq = 0;                                            // seq of the newest entry
    // The interface of the newest entry, and when the newest entry came through another
    // interface than the one before it; the window holds datagrams of more than one interface
    // until kCopyWindowMs after that.
    int m_lastIfindex = 0;
    std::uint32_t m_switchedAt = 0;
    bool m_switched = false;
    bool m_indexed = false; // the buckets hold every entry (only while the window is mixed)
};

// A 64-bit digest of `size` bytes, for telling datagrams apart (not for security).
std::uint64_t DatagramDigest(const std::uint8_t *data, std::size_t size);

} // namespace pebble
