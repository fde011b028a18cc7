#pragma once
// A LAN inside the test process, for what copies do with each other's boards when datagrams
// cross or are lost: main windows get links to it through their link factory, and copies that
// follow the plain protocol (adopt every MSG_BOARD, answer every MSG_JOIN, nothing more) join
// it as PlainCopy. A datagram reaches every other member a millisecond later, in the order
// sent, unless it is dropped: at random with a seeded rate, or because its receiver is blacked
// out for a while.
// No socket is opened, so no root is needed.
//
//   LossyLan lan(/*seed*/ 7);
//   window.SetLinkFactory(lan.Factory());   // the window's next session joins this LAN
//   lan.SetDropRate(0.1);
//   lan.Blackout(window.Link(), 200);       // everything for that window is lost for 200 ms

#include "board/Board.h"
#include "net/Link.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace pebble::test {

class LossyLan {
public:
    explicit LossyLan(std::uint32_t seed);
    ~LossyLan();
    LossyLan(const LossyLan &) = delete;
    LossyLan &operator=(const LossyLan &) = delete;

    // Links for a window's sessions; each joins the LAN when it opens and leaves when deleted.
    LinkFactory Factory();

    // The share of datagrams lost on the way to each receiver, drawn independently.
    void SetDropRate(double rate) { m_dropRate = rate; }
    // Every datagram for `member` sent within the next `ms` is lost.
    void Blackout(const void *member, int ms);

    // Datagrams sent by members, by type, and the deliveries dropped.
    int Sent(std::int32_t type) const;
    int Dropped() const { return m_dropped; }

    // Membership, for the links and plain copies.
    void Join(const void *member, CPeerOwner *owner);
    void Leave(const void *member);
    void Post(const void *from, std::int32_t type, const void *data, std::size_t length);

private:
    struct Member {
        CPeerOwner *owner = nullptr;
        qint64 blackoutUntil = -1;
    };
    // A datagram on its way to one member, due a millisecond after it was sent.
    struct Delivery {
        qint64 due;
        const void *to;
        std::int32_t type;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    void Deliver();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::map<const void *, Member> m_members;
    std::map<std::int32_t, int> m_sent;
    int m_dropped = 0;
    double m_dropRate = 0;
    std::mt19937 m_random;
    QElapsedTimer m_clock;
    std::deque<Delivery> m_queue;
    QTimer m_delivery;
};

// A copy that does exactly what the protocol says and nothing more: it adopts every MSG_BOARD it
// hears, the first MSG_BOARD_REPLY after it joins, answers MSG_JOIN with its board, and sends
// its board once after each change of its own.
class PlainCopy final : public CPeerOwner {
public:
    explicit PlainCopy(LossyLan &lan);
    ~PlainCopy();
    PlainCopy(const PlainCopy &) = delete;
    PlainCopy &operator=(const PlainCopy &) = delete;

    // A click that sets cell (x, y) to `value`; sends the board when the cell changed.
    bool Click(int x, int y, int value);
    // Joins as a copy does: MSG_JOIN, then the first reply is adopted.
    void Join();

    const Board &Model() const { return m_board; }
    void OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size) override;

private:
    void SendBoard(std::int32_t type);

    LossyLan &m_lan;
    Board m_board;
    bool m_synced = true;
};

} // namespace pebble::test
