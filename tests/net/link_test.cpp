// The datagram link on a simulated LAN: every socket here, the links' and the plain ones that
// stand in for other programs, is made inside a host namespace of the LAN.

#include "net/PeerSocket.h"
#include "net/TickCount.h"
#include "support/EventLoop.h"
#include "support/HostSocket.h"
#include "support/SimulatedLan.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pebble::test;

namespace {

constexpr int kPort = HostSocket::kSessionPort;

Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + 1); // no zero runs worth speaking of
    return out;
}

// What an owner was given: the type, the `size` bytes the link said arrived, and the two bytes
// after them, which must read as zero.
struct Message {
    std::int32_t type;
    Bytes payload;
    Bytes after;
};

class Recorder final : public CPeerOwner {
public:
    void OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size) override
    {
        messages.push_back({type, Bytes(payload, payload + size), Bytes(payload + size, payload + size + 2)});
        if (then)
            then();
    }
    bool Has(std::int32_t type, const Bytes &payload) const
    {
        for (const Message &m : messages)
            if (m.type == type && m.payload == payload)
                return true;
        return false;
    }
    std::vector<Message> messages;
    std::function<void()> then;
};

// A text as it arrives: its bytes and the two zero bytes.
Bytes Arrived(const std::string &text)
{
    Bytes out = ToBytes(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Bytes waiting in the receive queue of the UDP socket bound to `port` on a host (-1 if there
// is no such socket).
long QueuedBytes(SimulatedLan &lan, int host, int port)
{
    return lan.InHost(host, [&] { return UdpReceiveQueue("/proc/thread-self/net/udp", port); });
}

// Sends one datagram to `anchor` (bound on `address`) after whatever `from` sent before and
// waits for it, without running the event loop: what went the same way before it is queued
// at its destination by then.
bool ArrivedBehind(const HostSocket &from, const HostSocket &anchor, const std::string &address)
{
    Bytes got;
    return from.SendTo({'!'}, address, kPort + 1) && anchor.Receive(&got) && got == Bytes({'!'});
}

class Link : public ::testing::Test {
protected:
    // The LAN, or null after marking the test skipped with the reason.
    std::unique_ptr<SimulatedLan> StartLan(const SimulatedLan::Options &options)
    {
        auto lan = SimulatedLan::Create(options, &m_why);
        return lan;
    }

    // A link opened inside a host, made as for a socket layer that reported `reported` as its
    // largest datagram; null if Open failed.
    std::unique_ptr<CPeerSocket> OpenLink(SimulatedLan &lan, int host, CPeerOwner &owner, std::uint32_t id,
                                          int noRoute = 1, int port = kPort,
                                          std::uint16_t reported = pebble::kMaxUdpPayload)
    {
        auto link = std::make_unique<CPeerSocket>(&owner, reported, id);
        const int opened = lan.InHost(host, [&] { return link->Open(port, noRoute); });
        return opened == 1 ? std::move(link) : nullptr;
    }

    std::string m_why;
};

#define START_LAN(var, options)                                                                                        \
    auto var = StartLan(options);                                                                                      \
    if (!var)                                                                                                          \
    GTEST_SKIP() << m_why

SimulatedLan::Options Hosts(int count, SimulatedLan::DefaultRoute route = SimulatedLan::DefaultRoute::Device)
{
    SimulatedLan::Options options;
    options.hosts = count;
    options.route = route;
    return options;
}

// ---------------------------------------------------------------------------------------------
// Two links exchange datagrams whatever the routes and the no-routing choice.

struct RouteCase {
    const char *name;
    SimulatedLan::DefaultRoute route;
    bool gatewayHost;
    int noRoute;
};

void PrintTo(const RouteCase &c, std::ostream *out)
{
    *out << c.name;
}

class LinkExchange : public Link, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(LinkExchange, TwoLinksOnTwoHostsHearEachOther)
{
    const RouteCase c = GetParam();
    SimulatedLan::Options options = Hosts(2, c.route);
    options.gatewayHost = c.gatewayHost;
    START_LAN(lan, options);
    Recorder ownerA, ownerB;
    auto a = OpenLink(*lan, 0, ownerA, 0xA0A0A0A0u, c.noRoute);
    auto b = OpenLink(*lan, 1, ownerB, 0xB0B0B0B0u, c.noRoute);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->MaxDatagram(), 1024);

    const Bytes board = Pattern(369, 3);
    EXPECT_EQ(a->PostText("hello"), 15);
    EXPECT_EQ(a->Post(pebble::MSG_BOARD, board.data(), board.size()), 379);
    EXPECT_EQ(b->PostText(pebble::MSG_JOIN, "taro"), 14);

    ASSERT_TRUE(PumpUntil([&] { return ownerB.messages.size() >= 2 && ownerA.messages.size() >= 1; }))
        << "B got " << ownerB.messages.size() << ", A got " << ownerA.messages.size();
    ASSERT_EQ(ownerB.messages.size(), 2u);
    EXPECT_EQ(ownerB.messages[0].type, pebble::MSG_CHAT);
    EXPECT_EQ(ownerB.messages[0].payload, Arrived("hello"));
    EXPECT_EQ(ownerB.messages[1].type, pebble::MSG_BOARD);
    Bytes boardArrived = board;
    boardArrived.insert(boardArrived.end(), {0, 0});
    EXPECT_EQ(ownerB.messages[1].payload, boardArrived);
    ASSERT_EQ(ownerA.messages.size(), 1u);
    EXPECT_EQ(ownerA.messages[0].type, pebble::MSG_JOIN);
    EXPECT_EQ(ownerA.messages[0].payload, Arrived("taro"));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, LinkExchange,
    ::testing::Values(RouteCase{"DefaultDevRouted", SimulatedLan::DefaultRoute::Device, false, 0},
                      RouteCase{"DefaultDevNoRoute", SimulatedLan::DefaultRoute::Device, false, 1},
                      RouteCase{"GatewayAbsentRouted", SimulatedLan::DefaultRoute::Gateway, false, 0},
                      RouteCase{"GatewayAbsentNoRoute", SimulatedLan::DefaultRoute::Gateway, false, 1},
                      RouteCase{"GatewayPresentRouted", SimulatedLan::DefaultRoute::Gateway, true, 0},
                      RouteCase{"GatewayPresentNoRoute", SimulatedLan::DefaultRoute::Gateway, true, 1},
                      RouteCase{"NoDefaultRouteRouted", SimulatedLan::DefaultRoute::None, false, 0},
                      RouteCase{"NoDefaultRouteNoRoute", SimulatedLan::DefaultRoute::None, false, 1}),
    [](const ::testing::TestParamInfo<RouteCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Sender ids.

TEST_F(Link, DropsItsOwnBroadcastsComingBack)
{
    START_LAN(lan, Hosts(2));
    Recorder ownerA, ownerB;
    auto a = OpenLink(*lan, 0, ownerA, 0x0A);
    auto b = OpenLink(*lan, 1, ownerB, 0x0B);
    ASSERT_TRUE(a && b);

    ASSERT_EQ(a->PostText("own"), 13);
    ASSERT_TRUE(PumpUntil([&] { return ownerB.Has(pebble::MSG_CHAT, Arrived("own")); }));
    // A's own copy came back before B's answer can reach it; A must have read and dropped it.
    ASSERT_EQ(b->PostText("marker"), 16);
    ASSERT_TRUE(PumpUntil([&] { return ownerA.Has(pebble::MSG_CHAT, Arrived("marker")); }));
    ASSERT_EQ(ownerA.messages.size(), 1u);
}

TEST_F(Link, IgnoresAnotherLinkWithTheSameSenderId)
{
    START_LAN(lan, Hosts(3));
    Recorder ownerA, ownerTwin, ownerB;
    auto a = OpenLink(*lan, 0, ownerA, 0x5A5A);
    auto twin = OpenLink(*lan, 1, ownerTwin, 0x5A5A);
    auto b = OpenLink(*lan, 2, ownerB, 0x0B);
    ASSERT_TRUE(a && twin && b);

    ASSERT_EQ(twin->PostText("same id"), 17);
    ASSERT_TRUE(PumpUntil([&] { return ownerB.Has(pebble::MSG_CHAT, Arrived("same id")); }));
    ASSERT_EQ(b->PostText("marker"), 16);
    ASSERT_TRUE(PumpUntil([&] { return ownerA.Has(pebble::MSG_CHAT, Arrived("marker")); }));
    ASSERT_EQ(ownerA.messages.size(), 1u) << "the twin's datagram was dispatched";
}

// ---------------------------------------------------------------------------------------------
// Datagrams from other programs, sent by a plain socket to the link's host; each is followed
// by a normal 5-byte datagram (sender 0x51, type 99) that must still be received.

const Bytes kFollower = {0x51, 0, 0, 0, 99};

struct RawCase {
    const char *name;
    Bytes datagram;
    bool dispatched;
    std::int32_t type;       // when dispatched
    std::size_t payloadSize; // when dispatched
};

void PrintTo(const RawCase &c, std::ostream *out)
{
    *out << c.name;
}

class RawDatagram : public Link, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawDatagram, IsDispatchedOrDiscardedAndTheNextOneStillArrives)
{
    const RawCase c = GetParam();
    START_LAN(lan, Hosts(2, SimulatedLan::DefaultRoute::None));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0xB0B0B0B0u);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0);
    ASSERT_TRUE(other.ok());

    ASSERT_TRUE(other.SendTo(c.datagram, lan->HostAddress(1)));
    ASSERT_TRUE(other.SendTo(kFollower, lan->HostAddress(1)));
    ASSERT_TRUE(PumpUntil([&] { return owner.Has(99, {}); }));

    ASSERT_EQ(owner.messages.size(), c.dispatched ? 2u : 1u);
    if (c.dispatched) {
        const Message &m = owner.messages[0];
        EXPECT_EQ(m.type, c.type);
        ASSERT_EQ(m.payload.size(), c.payloadSize);
        EXPECT_TRUE(std::equal(m.payload.begin(), m.payload.end(),
                               c.datagram.begin() + std::min<std::size_t>(8, c.datagram.size())));
        EXPECT_EQ(m.after, Bytes({0, 0})) << "bytes after what arrived must read as zero";
    }
}

Bytes Filled(std::size_t size, std::int32_t type)
{
    Bytes out = Pattern(size, 9);
    if (size >= 8) {
        const Bytes header = Framed(0x51, type, {});
        std::copy(header.begin(), header.begin() + 8, out.begin());
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RawDatagram,
    ::testing::Values(RawCase{"Empty", {}, false, 0, 0}, RawCase{"OneByte", {0x42}, true, 0, 0},
                      RawCase{"FourBytes", {0x42, 0, 0, 1}, true, 0, 0},
                      RawCase{"FiveBytesTypeIsFifthByte", {0x42, 0, 0, 0, 0x2A}, true, 0x2A, 0},
                      RawCase{"SevenBytes", {0x42, 0, 0, 0, 5, 6, 7}, true, 0x070605, 0},
                      RawCase{"HeaderOnly", {0x42, 0, 0, 0, 22, 0, 0, 0}, true, 22, 0},
                      RawCase{"NineBytesNoTerminator", {0x42, 0, 0, 0, 13, 0, 0, 0, 'x'}, true, 13, 1},
                      RawCase{"LargestPayloadFramed", Framed(0x51, 13, Pattern(1016, 1)), false, 0, 0},
                      RawCase{"Huge", Filled(60000, 13), false, 0, 0}),
    [](const ::testing::TestParamInfo<RawCase> &info) { return std::string(info.param.name); });

TEST_F(Link, AShortDatagramAfterALongOneReadsNothingOfTheLongOne)
{
    START_LAN(lan, Hosts(2, SimulatedLan::DefaultRoute::None));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0xB0B0B0B0u);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0);
    ASSERT_TRUE(other.ok());

    Bytes full(1024, 0xEE);
    full[0] = 0x51; // not the link's id
    ASSERT_TRUE(other.SendTo(full, lan->HostAddress(1)));
    ASSERT_TRUE(other.SendTo({0x51, 0, 0, 0, 0x2A}, lan->HostAddress(1)));
    ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes("ab")), lan->HostAddress(1)));
    ASSERT_TRUE(PumpUntil([&] { return owner.messages.size() >= 3; }));

    ASSERT_EQ(owner.messages.size(), 3u);
    EXPECT_EQ(owner.messages[1].type, 0x2A) << "missing header bytes must read as zero, not as the last datagram's";
    EXPECT_EQ(owner.messages[1].after, Bytes({0, 0}));
    EXPECT_EQ(owner.messages[2].payload, Arrived("ab"));
    EXPECT_EQ(owner.messages[2].after, Bytes({0, 0}));
}

// ---------------------------------------------------------------------------------------------
// The largest datagram the socket layer reported, given to the link when it is made: the link
// posts and reads datagrams up to it, capped at 1024. A longer datagram of another program is
// read off the queue and discarded whole.

struct LimitCase {
    const char *name;
    std::uint16_t reported;
    std::uint16_t maxDatagram; // the most the link posts and reads
};

void PrintTo(const LimitCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReportedSize : public Link, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ReportedSize, BoundsWhatTheLinkPostsAndWhatItDispatches)
{
    const LimitCase c = GetParam();
    START_LAN(lan, Hosts(2, SimulatedLan::DefaultRoute::None));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0xB0B0B0B0u, 1, kPort, c.reported);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->MaxDatagram(), c.maxDatagram);

    // The header and the payload fill the limit; the two terminator bytes come on top.
    if (c.maxDatagram >= pebble::kHeaderSize) {
        const Bytes fits = Pattern(c.maxDatagram - pebble::kHeaderSize, 1), tooLong = Pattern(fits.size() + 1, 1);
        EXPECT_EQ(link->Post(pebble::MSG_BOARD, fits.data(), fits.size()), c.maxDatagram + 2);
        EXPECT_EQ(link->Post(pebble::MSG_BOARD, tooLong.data(), tooLong.size()), -1);
    } else {
        EXPECT_EQ(link->Post(pebble::MSG_JOIN, nullptr, 0), -1);
        EXPECT_EQ(link->PostText("x"), -1);
    }

    HostSocket other(*lan, 0), anchor(*lan, 1, kPort + 1);
    ASSERT_TRUE(other.ok() && anchor.ok());
    const Bytes atLimit = Filled(c.maxDatagram, 13), overLimit = Filled(c.maxDatagram + 1u, 13);
    if (!atLimit.empty()) {
        ASSERT_TRUE(other.SendTo(atLimit, lan->HostAddress(1)));
    }
    ASSERT_TRUE(other.SendTo(overLimit, lan->HostAddress(1)));
    ASSERT_TRUE(ArrivedBehind(other, anchor, lan->HostAddress(1)));
    ASSERT_GT(QueuedBytes(*lan, 1, kPort), 0);
    // Everything is read off the queue; only the datagram within the limit is dispatched.
    EXPECT_TRUE(PumpUntil([&] { return QueuedBytes(*lan, 1, kPort) == 0; }));
    PumpFor(100);
    if (atLimit.empty()) {
        EXPECT_TRUE(owner.messages.empty());
        return;
    }
    ASSERT_EQ(owner.messages.size(), 1u);
    const std::size_t header = std::min<std::size_t>(pebble::kHeaderSize, atLimit.size());
    EXPECT_EQ(owner.messages[0].payload, Bytes(atLimit.begin() + static_cast<std::ptrdiff_t>(header), atLimit.end()));
    EXPECT_EQ(owner.messages[0].after, Bytes({0, 0})) << "bytes after what arrived must read as zero";
}

INSTANTIATE_TEST_SUITE_P(Limits, ReportedSize,
                         ::testing::Values(LimitCase{"TheIPv4LimitCappedAt1024", pebble::kMaxUdpPayload, 1024},
                                           LimitCase{"Exactly1024", 1024, 1024}, LimitCase{"Of500", 500, 500},
                                           LimitCase{"TheHeaderAlone", 8, 8}, LimitCase{"ShorterThanAHeader", 5, 5},
                                           LimitCase{"Zero", 0, 0}),
                         [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Payload limits between two links.

TEST_F(Link, PostsUpTo1016PayloadBytesAndAPeerReadsDatagramsUpTo1024Bytes)
{
    START_LAN(lan, Hosts(2));
    Recorder ownerA, ownerB;
    auto a = OpenLink(*lan, 0, ownerA, 0x0A);
    auto b = OpenLink(*lan, 1, ownerB, 0x0B);
    ASSERT_TRUE(a && b);

    const Bytes largest = Pattern(1016, 4), fitting = Pattern(1014, 5), tooLong = Pattern(1017, 6);
    EXPECT_EQ(a->Post(13, tooLong.data(), tooLong.size()), -1);
    EXPECT_EQ(a->Post(13, largest.data(), largest.size()), 1026); // 1026 bytes: B discards it
    EXPECT_EQ(a->Post(13, fitting.data(), fitting.size()), 1024); // exactly what B reads
    EXPECT_EQ(a->PostText("end"), 13);
    ASSERT_TRUE(PumpUntil([&] { return ownerB.Has(13, Arrived("end")); }));

    ASSERT_EQ(ownerB.messages.size(), 2u);
    Bytes fittingArrived = fitting;
    fittingArrived.insert(fittingArrived.end(), {0, 0});
    EXPECT_EQ(ownerB.messages[0].payload, fittingArrived);
    EXPECT_EQ(ownerB.messages[0].after, Bytes({0, 0}));
}

// ---------------------------------------------------------------------------------------------
// What goes on the wire.

TEST_F(Link, SendsTheExactLayoutAsALimitedBroadcastFromItsOwnAddressAndPort)
{
    START_LAN(lan, Hosts(2, SimulatedLan::DefaultRoute::None));
    Recorder owner;
    auto link = OpenLink(*lan, 0, owner, 0x01020304u, 1);
    ASSERT_TRUE(link);
    HostSocket listener(*lan, 1, kPort);
    ASSERT_TRUE(listener.ok());
    // A second address on the same interface must not make the datagram go out twice.
    ASSERT_EQ(SimulatedLan::Ip({"-n", lan->HostNamespace(0), "addr", "add", "10.77.0.101/24", "dev",
                                SimulatedLan::InterfaceName(0)}),
              0);

    const Bytes board = Pattern(369, 8);
    ASSERT_EQ(link->Post(pebble::MSG_BOARD, board.data(), board.size()), 379);
    ASSERT_EQ(link->PostText(pebble::MSG_CHAT, std::string("a\0b", 3)), 13);
    ASSERT_EQ(link->PostText(pebble::MSG_JOIN, ""), 10);

    const std::vector<Bytes> expected = {
        Framed(0x01020304u, pebble::MSG_BOARD, board),
        {0x04, 0x03, 0x02, 0x01, 13, 0, 0, 0, 'a', 0, 'b', 0, 0},
        {0x04, 0x03, 0x02, 0x01, 21, 0, 0, 0, 0, 0},
    };
    for (const Bytes &want : expected) {
        Bytes got;
        std::string destination, source;
        ASSERT_TRUE(listener.Receive(&got, &destination, &source));
        EXPECT_EQ(got, want);
        EXPECT_EQ(destination, "255.255.255.255");
        EXPECT_EQ(source, lan->HostAddress(0) + ":" + std::to_string(kPort));
    }
    Bytes extra;
    EXPECT_FALSE(listener.Receive(&extra, nullptr, nullptr, 200)) << "a datagram went out more than once";
}

TEST_F(Link, AHostOnTwoSegmentsSendsOnBothAndHearsBoth)
{
    SimulatedLan::Options options = Hosts(3, SimulatedLan::DefaultRoute::None);
    options.segments = {{0, 1}, {0, 2}}; // host 0 on both, host 1 on the first, host 2 on the second
    START_LAN(lan, options);
    Recorder owner0, owner1, owner2;
    auto link0 = OpenLink(*lan, 0, owner0, 0x10);
    auto link1 = OpenLink(*lan, 1, owner1, 0x11);
    auto link2 = OpenLink(*lan, 2, owner2, 0x12);
    ASSERT_TRUE(link0 && link1 && link2);

    ASSERT_EQ(link0->PostText("both"), 14);
    ASSERT_EQ(link1->PostText("from 1"), 16);
    ASSERT_EQ(link2->PostText("from 2"), 16);
    ASSERT_TRUE(PumpUntil([&] {
        return owner0.messages.size() >= 2 && owner1.Has(13, Arrived("both")) && owner2.Has(13, Arrived("both"));
    }));
    EXPECT_TRUE(owner0.Has(13, Arrived("from 1")));
    EXPECT_TRUE(owner0.Has(13, Arrived("from 2")));

    // Each segment carried one copy, and nothing crossed between the segments.
    ASSERT_EQ(link0->PostText("end"), 13);
    ASSERT_TRUE(PumpUntil([&] { return owner1.Has(13, Arrived("end")) && owner2.Has(13, Arrived("end")); }));
    for (const Recorder *owner : {&owner1, &owner2}) {
        ASSERT_EQ(owner->messages.size(), 2u);
        EXPECT_EQ(owner->messages[0].payload, Arrived("both"));
    }
    EXPECT_EQ(owner0.messages.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// A host with two interfaces on one LAN (a laptop's wired and wireless interface): host 0 holds
// lan0 and lan0b on segment 0, host 1 runs a link, host 2 a plain socket on the session port
// that counts what goes on the wire.

struct TwoInterfaceCase {
    const char *name;
    SimulatedLan::DefaultRoute route;
    bool defaultOnSecond; // the default route moved to the second interface
};

void PrintTo(const TwoInterfaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class TwoInterfaces : public Link, public ::testing::WithParamInterface<TwoInterfaceCase> {
protected:
    void SetUp() override
    {
        const TwoInterfaceCase c = GetParam();
        SimulatedLan::Options options = Hosts(3, c.route);
        options.secondInterfaces = {{0, 0}};
        m_lan = StartLan(options);
        if (!m_lan)
            GTEST_SKIP() << m_why;
        if (c.defaultOnSecond) {
            ASSERT_EQ(SimulatedLan::Ip({"-n", m_lan->HostNamespace(0), "route", "replace", "default", "dev",
                                        SimulatedLan::SecondInterfaceName(0)}),
                      0);
        }
        m_link0 = OpenLink(*m_lan, 0, m_owner0, 0x10);
        m_link1 = OpenLink(*m_lan, 1, m_owner1, 0x11);
        ASSERT_TRUE(m_link0 && m_link1);
        m_listener = std::make_unique<HostSocket>(*m_lan, 2, kPort);
        ASSERT_TRUE(m_listener->ok());
    }

    // The address host 0 sends from: its interface holding the default route, else the
    // first one.
    std::string Sender() const
    {
        return (GetParam().defaultOnSecond ? m_lan->SecondAddress(0) : m_lan->HostAddress(0)) + ":" +
               std::to_string(kPort);
    }

    std::unique_ptr<SimulatedLan> m_lan;
    Recorder m_owner0, m_owner1;
    std::unique_ptr<CPeerSocket> m_link0, m_link1;
    std::unique_ptr<HostSocket> m_listener;
};

TEST_P(TwoInterfaces, EachPostReachesTheLanOnceFromOneInterface)
{
    const Bytes board = Pattern(369, 2);
    ASSERT_EQ(m_link0->PostText(pebble::MSG_JOIN, "taro"), 14);
    ASSERT_EQ(m_link0->PostText("taro entry as taro"), 28);
    ASSERT_EQ(m_link0->PostText("a chat line"), 21);
    ASSERT_EQ(m_link0->Post(pebble::MSG_BOARD, board.data(), board.size()), 379);

    const std::vector<Bytes> expected = {
        Framed(0x10, pebble::MSG_JOIN, ToBytes("taro")),
        Framed(0x10, pebble::MSG_CHAT, ToBytes("taro entry as taro")),
        Framed(0x10, pebble::MSG_CHAT, ToBytes("a chat line")),
        Framed(0x10, pebble::MSG_BOARD, board),
    };
    for (const Bytes &want : expected) {
        Bytes got;
        std::string source;
        ASSERT_TRUE(m_listener->Receive(&got, nullptr, &source));
        EXPECT_EQ(got, want);
        EXPECT_EQ(source, Sender());
    }
    Bytes extra;
    EXPECT_FALSE(m_listener->Receive(&extra, nullptr, nullptr, 300)) << "a post went out twice on one LAN";

    ASSERT_TRUE(PumpUntil([&] { return m_owner1.messages.size() >= 4; }));
    PumpFor(200);
    EXPECT_EQ(m_owner1.messages.size(), 4u) << "the peer link dispatched a post twice";
}

TEST_P(TwoInterfaces, EachBroadcastOfAPeerIsDispatchedOnceAndRepeatsAreKept)
{
    ASSERT_EQ(m_link1->PostText(pebble::MSG_JOIN, "hanako"), 16);
    ASSERT_EQ(m_link1->PostText("line"), 14);
    ASSERT_EQ(m_link1->PostText("line"), 14); // the same bytes posted again: both are shown
    ASSERT_EQ(m_link1->PostText("end"), 13);
    ASSERT_TRUE(PumpUntil([&] { return m_owner0.Has(13, Arrived("end")); }));
    PumpFor(200);
    ASSERT_EQ(m_owner0.messages.size(), 4u) << "broadcasts heard through both interfaces were dispatched twice";
    EXPECT_EQ(m_owner0.messages[0].payload, Arrived("hanako"));
    EXPECT_EQ(m_owner0.messages[1].payload, Arrived("line"));
    EXPECT_EQ(m_owner0.messages[2].payload, Arrived("line"));

    // The same datagram sent twice to one address comes in through one interface: both kept.
    HostSocket other(*m_lan, 2);
    ASSERT_TRUE(other.ok());
    const Bytes twice = Framed(0x51, 13, ToBytes("twice"));
    ASSERT_TRUE(other.SendTo(twice, m_lan->HostAddress(0)));
    ASSERT_TRUE(other.SendTo(twice, m_lan->HostAddress(0)));
    ASSERT_TRUE(PumpUntil([&] { return m_owner0.messages.size() >= 6; }));
    EXPECT_EQ(m_owner0.messages[4].payload, Arrived("twice"));
    EXPECT_EQ(m_owner0.messages[5].payload, Arrived("twice"));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, TwoInterfaces,
    ::testing::Values(TwoInterfaceCase{"DefaultRouteOnTheFirst", SimulatedLan::DefaultRoute::Device, false},
                      TwoInterfaceCase{"DefaultRouteOnTheSecond", SimulatedLan::DefaultRoute::Device, true},
                      TwoInterfaceCase{"NoDefaultRoute", SimulatedLan::DefaultRoute::None, false}),
    [](const ::testing::TestParamInfo<TwoInterfaceCase> &info) { return std::string(info.param.name); });

TEST_F(Link, ASendWithNoInterfaceUpFailsAndSendingResumesWhenItComesBack)
{
    START_LAN(lan, Hosts(2));
    Recorder ownerA, ownerB;
    auto a = OpenLink(*lan, 0, ownerA, 0x0A);
    auto b = OpenLink(*lan, 1, ownerB, 0x0B);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->PostText("first"), 15); // the interface list is made and kept
    ASSERT_TRUE(PumpUntil([&] { return ownerB.Has(13, Arrived("first")); }));

    const std::string &host = lan->HostNamespace(0);
    const std::string iface = SimulatedLan::InterfaceName(0);
    ASSERT_EQ(SimulatedLan::Ip({"-n", host, "link", "set", iface, "down"}), 0);
    EXPECT_EQ(a->PostText("lost"), -1);
    ASSERT_EQ(SimulatedLan::Ip({"-n", host, "link", "set", iface, "up"}), 0);

    // The interface may take a moment to carry traffic again: post until one arrives.
    QElapsedTimer clock;
    clock.start();
    int result = -1;
    for (int round = 0; round < 40 && clock.elapsed() < kWaitMs && !ownerB.Has(13, Arrived("again")); ++round) {
        result = a->PostText("again");
        EXPECT_EQ(result, 15);
        PumpUntil([&] { return ownerB.Has(13, Arrived("again")); }, 50);
    }
    EXPECT_TRUE(ownerB.Has(13, Arrived("again")));
    EXPECT_FALSE(ownerB.Has(13, Arrived("lost")));
}

// ---------------------------------------------------------------------------------------------
// Opening and the link's end.

TEST_F(Link, ASecondOpenOnAPortTakenOnTheSameHostFails)
{
    START_LAN(lan, Hosts(1));
    Recorder owner;
    auto first = OpenLink(*lan, 0, owner, 1);
    ASSERT_TRUE(first);
    auto second = std::make_unique<CPeerSocket>(&owner, pebble::kMaxUdpPayload, 2);
    EXPECT_EQ(lan->InHost(0, [&] { return second->Open(kPort, 1); }), 0);
    EXPECT_TRUE(OpenLink(*lan, 0, owner, 3, 1, kPort + 1)) << "another port is free";

    HostSocket program(*lan, 0, kPort + 2);
    ASSERT_TRUE(program.ok());
    auto third = std::make_unique<CPeerSocket>(&owner, pebble::kMaxUdpPayload, 4);
    EXPECT_EQ(lan->InHost(0, [&] { return third->Open(kPort + 2, 0); }), 0) << "a port another program holds";

    first.reset();
    EXPECT_TRUE(OpenLink(*lan, 0, owner, 5)) << "the port is free again once the link is gone";
}

TEST_F(Link, AfterDestructionDatagramsStillQueuedAreNotDispatched)
{
    START_LAN(lan, Hosts(2));
    Recorder gone, next;
    auto link = OpenLink(*lan, 1, gone, 0x0B);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0), anchor(*lan, 1, kPort + 1);
    ASSERT_TRUE(other.ok() && anchor.ok());
    for (const char *text : {"one", "two", "three"})
        ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes(text)), lan->HostAddress(1)));
    // Without running the event loop: the kernel holds them for the link now.
    ASSERT_TRUE(ArrivedBehind(other, anchor, lan->HostAddress(1)));
    ASSERT_GT(QueuedBytes(*lan, 1, kPort), 0);

    link.reset();
    PumpFor(200);
    EXPECT_TRUE(gone.messages.empty());

    // A new link on the port starts with an empty queue.
    auto again = OpenLink(*lan, 1, next, 0x0C);
    ASSERT_TRUE(again);
    ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes("fresh")), lan->HostAddress(1)));
    ASSERT_TRUE(PumpUntil([&] { return !next.messages.empty(); }));
    ASSERT_EQ(next.messages.size(), 1u);
    EXPECT_EQ(next.messages[0].payload, Arrived("fresh"));
    EXPECT_TRUE(gone.messages.empty());
}

TEST_F(Link, AnOwnerMayDeleteTheLinkWhileItDispatches)
{
    START_LAN(lan, Hosts(2));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    owner.then = [&] { link.reset(); };
    HostSocket other(*lan, 0), anchor(*lan, 1, kPort + 1);
    ASSERT_TRUE(other.ok() && anchor.ok());
    for (const char *text : {"one", "two", "three"})
        ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes(text)), lan->HostAddress(1)));
    // All three wait at once, so the deletion happens with more datagrams ready to be taken.
    ASSERT_TRUE(ArrivedBehind(other, anchor, lan->HostAddress(1)));

    ASSERT_TRUE(PumpUntil([&] { return !link; }));
    PumpFor(200);
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0].payload, Arrived("one"));
}

TEST_F(Link, AQueueFullOfDatagramsIsTakenOneAtATimeWithoutStarvingTheEventLoop)
{
    START_LAN(lan, Hosts(2));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0), anchor(*lan, 1, kPort + 1);
    ASSERT_TRUE(other.ok() && anchor.ok());
    constexpr int kSent = 150;
    for (int i = 0; i < kSent; ++i)
        ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes(std::to_string(i))), lan->HostAddress(1)));
    ASSERT_TRUE(ArrivedBehind(other, anchor, lan->HostAddress(1)));

    // An event posted by the first dispatch must run while most of the queue still waits. Each
    // dispatch takes a while, as a line being laid out does: the 150 together take far longer
    // than the link may keep the event loop waiting, however few datagrams it takes a pass.
    int seenWhenPostedRan = -1;
    owner.then = [&] {
        if (owner.messages.size() == 1)
            QMetaObject::invokeMethod(
                link.get(), [&] { seenWhenPostedRan = static_cast<int>(owner.messages.size()); }, Qt::QueuedConnection);
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 100000)
            QThread::usleep(10);
    };
    ASSERT_TRUE(PumpUntil([&] { return owner.messages.size() >= kSent && seenWhenPostedRan >= 0; }));

    EXPECT_LT(seenWhenPostedRan, kSent) << "the link took the whole queue before the event loop ran again";
    ASSERT_EQ(owner.messages.size(), static_cast<std::size_t>(kSent));
    for (int i = 0; i < kSent; ++i)
        EXPECT_EQ(owner.messages[static_cast<std::size_t>(i)].payload, Arrived(std::to_string(i)));
}

TEST_F(Link, ADatagramArrivingDuringALongDispatchIsTakenBeforeWhatThatDispatchPosted)
{
    START_LAN(lan, Hosts(2));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0), anchor(*lan, 1, kPort + 1);
    ASSERT_TRUE(other.ok() && anchor.ok());
    // The line's dispatch asks for something later (as a repaint is asked for), and while it
    // still runs a join comes in: the join is answered first. An attempt in which the
    // machine held the dispatch up past the notification's 2 ms proves nothing, and is made
    // again.
    bool conclusive = false;
    for (int attempt = 0; attempt < 5 && !conclusive; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::size_t first = owner.messages.size();
        int seenWhenPostedRan = -1;
        bool joinQueued = false;
        qint64 took = 0;
        owner.then = [&] {
            if (owner.messages.size() != first + 1)
                return;
            QElapsedTimer busy;
            busy.start();
            QMetaObject::invokeMethod(
                link.get(), [&] { seenWhenPostedRan = static_cast<int>(owner.messages.size() - first); },
                Qt::QueuedConnection);
            joinQueued = other.SendTo(Framed(0x51, 21, ToBytes("taro")), lan->HostAddress(1)) &&
                         ArrivedBehind(other, anchor, lan->HostAddress(1));
            while (busy.nsecsElapsed() < 300000) // a long line being laid out
                QThread::usleep(50);
            took = busy.nsecsElapsed();
        };
        ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes("a long line")), lan->HostAddress(1)));
        ASSERT_TRUE(PumpUntil([&] { return owner.messages.size() >= first + 2 && seenWhenPostedRan >= 0; }));
        ASSERT_TRUE(joinQueued);
        EXPECT_EQ(owner.messages[first + 1].type, 21);
        if (took >= 1500000)
            continue;
        conclusive = true;
        EXPECT_EQ(seenWhenPostedRan, 2) << "the join waited behind the event the first dispatch posted";
    }
    EXPECT_TRUE(conclusive) << "every dispatch was held up past the notification's budget";
}

TEST_F(Link, ABroadcastPostedDuringADispatchIsTakenBackBeforeTheEventLoopRunsAgain)
{
    START_LAN(lan, Hosts(2));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0);
    ASSERT_TRUE(other.ok());
    // A join answered at once: the answer, a broadcast, is back in the link's own queue before
    // the send returns. It is read in the same notification, so that the program can sleep
    // as soon as it has answered, instead of after one more pass of the event loop (which a
    // peer woken on the same core would wait for). A dispatch of 100 µs or more is read
    // after anyway (for a datagram that came in meanwhile), so an attempt in which the
    // machine held the dispatch up proves nothing, and is made again.
    bool conclusive = false;
    for (int attempt = 0; attempt < 20 && !conclusive; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::size_t first = owner.messages.size();
        long queuedWhenPostedRan = -2;
        qint64 took = 0;
        owner.then = [&] {
            if (owner.messages.size() != first + 1)
                return;
            QElapsedTimer busy;
            busy.start();
            const std::uint8_t board[369] = {};
            EXPECT_EQ(link->Post(23, board, sizeof board), 379);
            QMetaObject::invokeMethod(
                link.get(), [&] { queuedWhenPostedRan = QueuedBytes(*lan, 1, kPort); }, Qt::QueuedConnection);
            took = busy.nsecsElapsed();
        };
        ASSERT_TRUE(other.SendTo(Framed(0x51, 21, ToBytes("taro")), lan->HostAddress(1)));
        ASSERT_TRUE(PumpUntil([&] { return queuedWhenPostedRan != -2; }));
        ASSERT_EQ(owner.messages.size(), first + 1) << "the link's own answer was dispatched";
        if (took >= 50000)
            continue;
        conclusive = true;
        EXPECT_EQ(queuedWhenPostedRan, 0) << "the answer was still queued when the event loop ran again";
    }
    EXPECT_TRUE(conclusive) << "every dispatch was held up for 50 µs or more";
}

// Runs a nested event loop inside the dispatch of datagram `nestAt` until `until` datagrams
// have been dispatched, as a modal box opened from a dispatch would, and records whether its
// own payload survived it.
class NestingOwner final : public CPeerOwner {
public:
    NestingOwner(int nestAt, int until) : m_nestAt(nestAt), m_until(until) {}
    void OnPeerMessage(std::int32_t, const std::uint8_t *payload, std::size_t size) override
    {
        const Bytes before(payload, payload + size);
        seen.push_back(before);
        if (seen.size() != static_cast<std::size_t>(m_nestAt))
            return;
        nestedDone = PumpUntil([&] { return seen.size() >= static_cast<std::size_t>(m_until); });
        intactAfterNested = Bytes(payload, payload + size) == before;
    }
    std::vector<Bytes> seen;
    bool nestedDone = false;
    bool intactAfterNested = false;

private:
    int m_nestAt;
    int m_until;
};

TEST_F(Link, ADispatchKeepsItsPayloadWhileANestedEventLoopReceivesMore)
{
    START_LAN(lan, Hosts(2));
    NestingOwner owner(1, 2);
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    HostSocket other(*lan, 0);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes("the first, longer line")), lan->HostAddress(1)));
    ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes("2nd")), lan->HostAddress(1)));

    ASSERT_TRUE(PumpUntil([&] { return owner.seen.size() >= 2; }));
    EXPECT_TRUE(owner.nestedDone);
    EXPECT_TRUE(owner.intactAfterNested) << "the nested receive overwrote the payload being dispatched";
    EXPECT_EQ(owner.seen[1], Arrived("2nd"));
}

// ---------------------------------------------------------------------------------------------
// A long queue is read in batches; each datagram is still dispatched alone and in order.

// Queues `count` numbered chat lines from host 0 for the link on host 1 without running the
// event loop, so that the link finds them all waiting at once.
bool QueueNumbered(SimulatedLan &lan, int count)
{
    HostSocket other(lan, 0), anchor(lan, 1, kPort + 1);
    if (!other.ok() || !anchor.ok())
        return false;
    for (int i = 0; i < count; ++i)
        if (!other.SendTo(Framed(0x51, 13, ToBytes(std::to_string(i))), lan.HostAddress(1)))
            return false;
    return ArrivedBehind(other, anchor, lan.HostAddress(1));
}

class DeletionPoint : public Link, public ::testing::WithParamInterface<int> {};

TEST_P(DeletionPoint, DeletingTheLinkDuringADispatchDropsEverythingAfterIt)
{
    const int deleteAt = GetParam();
    START_LAN(lan, Hosts(2));
    Recorder owner;
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    owner.then = [&] {
        if (owner.messages.size() == static_cast<std::size_t>(deleteAt))
            link.reset();
    };
    ASSERT_TRUE(QueueNumbered(*lan, 150));

    ASSERT_TRUE(PumpUntil([&] { return !link; }));
    PumpFor(200);
    ASSERT_EQ(owner.messages.size(), static_cast<std::size_t>(deleteAt));
    for (int i = 0; i < deleteAt; ++i)
        EXPECT_EQ(owner.messages[static_cast<std::size_t>(i)].payload, Arrived(std::to_string(i)));

    // Nothing of the old queue or batch reaches a new link on the port.
    Recorder next;
    auto again = OpenLink(*lan, 1, next, 0x0C);
    ASSERT_TRUE(again);
    HostSocket other(*lan, 0);
    ASSERT_TRUE(other.SendTo(Framed(0x51, 13, ToBytes("fresh")), lan->HostAddress(1)));
    ASSERT_TRUE(PumpUntil([&] { return !next.messages.empty(); }));
    PumpFor(100);
    ASSERT_EQ(next.messages.size(), 1u);
    EXPECT_EQ(next.messages[0].payload, Arrived("fresh"));
}

// The first datagram, the middle of the first batch, its last, the first of the next.
INSTANTIATE_TEST_SUITE_P(Dispatches, DeletionPoint, ::testing::Values(1, 10, 64, 65, 149));

TEST_F(Link, ANestedEventLoopInsideADispatchTakesTheRestOfTheBatchAndTheQueueInOrder)
{
    START_LAN(lan, Hosts(2));
    constexpr int kSent = 150;
    NestingOwner owner(5, 140); // nested in the first batch, past the second
    auto link = OpenLink(*lan, 1, owner, 0x0B);
    ASSERT_TRUE(link);
    ASSERT_TRUE(QueueNumbered(*lan, kSent));

    ASSERT_TRUE(PumpUntil([&] { return owner.seen.size() >= kSent; }));
    EXPECT_TRUE(owner.nestedDone);
    EXPECT_TRUE(owner.intactAfterNested) << "the nested loop overwrote the payload being dispatched";
    ASSERT_EQ(owner.seen.size(), static_cast<std::size_t>(kSent));
    for (int i = 0; i < kSent; ++i)
        EXPECT_EQ(owner.seen[static_cast<std::size_t>(i)], Arrived(std::to_string(i))) << i;
}

TEST_F(Link, AQueueOfBroadcastsHeardThroughTwoInterfacesIsDispatchedOnceEachInOrder)
{
    SimulatedLan::Options options = Hosts(2);
    options.secondInterfaces = {{0, 0}};
    START_LAN(lan, options);
    Recorder owner0, owner1;
    auto link0 = OpenLink(*lan, 0, owner0, 0x10);
    auto link1 = OpenLink(*lan, 1, owner1, 0x11);
    ASSERT_TRUE(link0 && link1);

    // Posted without running the event loop: both copies of each wait in link 0's queue,
    // interleaved as they arrived, and are read in batches. Every fifth line is posted twice.
    std::vector<std::string> posted;
    for (int i = 0; i < 100; ++i) {
        const std::string line = "line " + std::to_string(i);
        for (int times = i % 5 == 0 ? 2 : 1; times > 0; --times) {
            ASSERT_EQ(link1->PostText(line), static_cast<int>(line.size()) + 10);
            posted.push_back(line);
        }
    }
    const long queued = 2 * 16 * static_cast<long>(posted.size()); // at least 16 bytes each, twice
    ASSERT_TRUE(PumpUntil([&] { return QueuedBytes(*lan, 0, kPort) >= queued; }, kWaitMs))
        << QueuedBytes(*lan, 0, kPort);

    ASSERT_TRUE(PumpUntil([&] { return owner0.messages.size() >= posted.size() && QueuedBytes(*lan, 0, kPort) == 0; }));
    PumpFor(200);
    ASSERT_EQ(owner0.messages.size(), posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i)
        EXPECT_EQ(owner0.messages[i].payload, Arrived(posted[i])) << i;
}

TEST(TickCount, IsTheMonotonicClockInMilliseconds)
{
    const std::uint32_t before = GetTickCount();
    QThread::msleep(30);
    const std::uint32_t elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 30u + 5000u);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint32_t expected =
        static_cast<std::uint32_t>(std::uint64_t(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
    EXPECT_LE(expected - GetTickCount() + 1000u, 2000u) << "not CLOCK_MONOTONIC milliseconds";
}

TEST(LinkWithoutSocket, PostsNothingAndTheFactoryGivesItTheSizeAndTheTickCountAsItsId)
{
    Recorder owner;
    const std::uint32_t before = GetTickCount();
    const std::unique_ptr<CLink> made = CPeerSocket::Factory(500)(&owner);
    const std::uint32_t after = GetTickCount();
    const auto *link = dynamic_cast<const CPeerSocket *>(made.get());
    ASSERT_TRUE(link);
    EXPECT_LE(link->InstanceId() - before, after - before);
    EXPECT_EQ(link->MaxDatagram(), 500);
    EXPECT_EQ(made->PostText("x"), -1); // never opened
    EXPECT_TRUE(owner.messages.empty());
}

} // namespace
