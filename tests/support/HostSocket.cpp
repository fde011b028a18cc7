/*
 * A UDP socket for the tests, created inside one simulated host, that sends raw or framed
 * datagrams, reads them back with source and destination addresses, and waits for them either in
 * poll() alone or while the event loop runs. Receive is the one read primitive: Await calls it
 * with zero wait from PumpUntil, and Collect repeats Await until its time runs out. HearsFrom
 * should run before a test relies on broadcasts; it needs a socket that bound successfully.
 */
#include "support/HostSocket.h"

#include "net/Datagram.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pebble::test {

Bytes ToBytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Framed(std::uint32_t sender, std::int32_t type, const Bytes &payload)
{
    Bytes out;
    pebble::FrameDatagram(sender, type, payload.data(), payload.size(), out);
    return out;
}

HostSocket::HostSocket(SimulatedLan &lan, int host, int bindPort) : m_lan(lan)
{
    // Created through lan.InHost, so the socket and its bind belong to host `host`, not to the
    // test process's own network.
    lan.InHost(host, [&] {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A negative bindPort leaves an open, unbound socket: ok() is true, but m_boundPort stays
        // -1, so HearsFrom returns false.
        if (m_fd < 0 || bindPort < 0)
            return;
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on); // to see the destination
        // Zero-initialised, so sin_addr is INADDR_ANY: the socket hears every address of the host,
        // broadcasts included.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(bindPort));
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0) {
            ::close(m_fd);
            // Reset to -1 so that ok() reports the failure and the destructor does not close the
            // descriptor a second time.
            m_fd = -1;
            return;
        }
        // Set only after a successful bind; HearsFrom sends its probes to this port.
        m_boundPort = bindPort;
    });
}

HostSocket::~HostSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HostSocket::SendTo(const Bytes &bytes, const std::string &address, int port) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    // A partial send and an error (-1) both compare unequal to the size, so either gives false.
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

bool HostSocket::SendTo(int host, const Bytes &bytes) const
{
    return SendTo(bytes, m_lan.HostAddress(host), kSessionPort);
}

bool HostSocket::Broadcast(const Bytes &bytes, int port) const
{
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return SendTo(bytes, "255.255.255.255", port);
}

bool HostSocket::Receive(Bytes *bytes, std::string *destination, std::string *source, int ms) const
{
    pollfd watch{m_fd, POLLIN, 0};
    // The wait happens in poll; recvmsg then uses MSG_DONTWAIT, so a wakeup that yields no
    // datagram returns false instead of blocking.
    if (::poll(&watch, 1, ms) != 1)
        return false;
    std::uint8_t buffer[2048];
    iovec part{buffer, sizeof buffer};
    sockaddr_in from{};
    // Holds the IP_PKTINFO record that the constructor enabled; an unbound socket gets none, and
    // `destination` stays unchanged.
    alignas(cmsghdr) unsigned char control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
    if (n < 0)
        return false;
    bytes->assign(buffer, buffer + n);
    char text[INET_ADDRSTRLEN] = {};
    if (source)
        *source = std::string(::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) + ":" +
                  std::to_string(ntohs(from.sin_port));
    // The loop runs only when the caller asked for the destination; the last IP_PKTINFO record
    // found wins.
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c && destination; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
            continue;
        in_pktinfo info{};
        // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        *destination = ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
    }
    return true;
}

bool HostSocket::Await(Bytes *bytes, int ms) const
{
    bool got = false;
    // Each check reads with zero wait, so it never holds up the event loop that PumpUntil runs
    // between checks.
    PumpUntil(
        [&] {
            if (!got) // the check runs more than once: take one datagram only
                got = Receive(bytes, nullptr, nullptr, 0);
            return got;
        },
        ms);
    return got;
}

std::vector<Bytes> HostSocket::Collect(int ms) const
{
    std::vector<Bytes> all;
    QElapsedTimer clock;
    clock.start();
    Bytes one;
    // Each Await gets only the time left: with ms 100 and 30 ms elapsed, it waits at most 70 ms.
    // The 1000 cap bounds the vector.
    while (clock.elapsed() < ms && all.size() < 1000) {
        if (Await(&one, static_cast<int>(ms - clock.elapsed())))
            all.push_back(one);
    }
    return all;
}

bool HostSocket::HearsFrom(int host)
{
    if (m_fd < 0 || m_boundPort < 0)
        return false;
    const int probe = m_lan.InHost(host, [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    if (probe < 0)
        return false;
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(m_boundPort));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const std::string mark = "probe " + std::to_string(host);
    bool heard = false;
    // At most 250 rounds of about 20 ms of silence each, so roughly 5 s when nothing arrives; the
    // inner loop drains everything queued and matches only this host's mark.
    for (int round = 0; round < 250 && !heard; ++round) {
        ::sendto(probe, mark.data(), mark.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        pollfd watch{m_fd, POLLIN, 0};
        for (int read = 0; read < 1000 && !heard && ::poll(&watch, 1, 20) == 1; ++read) {
            char buffer[64];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            heard = n == static_cast<ssize_t>(mark.size()) && std::memcmp(buffer, mark.data(), mark.size()) == 0;
        }
    }
    ::close(probe);
    // Later probes still in flight.
    pollfd watch{m_fd, POLLIN, 0};
    // Probes sent in earlier rounds can still arrive; reading until 50 ms pass quietly leaves the
    // queue empty for the test.
    for (int i = 0; i < 1000 && ::poll(&watch, 1, 50) == 1; ++i) {
        char buffer[64];
        ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    }
    return heard;
}

} // namespace pebble::test
