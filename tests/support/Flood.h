#pragma once
// The built program as a user runs it, inside one host of a simulated LAN: a real X server
// (Xvfb) of our own, the `pebblecast` executable started in the host's network namespace with
// `ip netns exec`, and its session opened through its own connect button and session dialog
// with real input (xdotool), since the program takes no command-line options. The test side
// talks to it over UDP from another host and watches it from outside, through /proc: the UDP
// counters of its network namespace, its socket's queue and its memory.
//
// Shared by the flood test and the end-to-end benchmarks. Needs root, iproute2, Xvfb and
// xdotool. Every process started here is ended by its id in a destructor.

#include "support/HostSocket.h"
#include "support/SimulatedLan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pebble::test {

using Clock = std::chrono::steady_clock;

// Two hosts on one segment, each with a default route out of it.
SimulatedLan::Options TwoHosts();

// The first of `candidates` that is an executable file, or empty.
std::string FindExecutable(const std::vector<std::string> &candidates);

// A program on PATH, or empty.
std::string FindTool(const std::string &name);

// Starts `args` (args[0] found on PATH) with stdout and stderr going to `logPath` (or
// /dev/null) and the given extra environment entries; returns its process id, or -1.
pid_t Spawn(const std::vector<std::string> &args, const std::string &logPath = {},
            const std::vector<std::string> &extraEnv = {});

// Runs `args` to completion (at most `timeoutMs`, then it is killed); its exit status, or
// -1. Its stdout and stderr in `output`.
int RunCommand(const std::vector<std::string> &args, std::string *output = nullptr, int timeoutMs = 10000,
               const std::vector<std::string> &extraEnv = {});

std::string ReadFile(const std::string &path);

// Ends a process we started: SIGTERM, then SIGKILL after `graceMs`; reaps it.
void EndProcess(pid_t pid, int graceMs = 2000);

// Polls `done` every `stepMs` until it holds or `timeoutMs` passed.
template <typename F> bool WaitFor(F done, int timeoutMs, int stepMs = 20)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

// Whether a child we started still runs. A child found ended is reaped here, and `reaped`
// is set so that nobody signals its id again (which the system may give to another process).
bool ProcessAlive(pid_t pid, bool &reaped);

// One "Key: value kB" field of /proc/PID/status, in KiB; -1 when missing.
long ProcStatusKiB(pid_t pid, const std::string &key);

// CPU time a process has used, user and system, in seconds (/proc/PID/stat); NaN when it
// cannot be read.
double CpuSeconds(pid_t pid);

// The `p`th percentile (0 to 100) of `v`, interpolated between the two nearest ranks; NaN
// for no values.
double Percentile(std::vector<double> v, double p);
inline double Median(const std::vector<double> &v)
{
    return Percentile(v, 50);
}

// The UDP counters of the network namespace that `pid` lives in (/proc/PID/net/snmp). The
// kernel counts InDatagrams when a socket's owner reads a datagram, RcvbufErrors when a
// datagram is dropped because the receiving socket's queue is full.
struct UdpCounters {
    std::uint64_t inDatagrams = 0;
    std::uint64_t noPorts = 0;
    std::uint64_t inErrors = 0;
    std::uint64_t outDatagrams = 0;
    std::uint64_t rcvbufErrors = 0;
    bool valid = false;
};

UdpCounters ReadUdpCounters(pid_t pid);

// Bytes waiting in the receive queue of the UDP socket bound to `port` in the namespace of
// `pid`, or -1 when no socket is bound there.
long UdpReceiveQueue(pid_t pid, int port);

// A blocking UDP socket with SO_BROADCAST bound to `port` on every address of the host it
// runs in; the process ends with status 1 when it cannot bind. For the reference helpers the
// benchmarks start inside a host.
int BindBlocking(int port);

// The raw limit of the join exchange: a join from anyone but `echoId` is answered at once with
// a board reply of an empty board broadcast on `port`; everything else, its own broadcasts
// included, is read and dropped. Runs until the process is ended.
int RunJoinEcho(int port, std::uint32_t echoId);

// A UDP socket in a host of the LAN, non-blocking. Bound to `bindPort` when it is not 0 (to
// hear the broadcasts on the session port), with SO_BROADCAST when `broadcast`.
class UdpEndpoint {
public:
    static std::unique_ptr<UdpEndpoint> Open(SimulatedLan &lan, int host, int bindPort, bool broadcast,
                                             std::string *why)
    {
        const int fd = lan.InHost(host, [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
        if (fd < 0) {
            *why = std::string("socket: ") + std::strerror(errno);
            return nullptr;
        }
        std::unique_ptr<UdpEndpoint> e(new UdpEndpoint(fd));
        const int one = 1;
        if (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0) {
            *why = std::string("SO_BROADCAST: ") + std::strerror(errno);
            return nullptr;
        }
        if (bindPort != 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(static_cast<std::uint16_t>(bindPort));
            local.sin_addr.s_addr = htonl(INADDR_ANY);
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0) {
                *why = std::string("bind: ") + std::strerror(errno);
                return nullptr;
            }
        }
        return e;
    }
    ~UdpEndpoint() { ::close(m_fd); }
    UdpEndpoint(const UdpEndpoint &) = delete;
    UdpEndpoint &operator=(const UdpEndpoint &) = delete;

    int Fd() const { return m_fd; }

    // Sends to `address` ("255.255.255.255" for the limited broadcast) on `port`; true if the
    // whole datagram went.
    bool SendTo(const std::string &address, int port, const void *data, std::size_t size) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        const ssize_t n = ::sendto(m_fd, data, size, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        return n == static_cast<ssize_t>(size);
    }
    bool SendTo(const std::string &address, int port, const std::vector<std::uint8_t> &d) const
    {
        return SendTo(address, port, d.data(), d.size());
    }

    // Waits at most `timeoutMs` for a datagram; its bytes (at most 2048), or nullopt.
    std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        std::vector<std::uint8_t> buffer(2048);
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0)
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    // Throws away whatever is queued.
    void Drain() const
    {
        char sink[2048];
        while (::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
        }
    }

private:
    explicit UdpEndpoint(int fd) : m_fd(fd) {}
    int m_fd;
};

// An X server of our own, on a display number that the server itself finds free (so that
// two tests starting servers at the same moment never share one).
class XServer {
public:
    static std::unique_ptr<XServer> Start(const std::string &logPath, std::string *why)
    {
        const std::string xvfb = FindTool("Xvfb");
        if (xvfb.empty()) {
            *why = "Xvfb is not installed";
            return nullptr;
        }
        int fds[2];
        if (::pipe(fds) < 0) {
            *why = "pipe";
            return nullptr;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::unique_ptr<XServer> x(new XServer);
        // The server writes the display number it took to the descriptor once it listens. It
        // must not reset when its last client leaves: between two measured starts no client is
        // left, and a server that resets may refuse the next one.
        x->m_pid =
            Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0",
                   std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-nolisten", "tcp"},
                  logPath);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[32];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            number.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (x->m_pid <= 0 || number.find('\n') == std::string::npos) {
            *why = "Xvfb did not start";
            return nullptr;
        }
        x->m_display = ":" + std::to_string(std::atoi(number.c_str()));
        return x;
    }
    ~XServer() { EndProcess(m_pid); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &Display() const { return m_display; }

    // Runs xdotool with ARGS on this display; its output.
    int Xdotool(const std::vector<std::string> &args, std::string *output = nullptr) const
    {
        std::vector<std::string> command = {"xdotool"};
        command.insert(command.end(), args.begin(), args.end());
        return RunCommand(command, output, 10000, {"DISPLAY=" + m_display});
    }

    // The whole screen as RGB bytes, 3 a pixel, row by row (empty when xwd or ImageMagick's
    // convert is missing or fails). `scratch` is a file path to use on the way.
    std::vector<std::uint8_t> Screenshot(const std::string &scratch) const
    {
        RunCommand({"sh", "-c", "xwd -root -silent | convert xwd:- -depth 8 rgb:" + scratch}, nullptr, 20000,
                   {"DISPLAY=" + m_display});
        std::ifstream in(scratch, std::ios::binary);
        std::vector<std::uint8_t> rgb((std::istreambuf_iterator<char>(in)), {});
        ::unlink(scratch.c_str());
        return rgb.size() == std::size_t(kScreenWidth) * kScreenHeight * 3 ? rgb : std::vector<std::uint8_t>();
    }

    static constexpr int kScreenWidth = 1024;
    static constexpr int kScreenHeight = 768;

    // The first visible window whose name matches `pattern` (a regular expression), or empty.
    std::string FindWindow(const std::string &pattern) const
    {
        std::string out;
        if (Xdotool({"search", "--onlyvisible", "--name", pattern}, &out) != 0)
            return {};
        std::istringstream lines(out);
        std::string id;
        lines >> id;
        return id;
    }

private:
    XServer() = default;
    std::string m_display;
    pid_t m_pid = -1;
};

// The pebblecast executable beside the build tree of this test or benchmark: the directory
// above the one the running binary is in (build/tests/x -> build/pebblecast), or the path in
// PEBBLECAST.
std::string FindPebblecast();

// The program running in host `host` of the LAN with a session open on `port`.
class RealCopy {
public:
    // Connect button of the main window, in its client coordinates: the middle of the
    // template rectangle 315, 230, 40 x 30 dialog units (7/4 px across, 13/8 px down).
    static constexpr int kConnectX = (315 * 7 + 2) / 4 + (40 * 7 + 2) / 4 / 2;
    static constexpr int kConnectY = (230 * 13 + 4) / 8 + (30 * 13 + 4) / 8 / 2;
    static constexpr int kDefaultPort = 1500;

    static std::unique_ptr<RealCopy> Start(const std::string &program, SimulatedLan &lan, int host, const XServer &x,
                                           const std::string &logPath, std::string *why)
    {
        if (FindTool("xdotool").empty()) {
            *why = "xdotool is not installed";
            return nullptr;
        }
        std::unique_ptr<RealCopy> copy(new RealCopy(x));
        // `ip netns exec` and `env` both exec, so the id is the program's own.
        copy->m_pid = Spawn({"ip", "netns", "exec", lan.HostNamespace(host), "env", "-u", "QT_QPA_PLATFORM",
                             "QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display(), program},
                            logPath);
        if (copy->m_pid <= 0) {
            *why = "cannot start " + program;
            return nullptr;
        }
        std::string window;
        if (!WaitFor([&] { return !(window = x.FindWindow("^Pebblecast$")).empty() || !copy->Alive(); }, 20000) ||
            window.empty()) {
            *why = std::string("no window titled Pebblecast appeared") + (copy->Alive() ? "" : " (the program ended)") +
                   "; its output: " + ReadFile(logPath);
            return nullptr;
        }
        copy->m_window = window;
        if (!copy->OpenSession(why))
            return nullptr;
        return copy;
    }

    ~RealCopy()
    {
        if (!m_reaped)
            EndProcess(m_pid);
    }
    RealCopy(const RealCopy &) = delete;
    RealCopy &operator=(const RealCopy &) = delete;

    pid_t Pid() const { return m_pid; }
    const std::string &Window() const { return m_window; }
    bool Alive() const { return ProcessAlive(m_pid, m_reaped); }
    UdpCounters Counters() const { return ReadUdpCounters(m_pid); }
    long ReceiveQueue() const { return UdpReceiveQueue(m_pid, kDefaultPort); }
    long RssKiB() const { return ProcStatusKiB(m_pid, "VmRSS"); }

    // The board picture (380 x 380 pixels, RGB) as a screenshot shows it, or empty.
    std::vector<std::uint8_t> BoardPixels(const std::vector<std::uint8_t> &screen) const
    {
        std::string geometry;
        m_x.Xdotool({"getwindowgeometry", m_window}, &geometry);
        int wx = 0, wy = 0;
        const auto at = geometry.find("Position: ");
        if (screen.empty() || at == std::string::npos ||
            std::sscanf(geometry.c_str() + at, "Position: %d,%d", &wx, &wy) != 2)
            return {};
        // The picture's top-left pixel in the window: the board control at (9, 8) inside a
        // frame two pixels wide.
        const int ox = wx + 11, oy = wy + 10;
        if (ox < 0 || oy < 0 || ox + 380 > XServer::kScreenWidth || oy + 380 > XServer::kScreenHeight)
            return {};
        std::vector<std::uint8_t> board;
        board.reserve(380 * 380 * 3);
        for (int y = 0; y < 380; ++y) {
            const auto row = screen.begin() + (static_cast<std::ptrdiff_t>(oy + y) * XServer::kScreenWidth + ox) * 3;
            board.insert(board.end(), row, row + 380 * 3);
        }
        return board;
    }
    long PeakRssKiB() const { return ProcStatusKiB(m_pid, "VmHWM"); }

private:
    explicit RealCopy(const XServer &x) : m_x(x) {}

    // Clicks the connect button and accepts the session dialog as it comes (port 1500, the
    // login name, no routing), then waits until the port is bound in the host.
    bool OpenSession(std::string *why)
    {
        // The window may not take input until it is mapped and painted once.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string dialog;
        for (int attempt = 0; attempt < 5 && dialog.empty(); ++attempt) {
            m_x.Xdotool({"mousemove", "--window", m_window, std::to_string(kConnectX), std::to_string(kConnectY),
                         "click", "1"});
            WaitFor([&] { return !(dialog = m_x.FindWindow("^Session$")).empty(); }, 3000, 50);
        }
        if (dialog.empty()) {
            *why = "the session dialog did not open";
            return false;
        }
        for (int attempt = 0; attempt < 5 && ReceiveQueue() < 0; ++attempt) {
            m_x.Xdotool({"windowfocus", "--sync", dialog});
            m_x.Xdotool({"key", "Return"});
            WaitFor([&] { return ReceiveQueue() >= 0; }, 3000, 50);
        }
        if (ReceiveQueue() < 0) {
            *why = "the session did not open (no socket on port 1500 in the host)";
            return false;
        }
        return true;
    }

    const XServer &m_x;
    pid_t m_pid = -1;
    mutable bool m_reaped = false;
    std::string m_window;
};

// The built program in host 0 of a two-host LAN (TwoHosts) under an X server of its own, its
// session open, with a scratch folder for the logs: what the end-to-end benchmarks measure
// against. Helpers are this executable started again inside host 0 with a mode of its own.
// The destructor ends the helpers, then the program, the X server and the LAN, and removes
// the folder.
class CopyOnLan {
public:
    CopyOnLan() = default;
    ~CopyOnLan();
    CopyOnLan(const CopyOnLan &) = delete;
    CopyOnLan &operator=(const CopyOnLan &) = delete;

    // `scratch` is the folder's mkdtemp pattern ("/tmp/pebble-bench-XXXXXX"). False with the
    // reason in `why` when any part did not come up.
    bool Start(const std::string &scratch, std::string *why);
    // The same with the program at `program` instead of the one beside the build tree (a
    // build of another commit, measured beside this one).
    bool Start(const std::string &scratch, const std::string &program, std::string *why);

    // Starts this executable with `mode port` in host 0, its output in the scratch folder, and
    // waits until it has bound `port`; its id, or -1 with the reason in `why`.
    pid_t StartHelper(const std::string &mode, int port, std::string *why);

    SimulatedLan &Lan() const { return *m_lan; }
    const XServer &X() const { return *m_x; }
    const RealCopy &Copy() const { return *m_copy; }
    const std::string &Dir() const { return m_dir; }

private:
    std::unique_ptr<SimulatedLan> m_lan;
    std::string m_dir;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<RealCopy> m_copy;
    std::vector<pid_t> m_helpers;
};

} // namespace pebble::test
