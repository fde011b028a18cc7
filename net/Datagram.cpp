#include "Datagram.h"

#include "net/ByteOrder.h"
#include "net/LargeBlock.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pebble {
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
    const std::size_t header = std::min(size, kHeaderSize);
    m.payload = data + header;
    m.payloadSize = size - header;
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

std::vector<int> BroadcastInterfaces(const std::vector<InterfaceAddress> &addresses, int preferred)
{
    // Union-find over the interfaces, joined wherever two of them share a subnet.
    std::vector<int> indexes;
    for (const InterfaceAddress &a : addresses)
        indexes.push_back(a.ifindex);
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    const auto position = [&](int ifindex) {
        return static_cast<std::size_t>(std::lower_bound(indexes.begin(), indexes.end(), ifindex) - indexes.begin());
    };
    std::vector<std::size_t> parent(indexes.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    const auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        for (std::size_t j = i + 1; j < addresses.size(); ++j) {
            const InterfaceAddress &a = addresses[i], &b = addresses[j];
            if (a.netmask != b.netmask || (a.address & a.netmask) != (b.address & b.netmask))
                continue;
            const std::size_t ra = root(position(a.ifindex)), rb = root(position(b.ifindex));
            // The lower position stays the root: it is the group's lowest index.
            parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    std::vector<int> chosen;
    const bool hasPreferred = std::binary_search(indexes.begin(), indexes.end(), preferred);
    const std::size_t preferredRoot = hasPreferred ? root(position(preferred)) : indexes.size();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (root(i) != i)
            continue; // not the lowest of its group
        chosen.push_back(i == preferredRoot ? preferred : indexes[i]);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

std::uint64_t DatagramDigest(const std::uint8_t *data, std::size_t size)
{
    // Four independent lanes of eight bytes, each word mixed by a multiplication, so that the
    // multiplications of one step overlap: every datagram received is digested, and one
    // chain of 48 dependent multiplications for a board would cost several times more.
    // Any change of a byte or of the length changes the digest but for chance collisions.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t lane[4] = {0x243F6A8885A308D3ull ^ (size * kMultiplier), 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                             0x082EFA98EC4E6C89ull};
    const auto mix = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * kMultiplier;
        return h ^ (h >> 29);
    };
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, data + i + 8 * k, 8);
            lane[k] = mix(lane[k], word);
        }
    }
    for (int k = 0; i + 8 <= size; i += 8, ++k) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        lane[k] = mix(lane[k], word);
    }
    std::uint64_t tail = 0;
    if (i < size)
        std::memcpy(&tail, data + i, size - i);
    std::uint64_t h = mix(lane[0], tail);
    for (int k = 1; k < 4; ++k)
        h = mix(h, lane[k]);
    return h ^ (h >> 32);
}

CopyFilter::CopyFilter() : m_entries(kFirstEntries), m_buckets(kFirstEntries)
{
}

CopyFilter::Entry *CopyFilter::Find(std::uint32_t seq)
{
    if (seq == 0 || m_seq - seq >= m_entries.size())
        return nullptr; // overwritten since
    Entry &e = m_entries[seq & (m_entries.size() - 1)];
    return e.seq == seq ? &e : nullptr;
}

void *CopyFilter::AllocateRing(std::size_t bytes)
{
    return AllocateLargeBlock(bytes);
}

void CopyFilter::FreeRing(void *p, std::size_t bytes)
{
    FreeLargeBlock(p, bytes);
}

void CopyFilter::Grow()
{
    std::vector<Entry, RingAllocator<Entry>> entries(m_entries.size() * 2);
    for (std::size_t age = m_entries.size(); age-- > 0;) {
        const std::uint32_t seq = m_seq - static_cast<std::uint32_t>(age);
        if (const Entry *e = Find(seq))
            entries[seq & (entries.size() - 1)] = *e;
    }
    m_entries.swap(entries);
    m_buckets.assign(m_buckets.size() * 2, 0);
    if (m_indexed)
        Reindex();
}

void CopyFilter::Reindex()
{
    std::fill(m_buckets.begin(), m_buckets.end(), 0);
    // Oldest first, so that each bucket's chain runs from the newest entry to the oldest.
    for (std::size_t age = m_entries.size(); age-- > 0;) {
        Entry *e = Find(m_seq - static_cast<std::uint32_t>(age));
        if (!e)
            continue;
        std::uint32_t &head = m_buckets[Bucket(e->digest)];
        e->older = head;
        head = e->seq;
    }
}

bool CopyFilter::IsCopy(const std::uint8_t *data, std::size_t size, int ifindex, std::uint32_t nowMs)
{
    if (ifindex <= 0)
        return false; // the arriving interface is not known: nothing to compare
    if (ifindex != m_lastIfindex) {
        const Entry *newest = Find(m_seq);
        if (newest && nowMs - newest->at <= kCopyWindowMs) {
            m_switched = true; // the window now holds datagrams of two interfaces
            m_switchedAt = nowMs;
        }
        m_lastIfindex = ifindex;
    }
    const bool mixed = m_switched && nowMs - m_switchedAt <= kCopyWindowMs;
    if (!mixed)
        m_switched = false;
    if (mixed && !m_indexed) {
        m_indexed = true;
        Reindex();
    } else if (!mixed) {
        m_indexed = false;
    }

    const std::uint64_t digest = DatagramDigest(data, size);
    // The bucket's chain runs newest first: past the first entry too old, all are.
    for (Entry *e = mixed ? Find(m_buckets[Bucket(digest)]) : nullptr; e && nowMs - e->at <= kCopyWindowMs;
         e = Find(e->older)) {
        if (e->digest != digest || e->size != size)
            continue;
        // The same bytes heard last through this interface: no older hearing of them could
        // take this one as its copy, or it would have taken that one. So a datagram repeated
        // through one interface (a peer's joins, a resent board) costs one step, not one per
        // repeat in the window.
        if (e->ifindex == ifindex)
            break;
        auto free = std::find(e->copies.begin(), e->copies.end(), 0);
        if (std::find(e->copies.begin(), e->copies.end(), ifindex) != e->copies.end() || free == e->copies.end())
            continue; // this interface already had its copy of that one
        *free = ifindex;
        return true;
    }
    std::uint32_t seq = m_seq + 1;
    if (seq == 0)
        ++seq; // 0 marks an unused entry
    const Entry &oldest = m_entries[seq & (m_entries.size() - 1)];
    if (oldest.seq != 0 && nowMs - oldest.at <= kCopyWindowMs && m_entries.size() < kMaxEntries)
        Grow(); // the window holds more datagrams than the ring
    Entry &slot = m_entries[seq & (m_entries.size() - 1)];
    slot = Entry{};
    slot.digest = digest;
    slot.seq = seq;
    slot.at = nowMs;
    slot.size = static_cast<std::uint32_t>(size);
    slot.ifindex = ifindex;
    if (m_indexed) {
        std::uint32_t &head = m_buckets[Bucket(digest)];
        slot.older = head;
        head = seq;
    }
    m_seq = seq;
    return false;
}

std::size_t TextLength(const std::uint8_t *payload, std::size_t size)
{
    if (!payload)
        return 0;
    const void *zero = std::memchr(payload, 0, size);
    return zero ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(zero) - payload) : size;
}

} // namespace pebble
