// The socket link's POSIX socket (net/Socket_posix.cpp) keeps what net/Socket.h promises: no
// address reuse, the broadcast interfaces with their masks, the default route's interface, a
// broadcast sent out of a named interface arriving with that interface's index, and an
// oversize datagram read as longer than the limit and taken off whole. Every socket lives in a
// host of a simulated LAN, never in the machine's own network namespace.

#include "net/Socket.h"
#include "support/SimulatedLan.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace pebble;
using namespace pebble::test;

namespace {

constexpr int kPort = 1777;
constexpr std::size_t kLimit = 64;
constexpr std::size_t kStride = 128;
constexpr int kSlots = 4;

std::unique_ptr<SimulatedLan> MakeLan(SimulatedLan::DefaultRoute route, std::string *why)
{
    SimulatedLan::Options options;
    options.hosts = 2;
    options.route = route;
    return SimulatedLan::Create(options, why);
}

// A socket of host k, bound to kPort with the link's options.
std::unique_ptr<DatagramSocket> OpenIn(SimulatedLan &lan, int k)
{
    return lan.InHost(k, [] {
        auto socket = std::make_unique<DatagramSocket>();
        if (!socket->Bind(kPort) || !socket->SetOptions(0))
            return std::unique_ptr<DatagramSocket>();
        return socket;
    });
}

int SegmentInterface(SimulatedLan &lan, int k)
{
    return lan.InHost(k, [] { return static_cast<int>(::if_nametoindex(SimulatedLan::InterfaceName(0).c_str())); });
}

// Reads until `want` datagrams came or two seconds passed without one; lengths and interfaces.
struct Received {
    std::vector<long> lengths;
    std::vector<int> interfaces;
    std::vector<std::string> firstBytes;
};

Received ReadSome(const DatagramSocket &socket, std::size_t want)
{
    Received got;
    std::vector<std::uint8_t> buffers(kStride * kSlots, 0);
    DatagramReader reader(buffers.data(), kStride, kSlots, kLimit);
    for (int round = 0; round < 20 && got.lengths.size() < want; ++round) {
        pollfd watch{static_cast<int>(socket.Handle()), POLLIN, 0};
        if (::poll(&watch, 1, 2000) <= 0)
            break;
        const int n = reader.Read(socket.Handle());
        for (int i = 0; i < n; ++i) {
            got.lengths.push_back(reader.Length(i));
            got.interfaces.push_back(reader.Interface(i));
            got.firstBytes.emplace_back(
                reinterpret_cast<const char *>(buffers.data() + static_cast<std::size_t>(i) * kStride), 4);
        }
    }
    return got;
}

} // namespace

TEST(PosixSocket, RefusesAPortThatAnotherSocketOfTheHostHolds)
{
    std::string why;
    auto lan = MakeLan(SimulatedLan::DefaultRoute::Device, &why);
    if (!lan)
        GTEST_SKIP() << why;
    auto first = OpenIn(*lan, 0);
    ASSERT_TRUE(first);
    const bool second = lan->InHost(0, [] { return DatagramSocket().Bind(kPort); });
    EXPECT_FALSE(second);
    // The other host is another computer: the port is free there.
    EXPECT_TRUE(OpenIn(*lan, 1));
}

TEST(PosixSocket, ListsTheSegmentsAddressWithItsMaskAndTheDefaultRoutesInterface)
{
    for (const auto route :
         {SimulatedLan::DefaultRoute::Device, SimulatedLan::DefaultRoute::Gateway, SimulatedLan::DefaultRoute::None}) {
        SCOPED_TRACE(static_cast<int>(route));
        std::string why;
        auto lan = MakeLan(route, &why);
        if (!lan)
            GTEST_SKIP() << why;
        auto socket = OpenIn(*lan, 1);
        ASSERT_TRUE(socket);
        const int ifindex = SegmentInterface(*lan, 1);
        const std::vector<InterfaceAddress> listed = socket->ListBroadcastAddresses();
        ASSERT_EQ(listed.size(), 1u); // loopback is not listed
        EXPECT_EQ(listed[0].ifindex, ifindex);
        EXPECT_EQ(listed[0].address, 0x0A4D0002u); // 10.77.0.2
        EXPECT_EQ(listed[0].netmask, 0xFFFFFF00u);
        EXPECT_EQ(socket->DefaultRouteInterface(), route == SimulatedLan::DefaultRoute::None ? 0 : ifindex);
    }
}

TEST(PosixSocket, ABroadcastOutOfANamedInterfaceArrivesWithTheReceiversInterfaceAndOversizeReadsLonger)
{
    std::string why;
    auto lan = MakeLan(SimulatedLan::DefaultRoute::None, &why);
    if (!lan)
        GTEST_SKIP() << why;
    auto sender = OpenIn(*lan, 0);
    auto receiver = OpenIn(*lan, 1);
    ASSERT_TRUE(sender && receiver);

    const std::vector<std::uint8_t> small{'s', 'm', 'a', 'l'};
    const std::vector<std::uint8_t> oversize(kLimit + 10, 'o');
    const std::vector<std::uint8_t> after{'a', 'f', 't', 'r'};
    // No route at all: only the named interface lets the broadcasts leave.
    const int out = SegmentInterface(*lan, 0);
    for (const std::vector<std::uint8_t> *bytes : {&small, &oversize, &after})
        ASSERT_EQ(sender->SendBroadcastOn(kPort, out, *bytes), SendResult::Sent);

    const Received got = ReadSome(*receiver, 3);
    ASSERT_EQ(got.lengths.size(), 3u);
    EXPECT_EQ(got.lengths[0], 4);
    EXPECT_EQ(got.firstBytes[0], "smal");
    EXPECT_GT(got.lengths[1], static_cast<long>(kLimit)); // cut, and said so
    // The oversize datagram was taken off whole: what follows is the next datagram.
    EXPECT_EQ(got.lengths[2], 4);
    EXPECT_EQ(got.firstBytes[2], "aftr");
    const int in = SegmentInterface(*lan, 1);
    for (int ifindex : got.interfaces)
        EXPECT_EQ(ifindex, in);
}
