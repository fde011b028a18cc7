#include "net/PeerSocket.h"

#include "app/BoardApp.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <poll.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pebble;

namespace {

// What a link assumes when there is no application object to ask: the IPv4 UDP payload limit.
constexpr std::uint16_t kFallbackMaxUdpDatagram = 65507;

// How long a listing of the interfaces is trusted before it is made again.
constexpr std::uint32_t kInterfaceListMs = 2000;

// One wake-up of the event loop delivers the read notifications of up to this many waiting
// datagrams, for at most this long; then the loop runs again (input, timers, painting).
constexpr int kNotificationBurst = 64;
constexpr auto kNotificationBudget = std::chrono::milliseconds(2);

// True when a datagram (possibly an empty one) is waiting on `fd`.
bool DatagramWaiting(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// Errors that say nothing about the interface: the datagram just could not go now.
bool IsTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

// Indexes of the interfaces, up and broadcast-capable, loopback excluded, that carry an IPv4
// address, in the kernel's order and each once. Asked through the link's own socket, so the
// answer belongs to the socket's network namespace whatever namespace the calling thread is
// in now.
std::vector<int> ListBroadcastInterfaces(int fd)
{
    std::vector<int> result;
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
        const int index = query.ifr_ifindex;
        if (std::find(result.begin(), result.end(), index) == result.end())
            result.push_back(index); // an interface with several addresses is listed once
    }
    return result;
}

sockaddr_in BroadcastAddress(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return to;
}

} // namespace

std::uint32_t GetTickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

struct CPeerSocket::DispatchFrame {
    bool alive = true;
    DispatchFrame *outer = nullptr;
};

CPeerSocket::CPeerSocket(CPeerOwner *owner) : CPeerSocket(owner, GetTickCount()) {}

CPeerSocket::CPeerSocket(CPeerOwner *owner, std::uint32_t instanceId)
    : m_dwInstanceId(instanceId), m_pOwner(owner)
{
}

CPeerSocket::~CPeerSocket()
{
    for (DispatchFrame *frame = m_pDispatch; frame; frame = frame->outer)
        frame->alive = false;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        if (m_pDispatch)
            m_notifier->deleteLater(); // its activation is still on the stack
        else
            delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd); // drops whatever is still queued for the link
    m_fd = -1;
}

int CPeerSocket::Open(int port, int noRoute)
{
    if (m_fd >= 0)
        return 0; // a link opens once

    const CBoardApp *app = AfxGetApp();
    m_nMaxDatagram = LinkMaxDatagram(app ? app->m_nMaxUdpDatagram : kFallbackMaxUdpDatagram);
    m_nPort = port;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // No address reuse: a port some other socket on this computer holds must refuse us.
    if (port < 0 || port > 0xFFFF || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0) {
        ::close(fd);
        return 0;
    }
    m_fd = fd; // kept until destruction even if an option below is refused

    const int broadcast = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) < 0)
        return 0;
    const int dontRoute = noRoute;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_DONTROUTE, &dontRoute, sizeof dontRoute) < 0)
        return 0;

    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &CPeerSocket::OnReadable);
    return 1;
}

int CPeerSocket::Post(std::int32_t type, const void *data, std::size_t length)
{
    if (!PayloadFits(length, m_nMaxDatagram))
        return -1;
    if (m_fd < 0)
        return -1;
    FrameDatagram(m_dwInstanceId, type, static_cast<const std::uint8_t *>(data), length, m_sendBuffer);
    return SendBroadcast() ? static_cast<int>(m_sendBuffer.size()) : -1;
}

bool CPeerSocket::SendBroadcast()
{
    // A second round only when every interface failed for a reason that a fresh list may
    // cure (an interface went away or down since the list was made).
    for (int round = 0; round < 2; ++round) {
        const bool listedNow = RefreshInterfaces(round > 0);
        if (m_interfaces.empty()) {
            const bool sent = SendPlain();
            if (!sent)
                m_interfacesStale = true; // an interface may come up later
            return sent;
        }
        bool sent = false;
        bool interfaceFailed = false;
        for (int index : m_interfaces) {
            if (SendOn(index))
                sent = true;
            else if (!IsTransient(errno))
                interfaceFailed = true;
        }
        if (interfaceFailed)
            m_interfacesStale = true;
        if (sent || !interfaceFailed || listedNow)
            return sent;
    }
    return false;
}

bool CPeerSocket::SendOn(int ifindex)
{
    sockaddr_in to = BroadcastAddress(m_nPort);
    iovec part{m_sendBuffer.data(), m_sendBuffer.size()};

    // The outgoing interface named per datagram: the kernel then sends the limited broadcast
    // there without consulting the routes.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = ifindex; // source address: the interface's own
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    const ssize_t sent = ::sendmsg(m_fd, &message, 0);
    return sent == static_cast<ssize_t>(m_sendBuffer.size());
}

bool CPeerSocket::SendPlain()
{
    const sockaddr_in to = BroadcastAddress(m_nPort);
    const ssize_t sent = ::sendto(m_fd, m_sendBuffer.data(), m_sendBuffer.size(), 0,
                                  reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return sent == static_cast<ssize_t>(m_sendBuffer.size());
}

bool CPeerSocket::RefreshInterfaces(bool force)
{
    const std::uint32_t now = GetTickCount();
    if (!force && !m_interfacesStale && now - m_interfacesListedAt < kInterfaceListMs)
        return false;
    m_interfaces = ListBroadcastInterfaces(m_fd);
    m_interfacesListedAt = now;
    m_interfacesStale = false;
    return true;
}

void CPeerSocket::OnReadable()
{
    // Each notification still takes exactly one datagram; what a burst saves is a pass of
    // the event loop per datagram, which under a flood costs more than the datagram itself.
    const QPointer<CPeerSocket> alive(this);
    const auto deadline = std::chrono::steady_clock::now() + kNotificationBudget;
    for (int delivered = 1;; ++delivered) {
        OnReceive(0);
        if (!alive || delivered == kNotificationBurst || std::chrono::steady_clock::now() >= deadline ||
            !DatagramWaiting(m_fd))
            return;
    }
}

void CPeerSocket::OnReceive(int /*errorCode*/)
{
    if (m_fd < 0)
        return; // not open

    // The member buffer is all zeros between datagrams. Only a datagram arriving while the
    // owner runs a nested event loop inside a dispatch needs a buffer of its own.
    std::array<std::uint8_t, kReceiveBufferSize> nestedBuffer;
    const bool nested = m_pDispatch != nullptr;
    if (nested)
        nestedBuffer.fill(0);
    std::uint8_t *buffer = nested ? nestedBuffer.data() : m_receiveBuffer.data();

    // Never more than the buffer holds, whatever the limit says.
    const std::size_t readSize = std::min<std::size_t>(m_nMaxDatagram, kLinkDatagramCap);
    // MSG_TRUNC: the result is the datagram's real length even when it is longer than the
    // read, which takes it off the queue whole either way.
    const ssize_t length = ::recv(m_fd, buffer, readSize, MSG_TRUNC);
    const std::size_t got = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), readSize) : 0;

    DispatchFrame frame;
    frame.outer = m_pDispatch;
    m_pDispatch = &frame;
    // Leaves the member buffer zeroed again and the frame unlinked, unless the link is gone.
    struct Restore {
        CPeerSocket *link;
        DispatchFrame &frame;
        std::uint8_t *buffer;
        std::size_t got;
        bool nested;
        ~Restore()
        {
            if (!frame.alive)
                return;
            link->m_pDispatch = frame.outer;
            if (!nested)
                std::memset(buffer, 0, got);
        }
    } restore{this, frame, buffer, got, nested};

    const PeerMessage message = ParseDatagram(buffer, got);
    const ReceiveVerdict verdict = Judge(length, static_cast<std::uint16_t>(readSize), m_dwInstanceId, message.sender);
    if (verdict == ReceiveVerdict::Empty)
        return; // a read error, nothing waiting, or an empty datagram
    if (verdict == ReceiveVerdict::Oversize)
        return; // longer than the link reads: discarded whole
    if (verdict == ReceiveVerdict::Own)
        return; // our own broadcast come back, or a link with our id
    if (!m_pOwner)
        return; // nobody to tell

    // The payload starts after the header even when the header is incomplete: those bytes
    // are zero, and the size says that none of them arrived.
    const std::size_t payloadSize = got > kHeaderSize ? got - kHeaderSize : 0;
    m_pOwner->OnPeerMessage(message.type, buffer + kHeaderSize, payloadSize);
}
