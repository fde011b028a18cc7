/*
 * An in-process LAN where links made by Factory and PlainCopy objects register under their own
 * address. Post queues one Delivery per other member, due a millisecond later, unless a blackout
 * or a seeded random draw drops it. A single-shot timer runs Deliver, which hands due datagrams to
 * each owner's OnPeerMessage in queue order and re-arms itself for the rest. A shared flag lets
 * links that outlive the LAN skip Leave.
 */
#include "support/LossyLan.h"

#include "net/Datagram.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace pebble::test {
namespace {

class LossyLink final : public CLink {
public:
    LossyLink(LossyLan &lan, CPeerOwner *owner, std::shared_ptr<bool> lanAlive)
        : m_lan(lan), m_owner(owner), m_lanAlive(std::move(lanAlive))
    {
    }
    ~LossyLink() override
    {
        // m_lanAlive turns false in ~LossyLan, so a link deleted after the LAN never calls into
        // it.
        if (m_open && *m_lanAlive)
            m_lan.Leave(this);
    }

    // Both arguments are ignored; opening only makes the link a LAN member.
    int Open(int, int) override
    {
        m_lan.Join(this, m_owner);
        m_open = true;
        return 1;
    }

    int Post(std::int32_t type, const void *data, std::size_t length) override
    {
        // Rejects posts before Open and payloads that PayloadFits refuses against
        // kLinkDatagramCap.
        if (!m_open || !PayloadFits(length, kLinkDatagramCap))
            return -1;
        m_lan.Post(this, type, data, length);
        // Reports the on-wire size even though the LAN carries no header: a 10-byte payload
        // returns 10 + kHeaderSize + kTerminatorSize.
        return static_cast<int>(length + kHeaderSize + kTerminatorSize);
    }

private:
    LossyLan &m_lan;
    CPeerOwner *m_owner;
    std::shared_ptr<bool> m_lanAlive;
    bool m_open = false;
};

} // namespace

LossyLan::LossyLan(std::uint32_t seed) : m_random(seed)
{
    m_clock.start();
    m_delivery.setSingleShot(true);
    m_delivery.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_delivery, &QTimer::timeout, [this] { Deliver(); });
}

LossyLan::~LossyLan()
{
    *m_alive = false;
}

LinkFactory LossyLan::Factory()
{
    // Each link holds its own copy of the flag, so the flag outlives the LAN.
    std::shared_ptr<bool> alive = m_alive;
    return [this, alive](CPeerOwner *owner) { return std::make_unique<LossyLink>(*this, owner, alive); };
}

void LossyLan::Blackout(const void *member, int ms)
{
    auto it = m_members.find(member);
    // Unknown members are ignored; a new blackout replaces the old one, measured on m_clock.
    if (it != m_members.end())
        it->second.blackoutUntil = m_clock.elapsed() + ms;
}

int LossyLan::Sent(std::int32_t type) const
{
    auto it = m_sent.find(type);
    return it == m_sent.end() ? 0 : it->second;
}

void LossyLan::Join(const void *member, CPeerOwner *owner)
{
    // Joining again resets any blackout (-1 means none).
    m_members[member] = Member{owner, -1};
}

void LossyLan::Leave(const void *member)
{
    m_members.erase(member);
}

void LossyLan::Post(const void *from, std::int32_t type, const void *data, std::size_t length)
{
    // Counted before any drop, so Sent counts posts, not deliveries.
    ++m_sent[type];
    // The payload as a link hands it over: followed by the two zero bytes, which it counts.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<const std::uint8_t *>(data),
                                                             static_cast<const std::uint8_t *>(data) + length);
    bytes->resize(length + kTerminatorSize, 0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const qint64 now = m_clock.elapsed();
    for (const auto &[member, m] : m_members) {
        if (member == from)
            continue; // a link drops its own datagrams by sender id
        // A blacked-out receiver short-circuits the test and takes no random draw, so the sequence
        // of draws depends on blackouts as well as on the seed.
        if (now < m.blackoutUntil || chance(m_random) < m_dropRate) {
            ++m_dropped;
            continue;
        }
        m_queue.push_back({now + 1, member, type, bytes});
    }
    // An armed timer keeps its earlier deadline; Deliver re-arms it for whatever is left.
    if (!m_queue.empty() && !m_delivery.isActive())
        m_delivery.start(1);
}

void LossyLan::Deliver()
{
    // In the order sent, as one network path delivers, whatever order the system's timers
    // would fire one timer per datagram in. A receiver may send in turn; what it sends is due
    // later and waits for the next round.
    const qint64 now = m_clock.elapsed();
    while (!m_queue.empty() && m_queue.front().due <= now) {
        const Delivery d = std::move(m_queue.front());
        m_queue.pop_front();
        // A member that left after the post is skipped without counting as dropped.
        auto it = m_members.find(d.to);
        if (it != m_members.end())
            it->second.owner->OnPeerMessage(d.type, d.bytes->data(), d.bytes->size());
    }
    if (!m_queue.empty())
        m_delivery.start(static_cast<int>(std::max<qint64>(m_queue.front().due - m_clock.elapsed(), 0)));
}

PlainCopy::PlainCopy(LossyLan &lan) : m_lan(lan)
{
    // The copy is both its membership key and its owner.
    m_lan.Join(this, this);
}

PlainCopy::~PlainCopy()
{
    m_lan.Leave(this);
}

bool PlainCopy::Click(int x, int y, int value)
{
    if (!m_board.SetCell(x, y, value))
        return false;
    SendBoard(MSG_BOARD);
    return true;
}

void PlainCopy::Join()
{
    // Cleared so that only the first MSG_BOARD_REPLY after this join is adopted; later replies are
    // ignored.
    m_synced = false;
    m_lan.Post(this, MSG_JOIN, "plain", 5);
}

void PlainCopy::OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size)
{
    switch (type) {
    // Post never delivers to the sender, so a copy does not answer its own join.
    case MSG_JOIN: SendBoard(MSG_BOARD_REPLY); break;
    case MSG_BOARD: m_board.LoadSnapshot(payload, size); break;
    case MSG_BOARD_REPLY:
        if (!m_synced)
            m_board.LoadSnapshot(payload, size);
        m_synced = true;
        break;
    default: break;
    }
}

void PlainCopy::SendBoard(std::int32_t type)
{
    std::uint8_t snapshot[kSnapshotSize];
    m_board.SaveSnapshot(snapshot);
    m_lan.Post(this, type, snapshot, sizeof snapshot);
}

} // namespace pebble::test
