#pragma once
// A plain UDP socket of another program on one host of a simulated LAN. It throws any bytes at
// a copy and, bound to the session port, hears every broadcast of its segment. It is made
// inside the host's namespace and never in the machine's own.
//
//   HostSocket stranger(*lan, /*host*/ 2, /*bindPort*/ 1500);
//   ASSERT_TRUE(stranger.ok() && stranger.HearsFrom(0));
//   stranger.SendTo(0, Framed(0x0BADF00D, pebble::MSG_CHAT, ToBytes("hi")));
//   Bytes heard;
//   ASSERT_TRUE(stranger.Await(&heard)); // the copies in this process keep running meanwhile

#include "support/EventLoop.h"
#include "support/SimulatedLan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pebble::test {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a text, without a terminator.
Bytes ToBytes(const std::string &text);

// A datagram framed by the program's own framing: sender id, type, payload, two zero bytes.
Bytes Framed(std::uint32_t sender, std::int32_t type, const Bytes &payload);

class HostSocket {
public:
    // The port copies use unless a test picks another.
    static constexpr int kSessionPort = 1500;

    // A socket made inside host `host`; bound there to `bindPort` unless that is negative.
    // A bound socket also learns each datagram's destination address (see Receive).
    HostSocket(SimulatedLan &lan, int host, int bindPort = -1);
    ~HostSocket();
    HostSocket(const HostSocket &) = delete;
    HostSocket &operator=(const HostSocket &) = delete;

    bool ok() const { return m_fd >= 0; }

    // Sends one datagram to `address`:`port`; true when all of it went out.
    bool SendTo(const Bytes &bytes, const std::string &address, int port = kSessionPort) const;
    // Sends one datagram to host k's address (on the first segment) at the session port.
    bool SendTo(int host, const Bytes &bytes) const;
    // Sends one datagram as a limited broadcast (255.255.255.255) to `port`, as a copy does.
    bool Broadcast(const Bytes &bytes, int port = kSessionPort) const;

    // The next datagram, waiting at most `ms` in poll() without running the event loop; false
    // if none came. Gives the destination address of its IP header (bound sockets only) and
    // its source as "address:port".
    bool Receive(Bytes *bytes, std::string *destination = nullptr, std::string *source = nullptr,
                 int ms = kWaitMs) const;

    // The next datagram, waiting at most `ms` while the event loop runs, so that the copies of
    // this process keep working meanwhile; false if none came.
    bool Await(Bytes *bytes, int ms = kWaitMs) const;

    // Everything heard within `ms` (at most 1000 datagrams), while the event loop runs.
    std::vector<Bytes> Collect(int ms) const;

    // Waits until a broadcast from host k to the port this socket is bound to reaches it, so
    // that a test starts on a LAN known to carry them. Sends a probe every 20 ms, for at most
    // 5 s, then forgets everything heard.
    bool HearsFrom(int host);

private:
    SimulatedLan &m_lan;
    int m_fd = -1;
    int m_boundPort = -1;
};

} // namespace pebble::test
