#pragma once

#include "net/Link.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
namespace pebble {
class DatagramSocket;
}

// The session's datagram link: one non-blocking IPv4 UDP socket bound to the session port on
// every local address, sending each datagram as a limited broadcast (255.255.255.255) on the
// port and handing every datagram of another link to its owner, on the GUI thread.
//
// A limited broadcast is sent out of broadcast-capable IPv4 interfaces that are up, naming the
// interface per datagram, so it leaves on the local segment whatever the routing table holds
// (no default route, a default route through a gateway, or no routing at all). It goes out
// once per LAN: of interfaces that share a subnet only one sends (see BroadcastInterfaces),
// and the same broadcast heard again through a second interface of that LAN is dropped as a
// copy (see CopyFilter).
//
// Datagrams are read from the kernel in batches, but each is dispatched alone and in order,
// as one read notification per datagram would; what remains of a batch is dropped when the
// link is deleted during a dispatch, as closing the socket drops its queue.
//
// Everything the link needs is given when it is made; it reads no setting of the program.
class CPeerSocket final : public QObject, public CLink {
    Q_OBJECT
public:
    // `reportedMaxDatagram` is the largest datagram the socket layer reported at start-up;
    // the link sends and reads at most LinkMaxDatagram of it. `instanceId` is the sender id
    // its datagrams carry.
    CPeerSocket(CPeerOwner *owner, std::uint16_t reportedMaxDatagram, std::uint32_t instanceId);
    // Closes the socket: datagrams still queued for it are never dispatched.
    ~CPeerSocket() override;
    CPeerSocket(const CPeerSocket &) = delete;
    CPeerSocket &operator=(const CPeerSocket &) = delete;

    // Makes socket links with the size the socket layer reported, each with the millisecond
    // tick count of its making as its sender id.
    static LinkFactory Factory(std::uint16_t reportedMaxDatagram);

    // 1 when the socket is bound and watched, 0 on any failure (port taken, options refused).
    // The socket is made in the calling thread's network namespace and stays in it.
    int Open(int port, int noRoute) override;

    // One datagram with `length` payload bytes: length + 10 on success, -1 when the payload is
    // too long for the link or the send fails.
    int Post(std::int32_t type, const void *data, std::size_t length) override;

    std::uint32_t InstanceId() const { return m_dwInstanceId; }
    std::uint16_t MaxDatagram() const { return m_nMaxDatagram; }
    int Port() const { return m_nPort; }

private:
    // What the event loop runs when the socket is readable or the rest of a batch waits:
    // dispatches a bounded number of datagrams, one at a time, before the event loop runs
    // again, including those that came in while the first ones took long.
    void OnReadable();
    // The same for an event loop that the owner runs inside a dispatch: the batch's slots may
    // be in use further up, so its rest goes first, and anything newer is read one at a time.
    void OnReadableNested();

    struct Batch;
    // Reads up to a batch of datagrams into m_pBatch; how many. Only when no dispatch runs.
    int ReadBatch();
    // Dispatches the batch's next datagrams, at most `count` and until `deadline`; how many,
    // or -1 if the link was deleted meanwhile (then nothing of it may be touched).
    int DispatchBatch(int count, std::chrono::steady_clock::time_point deadline);
    // Makes sure OnReadable runs once more while datagrams of the batch wait.
    void QueueResume();
    // Judges one datagram and hands it to the owner; `zeroAfter` clears its bytes again
    // afterwards. False if the link was deleted during the dispatch.
    bool Deliver(std::uint8_t *buffer, long length, int ifindex, std::uint32_t nowMs, bool zeroAfter);

    // Sends the framed datagram in m_sendBuffer on every broadcast interface; true if at
    // least one send took it.
    bool SendBroadcast();
    // Relists the interfaces when the list is old, a send failed, or `force`; true if it did.
    bool RefreshInterfaces(bool force);

    const std::uint16_t m_nMaxDatagram; // also the most the link reads of a datagram
    int m_nPort = 0;
    const std::uint32_t m_dwInstanceId;
    CPeerOwner *m_pOwner;
    std::unique_ptr<pebble::DatagramSocket> m_socket; // null until Open bound it
    QSocketNotifier *m_notifier = nullptr;

    // Reused for every datagram: no allocation per message once the link runs.
    std::unique_ptr<Batch> m_pBatch;
    std::vector<std::uint8_t> m_sendBuffer;
    bool m_bResumeQueued = false;
    // Datagrams sent so far: each comes back to this socket at once, being a broadcast.
    std::uint64_t m_nSent = 0;
    pebble::CopyFilter m_copies;

    // Interface indexes to broadcast on, as last listed, and when (tick count).
    std::vector<int> m_interfaces;
    std::uint32_t m_interfacesListedAt = 0;
    bool m_interfacesStale = true;

    // The dispatches running now, innermost first (more than one only when the owner runs a
    // nested event loop). The destructor marks them dead, so that a dispatch whose owner
    // deleted the link touches nothing of it afterwards.
    struct DispatchFrame;
    DispatchFrame *m_pDispatch = nullptr;
};
