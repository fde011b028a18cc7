#include "net/Socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pebble {

namespace {

// Errors that say nothing about the interface: the datagram just could not go now.
bool IsTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

int Fd(SocketHandle handle)
{
    return static_cast<int>(handle);
}

std::uint32_t AddressOf(const sockaddr &address)
{
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    return ntohl(in.sin_addr.s_addr);
}

sockaddr_in BroadcastAddress(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return to;
}

// The interface a datagram came in through, from its IP_PKTINFO; 0 when not told.
int ArrivingInterface(msghdr &message)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        return info.ipi_ifindex;
    }
    return 0;
}

// Takes up to `count` waiting datagrams off the socket without waiting, each into its own
// header's buffer; how many (0 when none waits or on an error). Each msg_len is the
// datagram's real length even when it is longer than its buffer (MSG_TRUNC), and a longer
// datagram is taken off the queue whole either way.
int ReadDatagrams(int fd, mmsghdr *headers, unsigned count)
{
    const int got = ::recvmmsg(fd, headers, count, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    return got > 0 ? got : 0;
}

} // namespace

bool CanMakeDatagramSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

DatagramSocket::~DatagramSocket()
{
    if (m_handle != kNoSocket)
        ::close(Fd(m_handle));
    m_handle = kNoSocket;
    if (m_routes >= 0)
        ::close(static_cast<int>(m_routes));
    m_routes = -1;
}

bool DatagramSocket::Bind(int port)
{
    if (m_handle != kNoSocket)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // No SO_REUSEADDR: a port some other socket on this computer holds must refuse us.
    if (port < 0 || port > 0xFFFF || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

bool DatagramSocket::SetOptions(int noRoute)
{
    const int fd = Fd(m_handle);
    const int broadcast = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) < 0)
        return false;
    const int dontRoute = noRoute;
    if (::setsockopt(fd, SOL_SOCKET, SO_DONTROUTE, &dontRoute, sizeof dontRoute) < 0)
        return false;
    // Without the arriving interface nothing is dropped as a copy, which is how a link with
    // one interface behaves anyway.
    const int packetInfo = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &packetInfo, sizeof packetInfo);
    // Opened now, in the socket's namespace: the open file keeps showing that namespace's
    // routes whatever namespace the thread that reads it later is in.
    if (m_routes < 0)
        m_routes = ::open("/proc/thread-self/net/route", O_RDONLY | O_CLOEXEC);
    return true;
}

SendResult DatagramSocket::SendBroadcastOn(int port, int ifindex, const std::vector<std::uint8_t> &bytes) const
{
    sockaddr_in to = BroadcastAddress(port);
    iovec part{const_cast<std::uint8_t *>(bytes.data()), bytes.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (ifindex > 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = ifindex; // source address: the interface's own
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    if (::sendmsg(Fd(m_handle), &message, 0) == static_cast<ssize_t>(bytes.size()))
        return SendResult::Sent;
    return IsTransient(errno) ? SendResult::Transient : SendResult::Failed;
}

// Asked through the link's own socket, so the answer belongs to the socket's network
// namespace whatever namespace the calling thread is in now.
std::vector<InterfaceAddress> DatagramSocket::ListBroadcastAddresses() const
{
    const int fd = Fd(m_handle);
    std::vector<InterfaceAddress> result;
    ifconf ifc{};
    ifc.ifc_req = nullptr; // asks for the size needed
    if (::ioctl(fd, SIOCGIFCONF, &ifc) < 0 || ifc.ifc_len <= 0)
        return result;
    // A little room for addresses added between the two calls.
    std::vector<ifreq> requests(static_cast<std::size_t>(ifc.ifc_len) / sizeof(ifreq) + 4);
    ifc.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    ifc.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &ifc) < 0)
        return result;
    const std::size_t count = static_cast<std::size_t>(ifc.ifc_len) / sizeof(ifreq);
    for (std::size_t i = 0; i < count; ++i) {
        if (requests[i].ifr_addr.sa_family != AF_INET)
            continue;
        ifreq query{};
        std::memcpy(query.ifr_name, requests[i].ifr_name, IFNAMSIZ);
        query.ifr_name[IFNAMSIZ - 1] = '\0';
        if (::ioctl(fd, SIOCGIFFLAGS, &query) < 0)
            continue; // gone meanwhile
        const int flags = query.ifr_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK))
            continue;
        if (::ioctl(fd, SIOCGIFINDEX, &query) < 0)
            continue;
        InterfaceAddress entry;
        entry.ifindex = query.ifr_ifindex;
        entry.address = AddressOf(requests[i].ifr_addr);
        // With the address given, the kernel answers for that address of the label, not
        // for its first one.
        ifreq maskQuery = requests[i];
        maskQuery.ifr_name[IFNAMSIZ - 1] = '\0';
        if (::ioctl(fd, SIOCGIFNETMASK, &maskQuery) < 0)
            continue;
        entry.netmask = AddressOf(maskQuery.ifr_netmask);
        result.push_back(entry);
    }
    return result;
}

// Read from the routing table in /proc/net/route form that SetOptions opened.
int DatagramSocket::DefaultRouteInterface() const
{
    const int routeFd = static_cast<int>(m_routes);
    if (routeFd < 0 || ::lseek(routeFd, 0, SEEK_SET) < 0)
        return 0;
    char text[8192];
    std::size_t used = 0;
    for (ssize_t n; used < sizeof text - 1 && (n = ::read(routeFd, text + used, sizeof text - 1 - used)) > 0;)
        used += static_cast<std::size_t>(n);
    text[used] = '\0';
    int best = 0;
    unsigned long bestMetric = ~0ul;
    char *save = nullptr;
    ::strtok_r(text, "\n", &save); // the header
    for (char *line = ::strtok_r(nullptr, "\n", &save); line; line = ::strtok_r(nullptr, "\n", &save)) {
        char name[IFNAMSIZ + 1] = {};
        unsigned long destination = 1, gateway = 0, flags = 0, refs = 0, use = 0, metric = 0, mask = 1;
        if (std::sscanf(line, "%16s %lx %lx %lx %lu %lu %lu %lx", name, &destination, &gateway, &flags, &refs, &use,
                        &metric, &mask) != 8)
            continue;
        if (destination != 0 || mask != 0 || !(flags & RTF_UP) || metric >= bestMetric)
            continue;
        ifreq query{};
        std::memcpy(query.ifr_name, name, IFNAMSIZ - 1); // names are at most 15 bytes
        if (::ioctl(Fd(m_handle), SIOCGIFINDEX, &query) < 0)
            continue;
        best = query.ifr_ifindex;
        bestMetric = metric;
    }
    return best;
}

// One header per buffer, made once: a batch read refills only the headers of the last read.
struct DatagramReader::Slots {
    struct alignas(cmsghdr) Control {
        unsigned char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
    };
    std::vector<iovec> parts;
    std::vector<Control> controls;
    std::vector<mmsghdr> headers;
    int filled = 0;
};

DatagramReader::DatagramReader(std::uint8_t *buffers, std::size_t stride, int count, std::size_t readLimit)
    : m_slots(std::make_unique<Slots>())
{
    Slots &slots = *m_slots;
    const auto n = static_cast<std::size_t>(count);
    slots.parts.resize(n);
    slots.controls.resize(n);
    slots.headers.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        slots.parts[i] = {buffers + i * stride, readLimit};
        msghdr &header = slots.headers[i].msg_hdr;
        header.msg_iov = &slots.parts[i];
        header.msg_iovlen = 1;
        header.msg_control = slots.controls[i].bytes;
        header.msg_controllen = sizeof slots.controls[i].bytes;
    }
}

DatagramReader::~DatagramReader() = default;

int DatagramReader::Read(SocketHandle socket)
{
    Slots &slots = *m_slots;
    // The kernel changed only the entries that the last read filled; the others are as the
    // constructor left them and stay untouched (a quiet link reads one datagram at a time,
    // and each entry is a cache line to bring in).
    for (int i = 0; i < slots.filled; ++i) {
        mmsghdr &entry = slots.headers[static_cast<std::size_t>(i)];
        entry.msg_hdr.msg_controllen = sizeof slots.controls[0].bytes;
        entry.msg_hdr.msg_flags = 0;
        entry.msg_len = 0;
    }
    slots.filled = ReadDatagrams(Fd(socket), slots.headers.data(), static_cast<unsigned>(slots.headers.size()));
    return slots.filled;
}

long DatagramReader::Length(int slot) const
{
    return static_cast<long>(m_slots->headers[static_cast<std::size_t>(slot)].msg_len);
}

int DatagramReader::Interface(int slot) const
{
    return ArrivingInterface(m_slots->headers[static_cast<std::size_t>(slot)].msg_hdr);
}

long ReadOneDatagram(SocketHandle socket, std::uint8_t *buffer, std::size_t readLimit, int &ifindex)
{
    iovec part{buffer, readLimit};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    mmsghdr entry{};
    entry.msg_hdr.msg_iov = &part;
    entry.msg_hdr.msg_iovlen = 1;
    entry.msg_hdr.msg_control = control;
    entry.msg_hdr.msg_controllen = sizeof control;
    ifindex = 0;
    if (ReadDatagrams(Fd(socket), &entry, 1) != 1)
        return 0;
    ifindex = ArrivingInterface(entry.msg_hdr);
    return static_cast<long>(entry.msg_len);
}

} // namespace pebble
