#include "net/PeerSocket.h"

#include "net/TickCount.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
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

using namespace pebble;

namespace {

// How long a listing of the interfaces is trusted before it is made again.
constexpr std::uint32_t kInterfaceListMs = 2000;

// Datagrams read from the kernel with one call, at most.
constexpr int kBatchSize = 64;

// One wake-up of the event loop delivers the read notifications of up to this many waiting
// datagrams, for at most this long; then the loop runs again (input, timers, painting). Each
// pass of the event loop costs several system calls, which on a virtual machine cost as much
// as dispatching dozens of boards, so a queue that stays full is taken a few batches a pass.
constexpr int kNotificationBurst = 4 * kBatchSize;
constexpr auto kNotificationBudget = std::chrono::milliseconds(2);

// The batch is read again within the same pass when it came full (more are likely waiting),
// or once its datagrams took this long to dispatch: more may have come in meanwhile, and a
// quick answer should not wait behind a repaint that fell due.
constexpr auto kRereadAfter = std::chrono::microseconds(100);

// Errors that say nothing about the interface: the datagram just could not go now.
bool IsTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

std::uint32_t AddressOf(const sockaddr &address)
{
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    return ntohl(in.sin_addr.s_addr);
}

// The index of the interface holding the default route with the lowest metric, from a
// routing table in /proc/net/route form read through `routeFd`; 0 if there is none.
int DefaultRouteInterface(int routeFd, int socketFd)
{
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
        if (::ioctl(socketFd, SIOCGIFINDEX, &query) < 0)
            continue;
        best = query.ifr_ifindex;
        bestMetric = metric;
    }
    return best;
}

// Every IPv4 address of the interfaces, up and broadcast-capable, loopback excluded. Asked
// through the link's own socket, so the answer belongs to the socket's network namespace
// whatever namespace the calling thread is in now.
std::vector<InterfaceAddress> ListBroadcastAddresses(int fd)
{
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

sockaddr_in BroadcastAddress(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return to;
}

// Sends `bytes` as a limited broadcast on `port`, out of interface `ifindex` (named per
// datagram: the kernel then sends it there without consulting the routes), or where the
// routes say when `ifindex` is 0. True if the whole datagram went.
bool SendBroadcastOn(int fd, int port, int ifindex, const std::vector<std::uint8_t> &bytes)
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
    return ::sendmsg(fd, &message, 0) == static_cast<ssize_t>(bytes.size());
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

struct CPeerSocket::DispatchFrame {
    bool alive = true;
    DispatchFrame *outer = nullptr;
};

// Datagrams read with one recvmmsg and not yet dispatched: slots next..count-1. Every slot's
// buffer is all zeros except while it holds a datagram, so that the bytes after a datagram
// read as zero without clearing the whole buffer each time.
struct CPeerSocket::Batch {
    std::uint8_t buffers[kBatchSize][kReceiveBufferSize] = {};
    iovec parts[kBatchSize] = {};
    alignas(cmsghdr) unsigned char controls[kBatchSize][CMSG_SPACE(sizeof(in_pktinfo))] = {};
    mmsghdr headers[kBatchSize] = {};
    int count = 0;
    int next = 0;
    std::uint32_t readAtMs = 0; // tick count of the read: when the batch's datagrams arrived
};

namespace {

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

} // namespace

CPeerSocket::CPeerSocket(CPeerOwner *owner, std::uint16_t reportedMaxDatagram, std::uint32_t instanceId)
    : m_nMaxDatagram(LinkMaxDatagram(reportedMaxDatagram)), m_dwInstanceId(instanceId), m_pOwner(owner)
{
}

LinkFactory CPeerSocket::Factory(std::uint16_t reportedMaxDatagram)
{
    return [reportedMaxDatagram](CPeerOwner *owner) {
        return std::make_unique<CPeerSocket>(owner, reportedMaxDatagram, GetTickCount());
    };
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
    if (m_routeFd >= 0)
        ::close(m_routeFd);
    m_routeFd = -1;
    // The rest of a batch goes with m_pBatch, as the kernel's queue goes with the socket.
}

int CPeerSocket::Open(int port, int noRoute)
{
    if (m_fd >= 0)
        return 0; // a link opens once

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
    m_pBatch = std::make_unique<Batch>();
    for (int i = 0; i < kBatchSize; ++i) {
        m_pBatch->parts[i] = {m_pBatch->buffers[i], m_nMaxDatagram};
        msghdr &header = m_pBatch->headers[i].msg_hdr;
        header.msg_iov = &m_pBatch->parts[i];
        header.msg_iovlen = 1;
        header.msg_control = m_pBatch->controls[i];
        header.msg_controllen = sizeof m_pBatch->controls[i];
    }

    const int broadcast = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) < 0)
        return 0;
    const int dontRoute = noRoute;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_DONTROUTE, &dontRoute, sizeof dontRoute) < 0)
        return 0;
    // The arriving interface of each datagram, to tell a broadcast heard twice. Without it
    // nothing is dropped as a copy, which is how a link with one interface behaves anyway.
    const int packetInfo = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &packetInfo, sizeof packetInfo);
    // Opened now, in the socket's namespace: the open file keeps showing that namespace's
    // routes whatever namespace the thread that reads it later is in.
    m_routeFd = ::open("/proc/thread-self/net/route", O_RDONLY | O_CLOEXEC);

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
    if (!SendBroadcast())
        return -1;
    ++m_nSent;
    return static_cast<int>(m_sendBuffer.size());
}

bool CPeerSocket::SendBroadcast()
{
    // A second round only when every interface failed for a reason that a fresh list may
    // cure (an interface went away or down since the list was made).
    for (int round = 0; round < 2; ++round) {
        const bool listedNow = RefreshInterfaces(round > 0);
        if (m_interfaces.empty()) {
            const bool sent = SendBroadcastOn(m_fd, m_nPort, 0, m_sendBuffer);
            if (!sent)
                m_interfacesStale = true; // an interface may come up later
            return sent;
        }
        bool sent = false;
        bool interfaceFailed = false;
        for (int index : m_interfaces) {
            if (SendBroadcastOn(m_fd, m_nPort, index, m_sendBuffer))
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

bool CPeerSocket::RefreshInterfaces(bool force)
{
    const std::uint32_t now = GetTickCount();
    if (!force && !m_interfacesStale && now - m_interfacesListedAt < kInterfaceListMs)
        return false;
    m_interfaces = BroadcastInterfaces(ListBroadcastAddresses(m_fd), DefaultRouteInterface(m_routeFd, m_fd));
    m_interfacesListedAt = now;
    m_interfacesStale = false;
    return true;
}

void CPeerSocket::OnReadable()
{
    // Each datagram is still dispatched alone; what a batch saves is a pass of the event loop
    // and a system call per datagram, which under a flood cost more than the datagram itself.
    if (m_fd < 0)
        return;
    if (m_pDispatch) {
        OnReadableNested();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kNotificationBudget;
    int left = kNotificationBurst;
    for (;;) {
        const auto readAt = std::chrono::steady_clock::now();
        if (m_pBatch->next >= m_pBatch->count && ReadBatch() == 0)
            return;
        const std::uint64_t sentBefore = m_nSent;
        const int delivered = DispatchBatch(left, deadline);
        if (delivered < 0)
            return; // the link is gone
        if (m_pBatch->next < m_pBatch->count) {
            QueueResume(); // the event loop runs before the rest
            return;
        }
        left -= delivered;
        const auto now = std::chrono::steady_clock::now();
        // A broadcast sent during the dispatch (an answer to a join) is back in the queue
        // before the send returns. Read now, it costs one read; left to the event loop, it
        // costs a whole pass of it before the program sleeps, and a peer that the answer woke
        // on this core waits for that pass.
        const bool heardOwn = m_nSent != sentBefore;
        if (left <= 0 || now >= deadline || (m_pBatch->count < kBatchSize && now - readAt < kRereadAfter && !heardOwn))
            return;
    }
}

void CPeerSocket::OnReadableNested()
{
    if (m_pBatch->next < m_pBatch->count) {
        if (DispatchBatch(kNotificationBurst, std::chrono::steady_clock::now() + kNotificationBudget) >= 0 &&
            m_pBatch->next < m_pBatch->count)
            QueueResume();
        return;
    }
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    iovec part{buffer.data(), m_nMaxDatagram};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    mmsghdr entry{};
    entry.msg_hdr.msg_iov = &part;
    entry.msg_hdr.msg_iovlen = 1;
    entry.msg_hdr.msg_control = control;
    entry.msg_hdr.msg_controllen = sizeof control;
    if (ReadDatagrams(m_fd, &entry, 1) == 1)
        Deliver(buffer.data(), static_cast<long>(entry.msg_len), ArrivingInterface(entry.msg_hdr), GetTickCount(),
                false);
}

void CPeerSocket::QueueResume()
{
    if (m_bResumeQueued)
        return;
    m_bResumeQueued = true;
    // Dropped by Qt with the link if it is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bResumeQueued = false;
            OnReadable();
        },
        Qt::QueuedConnection);
}

int CPeerSocket::ReadBatch()
{
    Batch &batch = *m_pBatch;
    // The kernel changed only the entries that the last read filled; the others are as Open
    // left them and stay untouched (a quiet link reads one datagram at a time, and each entry
    // is a cache line to bring in).
    for (int i = 0; i < batch.count; ++i) {
        mmsghdr &entry = batch.headers[i];
        entry.msg_hdr.msg_controllen = sizeof batch.controls[0];
        entry.msg_hdr.msg_flags = 0;
        entry.msg_len = 0;
    }
    batch.next = 0;
    batch.count = ReadDatagrams(m_fd, batch.headers, kBatchSize);
    batch.readAtMs = GetTickCount();
    return batch.count;
}

int CPeerSocket::DispatchBatch(int count, std::chrono::steady_clock::time_point deadline)
{
    int delivered = 0;
    while (delivered < count && m_pBatch->next < m_pBatch->count) {
        Batch &batch = *m_pBatch;
        const int slot = batch.next++;
        // A nested event loop in this dispatch takes the rest of the batch before anything
        // newer; it learns of it only through the queued resumption.
        if (batch.next < batch.count)
            QueueResume();
        mmsghdr &entry = batch.headers[slot];
        if (!Deliver(batch.buffers[slot], static_cast<long>(entry.msg_len), ArrivingInterface(entry.msg_hdr),
                     batch.readAtMs, true))
            return -1;
        ++delivered;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return delivered;
}

bool CPeerSocket::Deliver(std::uint8_t *buffer, long length, int ifindex, std::uint32_t nowMs, bool zeroAfter)
{
    const std::size_t got = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), m_nMaxDatagram) : 0;

    DispatchFrame frame;
    frame.outer = m_pDispatch;
    m_pDispatch = &frame;
    // Leaves the buffer zeroed again and the frame unlinked, unless the link is gone.
    struct Restore {
        CPeerSocket *link;
        DispatchFrame &frame;
        std::uint8_t *buffer;
        std::size_t got;
        bool zero;
        ~Restore()
        {
            if (!frame.alive)
                return;
            link->m_pDispatch = frame.outer;
            if (zero)
                std::memset(buffer, 0, got);
        }
    } restore{this, frame, buffer, got, zeroAfter};

    const PeerMessage message = ParseDatagram(buffer, got);
    const ReceiveVerdict verdict = Judge(length, m_nMaxDatagram, m_dwInstanceId, message.sender);
    if (verdict == ReceiveVerdict::Empty)
        return true; // a read error, nothing waiting, or an empty datagram
    if (verdict == ReceiveVerdict::Oversize)
        return true; // longer than the link reads: discarded whole
    if (verdict == ReceiveVerdict::Own)
        return true; // our own broadcast come back, or a link with our id
    if (m_copies.IsCopy(buffer, got, ifindex, nowMs))
        return true; // the same broadcast heard through a second interface on its LAN
    if (!m_pOwner)
        return true; // nobody to tell

    // The bytes after what arrived are zero (the buffer is zeroed after each dispatch and has
    // room for the terminator), which the owner may rely on.
    m_pOwner->OnPeerMessage(message.type, message.payload, message.payloadSize);
    return frame.alive;
}
