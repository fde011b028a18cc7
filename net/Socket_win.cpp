#include "net/Socket.h"

// Winsock's own header first: the others build on it.
#include <winsock2.h>

#include <iphlpapi.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <cstring>

namespace pebble {

namespace {

// Errors that say nothing about the interface: the datagram just could not go now.
bool IsTransient(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAENOBUFS || error == WSAEINTR;
}

SOCKET Sock(SocketHandle handle)
{
    return static_cast<SOCKET>(handle);
}

// Winsock is started once, by the first socket the program makes, and stays started.
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Room for one IN_PKTINFO control message, aligned as the control messages want.
struct alignas(WSACMSGHDR) Control {
    char bytes[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
};

// The interface a datagram came in through, from its IP_PKTINFO; 0 when not told.
int ArrivingInterface(WSAMSG &message)
{
    for (WSACMSGHDR *c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
            continue;
        IN_PKTINFO info{};
        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
        return static_cast<int>(info.ipi_ifindex);
    }
    return 0;
}

// WSARecvMsg is not exported: its provider hands it out per socket.
LPFN_WSARECVMSG ReceiveFunction(SOCKET socket)
{
    LPFN_WSARECVMSG function = nullptr;
    GUID id = WSAID_WSARECVMSG;
    DWORD got = 0;
    if (::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &got,
                   nullptr, nullptr) == SOCKET_ERROR)
        return nullptr;
    return function;
}

// A message of the one buffer `part`, from or to `address`, with no control data yet.
WSAMSG OneBufferMessage(sockaddr_in &address, WSABUF &part)
{
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr *>(&address);
    message.namelen = sizeof address;
    message.lpBuffers = &part;
    message.dwBufferCount = 1;
    return message;
}

// One datagram into `buffer` without waiting: its length, readLimit + 1 for one that was
// longer (Winsock discards the rest of it, as MSG_TRUNC does), 0 when none waits or on an
// error; `ifindex` its arriving interface or 0.
long ReceiveOne(LPFN_WSARECVMSG receive, SOCKET socket, std::uint8_t *buffer, std::size_t readLimit, int &ifindex)
{
    ifindex = 0;
    if (!receive)
        return 0;
    sockaddr_in from{};
    WSABUF part{static_cast<ULONG>(readLimit), reinterpret_cast<char *>(buffer)};
    Control control{};
    WSAMSG message = OneBufferMessage(from, part);
    message.Control = {sizeof control.bytes, control.bytes};
    DWORD got = 0;
    if (receive(socket, &message, &got, nullptr, nullptr) == SOCKET_ERROR) {
        if (::WSAGetLastError() != WSAEMSGSIZE)
            return 0;
        ifindex = ArrivingInterface(message);
        return static_cast<long>(readLimit) + 1;
    }
    ifindex = ArrivingInterface(message);
    return static_cast<long>(got);
}

std::uint32_t MaskOfPrefix(unsigned length)
{
    return length == 0 ? 0 : length >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - length)) - 1);
}

} // namespace

bool CanMakeDatagramSocket()
{
    if (!StartWinsock())
        return false;
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        return false;
    ::closesocket(socket);
    return true;
}

DatagramSocket::~DatagramSocket()
{
    if (m_handle != kNoSocket)
        ::closesocket(Sock(m_handle));
    m_handle = kNoSocket;
}

bool DatagramSocket::Bind(int port)
{
    if (m_handle != kNoSocket || !StartWinsock())
        return false;
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return false;
    // No address reuse: a port some other socket on this computer holds must refuse us, even
    // one that asked for reuse itself.
    const BOOL exclusive = TRUE;
    u_long nonBlocking = 1;
    // An ICMP "port unreachable" for an earlier datagram would otherwise fail the next read.
    BOOL reportReset = FALSE;
    DWORD ignored = 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (port < 0 || port > 0xFFFF ||
        ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive),
                     sizeof exclusive) == SOCKET_ERROR ||
        ::ioctlsocket(socket, FIONBIO, &nonBlocking) == SOCKET_ERROR ||
        ::bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) == SOCKET_ERROR) {
        ::closesocket(socket);
        return false;
    }
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &ignored, nullptr, nullptr);
    m_handle = static_cast<SocketHandle>(socket);
    return true;
}

bool DatagramSocket::SetOptions(int noRoute)
{
    const SOCKET socket = Sock(m_handle);
    const BOOL broadcast = TRUE;
    if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&broadcast), sizeof broadcast) ==
        SOCKET_ERROR)
        return false;
    // Windows accepts "do not route" and sends as the routes say anyway; refused, it matters
    // only when asked for.
    const BOOL dontRoute = noRoute ? TRUE : FALSE;
    if (::setsockopt(socket, SOL_SOCKET, SO_DONTROUTE, reinterpret_cast<const char *>(&dontRoute), sizeof dontRoute) ==
            SOCKET_ERROR &&
        noRoute)
        return false;
    // Without the arriving interface nothing is dropped as a copy, which is how a link with
    // one interface behaves anyway.
    const DWORD packetInfo = 1;
    ::setsockopt(socket, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char *>(&packetInfo), sizeof packetInfo);
    return true;
}

SendResult DatagramSocket::SendBroadcastOn(int port, int ifindex, const std::vector<std::uint8_t> &bytes) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    WSABUF part{static_cast<ULONG>(bytes.size()), reinterpret_cast<char *>(const_cast<std::uint8_t *>(bytes.data()))};
    Control control{};
    WSAMSG message = OneBufferMessage(to, part);
    if (ifindex > 0) {
        message.Control = {sizeof control.bytes, control.bytes};
        WSACMSGHDR *header = WSA_CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
        IN_PKTINFO info{};
        info.ipi_ifindex = static_cast<UINT>(ifindex); // source address: the interface's own
        std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);
    }
    DWORD sent = 0;
    if (::WSASendMsg(Sock(m_handle), &message, 0, &sent, nullptr, nullptr) != SOCKET_ERROR && sent == bytes.size())
        return SendResult::Sent;
    return IsTransient(::WSAGetLastError()) ? SendResult::Transient : SendResult::Failed;
}

// Asked without GAA_FLAG_INCLUDE_PREFIX: each address's on-link prefix length is there
// anyway, and with the prefix list asked for, some systems fail the whole call when the
// default route has no gateway.
std::vector<InterfaceAddress> DatagramSocket::ListBroadcastAddresses() const
{
    std::vector<InterfaceAddress> result;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> storage;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the calls; a few tries, then nothing.
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        storage.assign(size, 0);
        status = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES *>(storage.data()), &size);
    }
    if (status != NO_ERROR)
        return result;
    for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(storage.data()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        // Loopback, tunnels and point-to-point links have no broadcast.
        if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->IfType == IF_TYPE_TUNNEL ||
            adapter->IfType == IF_TYPE_PPP)
            continue;
        for (auto *unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKET_ADDRESS &address = unicast->Address;
            if (!address.lpSockaddr || address.lpSockaddr->sa_family != AF_INET ||
                address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)))
                continue;
            sockaddr_in in{};
            std::memcpy(&in, address.lpSockaddr, sizeof in);
            InterfaceAddress entry;
            entry.ifindex = static_cast<int>(adapter->IfIndex);
            entry.address = ntohl(in.sin_addr.s_addr);
            entry.netmask = MaskOfPrefix(unicast->OnLinkPrefixLength);
            result.push_back(entry);
        }
    }
    return result;
}

int DatagramSocket::DefaultRouteInterface() const
{
    ULONG size = 0;
    std::vector<unsigned char> storage;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        storage.assign(size ? size : 1, 0);
        status = ::GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE *>(storage.data()), &size, FALSE);
    }
    if (status != NO_ERROR)
        return 0;
    const auto *table = reinterpret_cast<const MIB_IPFORWARDTABLE *>(storage.data());
    int best = 0;
    DWORD bestMetric = ~DWORD{0};
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW &row = table->table[i];
        if (row.dwForwardDest != 0 || row.dwForwardMask != 0 || row.dwForwardMetric1 >= bestMetric)
            continue;
        best = static_cast<int>(row.dwForwardIfIndex);
        bestMetric = row.dwForwardMetric1;
    }
    return best;
}

struct DatagramReader::Slots {
    std::uint8_t *buffers = nullptr;
    std::size_t stride = 0;
    int count = 0;
    std::size_t readLimit = 0;
    std::vector<long> lengths;
    std::vector<int> interfaces;
    SOCKET socket = INVALID_SOCKET;
    LPFN_WSARECVMSG receive = nullptr;
};

DatagramReader::DatagramReader(std::uint8_t *buffers, std::size_t stride, int count, std::size_t readLimit)
    : m_slots(std::make_unique<Slots>())
{
    m_slots->buffers = buffers;
    m_slots->stride = stride;
    m_slots->count = count;
    m_slots->readLimit = readLimit;
    m_slots->lengths.assign(static_cast<std::size_t>(count), 0);
    m_slots->interfaces.assign(static_cast<std::size_t>(count), 0);
}

DatagramReader::~DatagramReader() = default;

// Winsock has no call that reads several datagrams: one call each, until none waits.
int DatagramReader::Read(SocketHandle socket)
{
    Slots &slots = *m_slots;
    if (slots.socket != Sock(socket)) {
        slots.socket = Sock(socket);
        slots.receive = ReceiveFunction(slots.socket);
    }
    int got = 0;
    while (got < slots.count) {
        const auto slot = static_cast<std::size_t>(got);
        const long length = ReceiveOne(slots.receive, slots.socket, slots.buffers + slot * slots.stride,
                                       slots.readLimit, slots.interfaces[slot]);
        if (length == 0)
            break; // none waits, an error, or an empty datagram (nothing to hand on)
        slots.lengths[slot] = length;
        ++got;
    }
    return got;
}

long DatagramReader::Length(int slot) const
{
    return m_slots->lengths[static_cast<std::size_t>(slot)];
}

int DatagramReader::Interface(int slot) const
{
    return m_slots->interfaces[static_cast<std::size_t>(slot)];
}

long ReadOneDatagram(SocketHandle socket, std::uint8_t *buffer, std::size_t readLimit, int &ifindex)
{
    return ReceiveOne(ReceiveFunction(Sock(socket)), Sock(socket), buffer, readLimit, ifindex);
}

} // namespace pebble
