#pragma once

#include "net/Datagram.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the socket link asks of the operating system: one non-blocking IPv4 UDP socket that
// sends limited broadcasts out of a named interface, reads datagrams with the interface they
// came in through, and lists the broadcast-capable interfaces with their subnets. POSIX
// (net/Socket_posix.cpp) and Winsock 2 (net/Socket_win.cpp) keep the same promises.
namespace pebble {

// A descriptor on POSIX, a SOCKET on Windows; either fits what QSocketNotifier takes.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Whether this computer can make an IPv4 UDP socket at all (on Windows, starts Winsock first;
// it stays started for the program's life).
bool CanMakeDatagramSocket();

// How one send went: a transient failure says nothing about the interface (the datagram just
// could not go now); any other failure may mean the interface went away.
enum class SendResult { Sent, Transient, Failed };

// One non-blocking IPv4 UDP socket bound to a port on every local address, and what the
// system needs beside it to find the interface of the default route. Closed on destruction,
// which drops whatever is still queued for it.
class DatagramSocket {
public:
    DatagramSocket() = default;
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket &) = delete;
    DatagramSocket &operator=(const DatagramSocket &) = delete;

    // Makes and binds the socket, without address reuse: a port that another socket on this
    // computer holds refuses it. False on any failure, with nothing kept open.
    bool Bind(int port);
    // Allows broadcasts, sets "do not route" to `noRoute`, and asks (without insisting) for
    // each datagram's arriving interface; false if a required option was refused. The socket
    // stays open either way. Done in the thread that bound the socket, so that what it reads
    // of the routes later belongs to the socket's network namespace.
    bool SetOptions(int noRoute);

    SocketHandle Handle() const { return m_handle; }
    bool IsOpen() const { return m_handle != kNoSocket; }

    // Sends `bytes` as a limited broadcast (255.255.255.255) on `port` out of interface
    // `ifindex`, named per datagram so that the routes are not consulted, or where the routes
    // say when `ifindex` is 0. Sent only when the whole datagram went.
    SendResult SendBroadcastOn(int port, int ifindex, const std::vector<std::uint8_t> &bytes) const;
    // Every IPv4 address of the interfaces that are up and broadcast-capable, loopback
    // excluded, with its subnet mask.
    std::vector<InterfaceAddress> ListBroadcastAddresses() const;
    // The index of the interface holding the default route with the lowest metric; 0 if
    // there is none or the routes cannot be read.
    int DefaultRouteInterface() const;

private:
    SocketHandle m_handle = kNoSocket;
    // What reading the routes later needs, made by SetOptions (POSIX: the routing table of the
    // socket's network namespace, opened then); -1 when there is none.
    std::intptr_t m_routes = -1;
};

// Reads waiting datagrams into buffers that the caller owns: `count` buffers `stride` bytes
// apart, of which at most `readLimit` bytes each are filled. Reads only what the system
// writes into the buffers; the bytes after a datagram are left as they were.
class DatagramReader {
public:
    DatagramReader(std::uint8_t *buffers, std::size_t stride, int count, std::size_t readLimit);
    ~DatagramReader();
    DatagramReader(const DatagramReader &) = delete;
    DatagramReader &operator=(const DatagramReader &) = delete;

    // Takes waiting datagrams off the socket without waiting, up to one a buffer (Windows
    // takes one a call); how many, 0 when none waits or on an error. A datagram longer than
    // readLimit is taken off whole, and its Length says it was longer.
    int Read(SocketHandle socket);
    // Of the datagram in buffer `slot` of the last Read: its length, more than readLimit when
    // it was cut; and the interface it came in through, 0 when not told.
    long Length(int slot) const;
    int Interface(int slot) const;

    struct Slots;

private:
    std::unique_ptr<Slots> m_slots;
};

// One waiting datagram into `buffer` (at most `readLimit` bytes) without waiting, for reads
// while a batch's buffers are in use: its length as Length says, 0 when none waits or on an
// error; `ifindex` is its arriving interface or 0.
long ReadOneDatagram(SocketHandle socket, std::uint8_t *buffer, std::size_t readLimit, int &ifindex);

} // namespace pebble
