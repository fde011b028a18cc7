#pragma once

#include "net/Link.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class QSocketNotifier;

// The session's datagram link: one non-blocking IPv4 UDP socket bound to the session port on
// every local address, sending each datagram as a limited broadcast (255.255.255.255) on the
// port and handing every datagram of another link to its owner, on the GUI thread.
//
// A limited broadcast is sent out of each broadcast-capable IPv4 interface that is up, naming
// the interface per datagram, so it leaves on the local segment whatever the routing table
// holds (no default route, a default route through a gateway, or no routing at all).
class CPeerSocket final : public QObject, public CLink {
    Q_OBJECT
public:
    // The sender id is the millisecond tick count now.
    explicit CPeerSocket(CPeerOwner *owner);
    // The same with a chosen sender id (tests).
    CPeerSocket(CPeerOwner *owner, std::uint32_t instanceId);
    // Closes the socket: datagrams still queued for it are never dispatched.
    ~CPeerSocket() override;
    CPeerSocket(const CPeerSocket &) = delete;
    CPeerSocket &operator=(const CPeerSocket &) = delete;

    // 1 when the socket is bound and watched, 0 on any failure (port taken, options refused).
    // The socket is made in the calling thread's network namespace and stays in it.
    int Open(int port, int noRoute) override;

    // One datagram with `length` payload bytes: length + 10 on success, -1 when the payload is
    // too long for the link or the send fails.
    int Post(std::int32_t type, const void *data, std::size_t length) override;

    // Takes exactly one waiting datagram and dispatches it.
    void OnReceive(int errorCode = 0);

    std::uint32_t InstanceId() const { return m_dwInstanceId; }
    std::uint16_t MaxDatagram() const { return m_nMaxDatagram; }
    int Port() const { return m_nPort; }

private:
    // The socket is readable: one read notification for each datagram waiting, a bounded
    // number of them before the event loop runs again.
    void OnReadable();

    // Sends the framed datagram in m_sendBuffer on every broadcast interface; true if at
    // least one send took it.
    bool SendBroadcast();
    bool SendOn(int ifindex);
    bool SendPlain();
    // Relists the interfaces when the list is old, a send failed, or `force`; true if it did.
    bool RefreshInterfaces(bool force);

    std::uint16_t m_nMaxDatagram = 0;
    int m_nPort = 0;
    std::uint32_t m_dwInstanceId;
    CPeerOwner *m_pOwner;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;

    // Reused for every datagram: no allocation per message once the link runs.
    std::array<std::uint8_t, pebble::kReceiveBufferSize> m_receiveBuffer{};
    std::vector<std::uint8_t> m_sendBuffer;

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

// The millisecond tick count: CLOCK_MONOTONIC in milliseconds, truncated to 32 bits.
std::uint32_t GetTickCount();
