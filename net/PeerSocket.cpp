#include "net/PeerSocket.h"

#include "net/Socket.h"
#include "net/TickCount.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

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

} // namespace

struct CPeerSocket::DispatchFrame {
    bool alive = true;
    DispatchFrame *outer = nullptr;
};

// Datagrams read with one call and not yet dispatched: slots next..count-1. Every slot's
// buffer is all zeros except while it holds a datagram, so that the bytes after a datagram
// read as zero without clearing the whole buffer each time.
struct CPeerSocket::Batch {
    explicit Batch(std::size_t readLimit) : reader(buffers[0], kReceiveBufferSize, kBatchSize, readLimit) {}
    std::uint8_t buffers[kBatchSize][kReceiveBufferSize] = {};
    DatagramReader reader;
    int count = 0;
    int next = 0;
    std::uint32_t readAtMs = 0; // tick count of the read: when the batch's datagrams arrived
};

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
    m_socket.reset(); // drops whatever is still queued for the link
    // The rest of a batch goes with m_pBatch, as the kernel's queue goes with the socket.
}

int CPeerSocket::Open(int port, int noRoute)
{
    if (m_socket)
        return 0; // a link opens once

    m_nPort = port;

    auto socket = std::make_unique<DatagramSocket>();
    if (!socket->Bind(port))
        return 0;
    m_socket = std::move(socket); // kept until destruction even if an option below is refused
    m_pBatch = std::make_unique<Batch>(m_nMaxDatagram);

    // The options include the arriving interface of each datagram, to tell a broadcast heard
    // twice.
    if (!m_socket->SetOptions(noRoute))
        return 0;

    m_notifier = new QSocketNotifier(m_socket->Handle(), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &CPeerSocket::OnReadable);
    return 1;
}

int CPeerSocket::Post(std::int32_t type, const void *data, std::size_t length)
{
    if (!PayloadFits(length, m_nMaxDatagram))
        return -1;
    if (!m_socket)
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
            const bool sent = m_socket->SendBroadcastOn(m_nPort, 0, m_sendBuffer) == SendResult::Sent;
            if (!sent)
                m_interfacesStale = true; // an interface may come up later
            return sent;
        }
        bool sent = false;
        bool interfaceFailed = false;
        for (int index : m_interfaces) {
            const SendResult result = m_socket->SendBroadcastOn(m_nPort, index, m_sendBuffer);
            if (result == SendResult::Sent)
                sent = true;
            else if (result == SendResult::Failed)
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
    m_interfaces = BroadcastInterfaces(m_socket->ListBroadcastAddresses(), m_socket->DefaultRouteInterface());
    m_interfacesListedAt = now;
    m_interfacesStale = false;
    return true;
}

void CPeerSocket::OnReadable()
{
    // Each datagram is still dispatched alone; what a batch saves is a pass of the event loop
    // and a system call per datagram, which under a flood cost more than the datagram itself.
    if (!m_socket)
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
    int ifindex = 0;
    const long length = ReadOneDatagram(m_socket->Handle(), buffer.data(), m_nMaxDatagram, ifindex);
    if (length != 0)
        Deliver(buffer.data(), length, ifindex, GetTickCount(), false);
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
    batch.next = 0;
    batch.count = batch.reader.Read(m_socket->Handle());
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
        if (!Deliver(batch.buffers[slot], batch.reader.Length(slot), batch.reader.Interface(slot), batch.readAtMs,
                     true))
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
