#pragma once
// A simulated LAN for tests that open sockets: every host is a network namespace of its own,
// joined to one or more segments (a bridge each, all in one switch namespace) by veth pairs.
// Nothing is ever opened in the machine's own network namespace. Names carry the process id
// and a serial number, so several LANs, repeated runs and parallel test processes never meet.
//
//   auto lan = SimulatedLan::Create({/*hosts*/ 3}, &why);
//   if (!lan) GTEST_SKIP() << why;
//   lan->InHost(0, [&] { link.Open(1500, 1); });   // the socket lives in host 0 from now on
//
// Needs root and iproute2. The destructor removes every namespace it made (which takes the
// veths with it).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pebble::test {

class SimulatedLan {
public:
    // What every host's routing table holds besides its own subnets.
    enum class DefaultRoute {
        Device,  // "default dev <interface on segment 0>": everything goes out on the segment
        Gateway, // "default via 10.77.0.254": a router's address on segment 0
        None,    // no default route at all
    };

    struct Options {
        int hosts = 2;
        DefaultRoute route = DefaultRoute::Device;
        // With DefaultRoute::Gateway: whether a host answering at the gateway address exists
        // (one more namespace on segment 0, not counted in `hosts`).
        bool gatewayHost = false;
        // Segment membership: segments[s] lists the hosts on segment s. Empty: one segment
        // with every host. Segment s is the subnet 10.(77+s).0.0/24; host k has the address
        // 10.(77+s).0.(k+1) on it, on an interface named "lan<s>".
        std::vector<std::vector<int>> segments;
        // Hosts holding a second interface on segment s, as a laptop with its wired and its
        // wireless interface on one LAN: {host, s} adds the interface "lan<s>b" with the
        // address 10.(77+s).0.(k+101) in the same subnet. It holds no route of its own beyond
        // the subnet's.
        std::vector<std::pair<int, int>> secondInterfaces;
    };

    // The LAN, or null with the reason in `why` (not root, no iproute2, namespaces refused).
    static std::unique_ptr<SimulatedLan> Create(const Options &options, std::string *why);
    ~SimulatedLan();
    SimulatedLan(const SimulatedLan &) = delete;
    SimulatedLan &operator=(const SimulatedLan &) = delete;

    int HostCount() const { return static_cast<int>(m_hosts.size()); }
    int SegmentCount() const { return static_cast<int>(m_segments.size()); }

    // Host k's network namespace name, for "ip netns exec NAME ...".
    const std::string &HostNamespace(int k) const { return m_hosts.at(static_cast<std::size_t>(k)); }
    // Host k's address on a segment it belongs to ("10.77.0.1" for host 0 on segment 0).
    std::string HostAddress(int k, int segment = 0) const;
    // Host k's address on its second interface on a segment ("10.77.0.101" for host 0).
    std::string SecondAddress(int k, int segment = 0) const;
    // The interface name of a segment inside every host on it, and of a second interface.
    static std::string InterfaceName(int segment);
    static std::string SecondInterfaceName(int segment);

    // Runs `f` in the calling thread while it is inside host k's namespace, then returns the
    // thread to the namespace it was in (also when `f` throws). Sockets made inside keep
    // host k's namespace for their whole life.
    template <typename F> auto InHost(int k, F &&f) -> decltype(f())
    {
        NamespaceGuard guard(*this, k);
        return f();
    }

    // Runs "ip ARGS..." (no shell); returns its exit status, its output in `output`.
    static int Ip(const std::vector<std::string> &args, std::string *output = nullptr);

private:
    class NamespaceGuard {
    public:
        NamespaceGuard(const SimulatedLan &lan, int k);
        ~NamespaceGuard();
        NamespaceGuard(const NamespaceGuard &) = delete;
        NamespaceGuard &operator=(const NamespaceGuard &) = delete;

    private:
        int m_original = -1;
    };

    SimulatedLan() = default;
    bool Build(const Options &options, std::string *why);
    bool AddNamespace(const std::string &name, std::string *why);
    bool AwaitCarrier(std::string *why) const;
    bool Attach(const std::string &host, int segment, const std::string &address, const std::string &portName,
                std::string *why, const std::string &iface = std::string());

    std::string m_prefix;
    std::string m_switch;
    std::vector<std::string> m_hosts;
    std::vector<std::vector<int>> m_segments;
    std::vector<std::string> m_made; // every namespace made, to be removed
};

// Bytes waiting in the receive queue of the UDP socket bound to `port`, read from a socket
// table in the kernel's /proc/net/udp format (`table`: e.g. /proc/PID/net/udp for the network
// namespace of PID); -1 when no socket is bound to the port there.
long UdpReceiveQueue(const std::string &table, int port);

} // namespace pebble::test
