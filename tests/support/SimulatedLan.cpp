/*
 * Builds and removes a namespace-based LAN for socket tests by running the ip tool as a child
 * process. Create checks root and the host count and removes namespaces of dead earlier processes.
 * Build then makes the switch namespace with a bridge per segment, a namespace per host, veth
 * pairs through Attach, second interfaces, an optional gateway and default routes, and waits for
 * every carrier. Each namespace goes into m_made as soon as it exists, so whatever step fails, the
 * destructor deletes exactly what was made. NamespaceGuard moves the calling thread into a host's
 * namespace and back.
 */
#include "SimulatedLan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pebble::test {
namespace {

constexpr char kNamePrefix[] = "pblan";
constexpr char kGatewayAddress[] = "10.77.0.254";

std::string SegmentAddress(int segment, int hostByte)
{
    return "10." + std::to_string(77 + segment) + ".0." + std::to_string(hostByte);
}

// Namespaces left behind by an earlier test process that died before its destructor ran:
// ours by their prefix, orphaned when the process id in their name is gone.
void RemoveOrphans()
{
    // Named namespaces made by "ip netns add" appear here; without the folder there is nothing to
    // remove.
    DIR *dir = ::opendir("/run/netns");
    if (!dir)
        return;
    std::vector<std::string> orphans;
    const std::size_t prefixLength = std::strlen(kNamePrefix);
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefixLength, kNamePrefix) != 0)
            continue;
        // strtol stops at the "-" after the process id: "pblan4242-0" gives 4242; text that is no
        // number gives 0 and is skipped below.
        const long pid = std::strtol(name.c_str() + prefixLength, nullptr, 10);
        if (pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 only tests for the process; any error but ESRCH (such as EPERM) means it
        // exists, so its namespaces are kept.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // its process still runs
        // Deleting waits until the directory is closed, so the listing is not changed while it is
        // read.
        orphans.push_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : orphans)
        SimulatedLan::Ip({"netns", "del", name});
}

} // namespace

int SimulatedLan::Ip(const std::vector<std::string> &args, std::string *output)
{
    // Everything the child needs is made before fork: a test process has other threads, and
    // the child may only call async-signal-safe functions.
    static const char *const kCandidates[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    const char *program = nullptr;
    for (const char *candidate : kCandidates) {
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (!program) {
        if (output)
            *output = "iproute2 (ip) is not installed";
        return -1;
    }
    // argv points into the strings of args, which stay alive for the whole call; argv[0] is "ip".
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("ip"));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC the pipe's own descriptors close at exec; the copies dup2 makes as 1 and 2 do
    // not carry the flag and stay open in ip.
    if (::pipe2(pipeFds, O_CLOEXEC) < 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    // The child sends stdout and stderr into the pipe; 127 is its status when exec fails.
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char chunk[512];
    // Reads until end of file, retrying a read interrupted by a signal; any other error stops
    // reading.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    // A child ended by a signal gives -1; a failed exec gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<SimulatedLan> SimulatedLan::Create(const Options &options, std::string *why)
{
    std::string ignored;
    // reason writes into a local string when why is null, so the checks below never test for null.
    std::string &reason = why ? *why : ignored;
    if (::geteuid() != 0) {
        reason = "the simulated LAN needs root (network namespaces); run the tests as root";
        return nullptr;
    }
    if (options.hosts < 1 || options.hosts > 200) {
        reason = "a simulated LAN has 1 to 200 hosts";
        return nullptr;
    }
    // Orphans are removed before anything new is made.
    RemoveOrphans();
    std::unique_ptr<SimulatedLan> lan(new SimulatedLan);
    // On failure the unique_ptr deletes the LAN, and its destructor deletes every namespace in
    // m_made.
    if (!lan->Build(options, &reason))
        return nullptr; // the destructor removes what was made
    return lan;
}

bool SimulatedLan::AddNamespace(const std::string &name, std::string *why)
{
    std::string output;
    if (Ip({"netns", "add", name}, &output) != 0) {
        *why = "cannot make network namespace " + name + " with iproute2: " + output;
        return false;
    }
    // Recorded before lo is brought up, so a namespace whose lo step fails is still deleted.
    m_made.push_back(name);
    if (Ip({"-n", name, "link", "set", "lo", "up"}, &output) != 0) {
        *why = "cannot bring up lo in " + name + ": " + output;
        return false;
    }
    return true;
}

bool SimulatedLan::Attach(const std::string &host, int segment, const std::string &address, const std::string &portName,
                          std::string *why, const std::string &ifaceName)
{
    const std::string iface = ifaceName.empty() ? InterfaceName(segment) : ifaceName;
    const std::string bridge = "br" + std::to_string(segment);
    std::string output;
    // Makes the veth with one end in the host and its peer in the switch, joins the peer to bridge
    // br<segment> and brings it up, then gives the host end its /24 address and brings it up.
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", iface, "netns", host, "type", "veth", "peer", "name", portName, "netns", m_switch},
        {"-n", m_switch, "link", "set", portName, "master", bridge},
        {"-n", m_switch, "link", "set", portName, "up"},
        {"-n", host, "addr", "add", address + "/24", "dev", iface},
        {"-n", host, "link", "set", iface, "up"},
    };
    for (const auto &step : steps) {
        if (Ip(step, &output) != 0) {
            // The error message rebuilds the failed command as one line.
            std::string command = "ip";
            for (const std::string &arg : step)
                command += " " + arg;
            *why = "'" + command + "' failed: " + output;
            return false;
        }
    }
    return true;
}

bool SimulatedLan::Build(const Options &options, std::string *why)
{
    // The serial keeps several LANs of one process apart: process 4242's second LAN is
    // "pblan4242-1" with switch "pblan4242-1-sw".
    static std::atomic<int> serial{0};
    m_prefix = std::string(kNamePrefix) + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    m_switch = m_prefix + "-sw";

    m_segments = options.segments;
    // No segments given: one segment with every host, so 3 hosts give {{0, 1, 2}}.
    if (m_segments.empty()) {
        m_segments.emplace_back();
        for (int k = 0; k < options.hosts; ++k)
            m_segments[0].push_back(k);
    }

    // The switch comes first, since Attach puts the veth peers into it and the bridges live there.
    if (!AddNamespace(m_switch, why))
        return false;
    for (int s = 0; s < SegmentCount(); ++s) {
        const std::string bridge = "br" + std::to_string(s);
        std::string output;
        if (Ip({"-n", m_switch, "link", "add", bridge, "type", "bridge"}, &output) != 0 ||
            Ip({"-n", m_switch, "link", "set", bridge, "up"}, &output) != 0) {
            *why = "cannot make bridge " + bridge + " in " + m_switch + ": " + output;
            return false;
        }
    }

    for (int k = 0; k < options.hosts; ++k) {
        m_hosts.push_back(m_prefix + "-h" + std::to_string(k));
        if (!AddNamespace(m_hosts.back(), why))
            return false;
    }
    for (int s = 0; s < SegmentCount(); ++s) {
        for (int k : m_segments[static_cast<std::size_t>(s)]) {
            // Segment members are checked only here, after the host namespaces exist; a failure
            // leaves their removal to the destructor.
            if (k < 0 || k >= HostCount()) {
                *why = "segment " + std::to_string(s) + " names host " + std::to_string(k) + ", which does not exist";
                return false;
            }
            // Port name s<segment>h<host>, such as "s1h2"; a second interface appends "b".
            const std::string port = "s" + std::to_string(s) + "h" + std::to_string(k);
            if (!Attach(m_hosts[static_cast<std::size_t>(k)], s, SegmentAddress(s, k + 1), port, why))
                return false;
        }
    }

    // After every first interface, so that a second one always has the higher index.
    for (const auto &[k, s] : options.secondInterfaces) {
        if (k < 0 || k >= HostCount() || s < 0 || s >= SegmentCount()) {
            *why = "a second interface names host " + std::to_string(k) + " on segment " + std::to_string(s) +
                   ", which does not exist";
            return false;
        }
        const std::string &host = m_hosts[static_cast<std::size_t>(k)];
        const std::string port = "s" + std::to_string(s) + "h" + std::to_string(k) + "b";
        // A second interface takes host byte k+101: host 2 on segment 0 gets 10.77.0.103.
        if (!Attach(host, s, SecondAddress(k, s), port, why, SecondInterfaceName(s)))
            return false;
        // A broadcast from the segment arrives on both interfaces; strict reverse-path
        // filtering (inherited from the machine on some systems) would drop it on one. The
        // effective setting is the larger of "all" and the interface's own.
        const bool loose = InHost(k, [&] {
            // Writes run with the thread inside host k's namespace, so they change that host's
            // settings.
            bool written = true;
            for (const std::string &conf : {std::string("all"), InterfaceName(s), SecondInterfaceName(s)}) {
                std::ofstream out("/proc/sys/net/ipv4/conf/" + conf + "/rp_filter");
                out << "0\n";
                out.flush();
                // written stays true only when every one of the three writes succeeded.
                written = written && static_cast<bool>(out);
            }
            return written;
        });
        if (!loose) {
            *why = "cannot turn off reverse-path filtering in " + host;
            return false;
        }
    }

    // The gateway namespace exists only with both Gateway routing and gatewayHost; otherwise the
    // Gateway route points at an address nobody holds.
    if (options.route == DefaultRoute::Gateway && options.gatewayHost) {
        const std::string gateway = m_prefix + "-gw";
        if (!AddNamespace(gateway, why) || !Attach(gateway, 0, kGatewayAddress, "s0gw", why))
            return false;
    }

    for (int k = 0; k < HostCount(); ++k) {
        const std::string &host = m_hosts[static_cast<std::size_t>(k)];
        const auto &first = m_segments[0];
        const bool onSegment0 = std::find(first.begin(), first.end(), k) != first.end();
        std::vector<std::string> route;
        // Only hosts on segment 0 get a default route; DefaultRoute::None adds none at all.
        if (options.route == DefaultRoute::Device && onSegment0)
            route = {"-n", host, "route", "add", "default", "dev", InterfaceName(0)};
        else if (options.route == DefaultRoute::Gateway && onSegment0)
            route = {"-n", host, "route", "add", "default", "via", kGatewayAddress};
        if (route.empty())
            continue;
        std::string output;
        if (Ip(route, &output) != 0) {
            *why = "cannot add the default route in " + host + ": " + output;
            return false;
        }
    }
    // Build succeeds only once every interface has its carrier.
    return AwaitCarrier(why);
}

bool SimulatedLan::AwaitCarrier(std::string *why) const
{
    // A veth carries nothing until the kernel has seen its carrier come up, which on a busy
    // machine can take a good part of a second after "link set up": a test that sent at once
    // would lose its first datagrams. Every interface but lo must say "state UP".
    for (int round = 0; round < 200; ++round) {
        bool allUp = true;
        std::string output;
        // m_made covers the switch, every host and the gateway.
        for (const std::string &name : m_made) {
            if (Ip({"-n", name, "-o", "link", "show"}, &output) != 0) {
                *why = "cannot list the interfaces of " + name + ": " + output;
                return false;
            }
            std::istringstream lines(output);
            for (std::string line; allUp && std::getline(lines, line);)
                allUp = line.find(": lo:") != std::string::npos || line.find(" state UP ") != std::string::npos;
            // One namespace not up ends the round, and the next round starts again from the first.
            if (!allUp)
                break;
        }
        if (allUp)
            return true;
        ::usleep(25 * 1000);
    }
    *why = "the simulated LAN's interfaces did not come up within 5 s";
    return false;
}

SimulatedLan::~SimulatedLan()
{
    // Hosts first, then the switch; deleting a namespace takes its veth ends with it.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
        Ip({"netns", "del", *it});
}

std::string SimulatedLan::HostAddress(int k, int segment) const
{
    return SegmentAddress(segment, k + 1);
}

std::string SimulatedLan::SecondAddress(int k, int segment) const
{
    return SegmentAddress(segment, k + 101);
}

std::string SimulatedLan::InterfaceName(int segment)
{
    // The same name in every host on a segment, so tests can name the interface without knowing
    // the host.
    return "lan" + std::to_string(segment);
}

std::string SimulatedLan::SecondInterfaceName(int segment)
{
    return "lan" + std::to_string(segment) + "b";
}

SimulatedLan::NamespaceGuard::NamespaceGuard(const SimulatedLan &lan, int k)
{
    const std::string path = "/run/netns/" + lan.HostNamespace(k);
    // thread-self, because setns moves only the calling thread; this descriptor is the way back.
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_original < 0)
        throw std::runtime_error("cannot open this thread's network namespace: " + std::string(std::strerror(errno)));
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0 || ::setns(target, CLONE_NEWNET) < 0) {
        // errno is saved before close can change it.
        const std::string error = std::strerror(errno);
        if (target >= 0)
            ::close(target);
        ::close(m_original);
        throw std::runtime_error("cannot enter " + path + ": " + error);
    }
    ::close(target);
}

SimulatedLan::NamespaceGuard::~NamespaceGuard()
{
    // Staying in the host's namespace would put every later socket of the test process there.
    if (::setns(m_original, CLONE_NEWNET) < 0)
        std::abort();
    ::close(m_original);
}

long UdpReceiveQueue(const std::string &table, int port)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // header
    char wanted[8];
    // Port 1500 gives ":05DC", which a local address such as "0100007F:05DC" ends with.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        // The fifth field holds the transmit and receive queues as "tx:rx" in hexadecimal.
        fields >> slot >> local >> remote >> state >> queues;
        if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
            const auto colon = queues.find(':');
            // "00000000:00000200" gives 512; a field without a colon gives 0.
            return colon == std::string::npos ? 0 : std::strtol(queues.c_str() + colon + 1, nullptr, 16);
        }
    }
    // Also -1 when the table cannot be opened, since no line is read then.
    return -1;
}

} // namespace pebble::test
