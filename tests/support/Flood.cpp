/*
 * Process, /proc and socket helpers for tests that drive the built program from outside, plus the
 * setup and teardown of CopyOnLan. Spawn underlies RunCommand and the helpers: inherited
 * environment entries are replaced by matching extras, stdin comes from /dev/null, and stdout and
 * stderr share one log. The /proc readers take a child's id and give -1, NaN or an invalid record
 * when the file cannot be parsed. CopyOnLan::Start must succeed before StartHelper, which uses the
 * LAN and folder it made, and the destructor ends helpers before the program, X server and LAN.
 */
#include "support/Flood.h"

#include "board/Board.h"
#include "net/ByteOrder.h"
#include "net/Datagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pebble::test {

SimulatedLan::Options TwoHosts()
{
    SimulatedLan::Options options;
    options.hosts = 2;
    return options;
}

std::string FindExecutable(const std::vector<std::string> &candidates)
{
    for (const std::string &path : candidates)
        if (!path.empty() && ::access(path.c_str(), X_OK) == 0)
            return path;
    return {};
}

// Splits PATH at colons and skips empty entries; with PATH unset only /usr/bin and /bin are
// searched.
std::string FindTool(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

pid_t Spawn(const std::vector<std::string> &args, const std::string &logPath, const std::vector<std::string> &extraEnv)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    // An extra "KEY=value" drops any inherited entry with the same key, so "DISPLAY=:3" replaces
    // the parent's DISPLAY instead of adding a second one; the extras go last.
    std::vector<std::string> envStore;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string &x) {
            return x.compare(0, key.size() + 1, key + "=") == 0;
        });
        if (!replaced)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    // envp points into the strings of envStore, so envStore must stay unchanged until posix_spawnp
    // returns.
    std::vector<char *> envp;
    for (std::string &entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = logPath.empty() ? "/dev/null" : logPath;
    // The log is opened for appending as stdout and stderr is made a copy of it, so both streams
    // land in one file in the order they were written.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int RunCommand(const std::vector<std::string> &args, std::string *output, int timeoutMs,
               const std::vector<std::string> &extraEnv)
{
    // The output goes through a temporary file that Spawn reopens by name; the descriptor from
    // mkstemp is closed because it is needed only to create the file.
    char name[] = "/tmp/pebble-run-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return -1;
    ::close(fd);
    const pid_t pid = Spawn(args, name, extraEnv);
    int status = -1;
    bool done = false;
    if (pid > 0) {
        // Polls every 2 ms; on timeout the child is killed and reaped, and the result is -1 even
        // if it exited in that moment.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                done = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!done) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    if (output) {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    ::unlink(name);
    // A signal, a timeout or a failed spawn all give -1, and the output is read in each of these
    // cases.
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 5 ms during the grace period, then sends SIGKILL and waits blocking, so the child is
// reaped either way.
void EndProcess(pid_t pid, int graceMs)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

bool ProcessAlive(pid_t pid, bool &reaped)
{
    if (pid <= 0 || reaped)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        return false;
    }
    return true;
}

// Matches "Key:" at the start of a line, so the key "Vm" does not match "VmRSS:"; for "VmRSS:\t
// 1234 kB", strtol skips the blanks and stops before " kB", giving 1234.
long ProcStatusKiB(pid_t pid, const std::string &key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name in parentheses may hold spaces or ')', so fields are counted from the last
    // ')': field 3 follows it, and fields 14 and 15 are utime and stime in clock ticks, so 250
    // ticks at 100 per second give 2.5 seconds.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return NAN;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::strtoull(field.c_str(), nullptr, 10);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    // Interpolates between zero-based ranks: for 5 sorted values and p = 90 the rank is 3.6, so
    // the result is v[3] + 0.6 × (v[4] − v[3]).
    const double rank = p / 100.0 * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const auto hi = static_cast<std::size_t>(std::ceil(rank));
    return v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
}

UdpCounters ReadUdpCounters(pid_t pid)
{
    UdpCounters c;
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/snmp");
    std::string names;
    std::string line;
    // The first "Udp:" line names the fields and the next one holds their values; both are walked
    // in step after each skips its "Udp:" label.
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "Udp:") != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream n(names), v(line);
        std::string key;
        std::string value;
        n >> key;
        v >> value;
        while (n >> key && v >> value) {
            const std::uint64_t x = std::strtoull(value.c_str(), nullptr, 10);
            if (key == "InDatagrams")
                c.inDatagrams = x;
            else if (key == "NoPorts")
                c.noPorts = x;
            else if (key == "InErrors")
                c.inErrors = x;
            else if (key == "OutDatagrams")
                c.outDatagrams = x;
            else if (key == "RcvbufErrors")
                c.rcvbufErrors = x;
        }
        // valid is set only once a value line was seen; fields not listed are ignored, and fields
        // that are missing stay 0.
        c.valid = true;
        break;
    }
    return c;
}

// /proc/PID/net shows the network namespace of that process, so this reads the host's table, not
// the test's.
long UdpReceiveQueue(pid_t pid, int port)
{
    return UdpReceiveQueue("/proc/" + std::to_string(pid) + "/net/udp", port);
}

// A set PEBBLECAST is used on its own and gives empty when it is not executable. Otherwise, for
// the binary /b/tests/x, dir is /b/tests and parent is /b, tried in that order.
std::string FindPebblecast()
{
    if (const char *env = std::getenv("PEBBLECAST"))
        return FindExecutable({env});
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    const std::string parent = dir.substr(0, dir.rfind('/'));
    return FindExecutable({parent + "/pebblecast", dir + "/pebblecast"});
}

int BindBlocking(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

int RunJoinEcho(int port, std::uint32_t echoId)
{
    const int fd = BindBlocking(port);
    // The reply is built once: a board reply framed with echoId around kSnapshotSize zero bytes,
    // broadcast to the same port.
    const Bytes reply = Framed(echoId, MSG_BOARD_REPLY, Bytes(kSnapshotSize, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    std::uint8_t buffer[kReceiveBufferSize];
    for (;;) {
        // With MSG_TRUNC, recv returns the datagram's full length; datagrams under 8 bytes, those
        // whose first four bytes equal echoId and those whose little-endian type at offset 4 is
        // not MSG_JOIN are dropped.
        const ssize_t n = ::recv(fd, buffer, kLinkDatagramCap, MSG_TRUNC);
        if (n < 8 || GetLe32(buffer) == echoId || static_cast<std::int32_t>(GetLe32(buffer + 4)) != MSG_JOIN)
            continue;
        ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
}

bool CopyOnLan::Start(const std::string &scratch, std::string *why)
{
    return Start(scratch, FindPebblecast(), why);
}

// The LAN comes first, then the scratch folder, then the X server whose log lives in it, then the
// program that needs all three. After a failure the parts already made stay in the members, and
// the destructor ends them.
bool CopyOnLan::Start(const std::string &scratch, const std::string &program, std::string *why)
{
    if (program.empty()) {
        *why = "the built pebblecast was not found (set PEBBLECAST)";
        return false;
    }
    m_lan = SimulatedLan::Create(TwoHosts(), why);
    if (!m_lan)
        return false;
    std::string dir = scratch;
    if (!::mkdtemp(dir.data())) {
        *why = "cannot make a temporary folder";
        return false;
    }
    m_dir = dir;
    m_x = XServer::Start(m_dir + "/xvfb.log", why);
    if (!m_x)
        return false;
    m_copy = RealCopy::Start(program, *m_lan, 0, *m_x, m_dir + "/pebblecast.log", why);
    return m_copy != nullptr;
}

// Runs this binary again, by its /proc/self/exe path, in host 0 with mode and port. It is recorded
// in m_helpers before the wait, so the destructor ends it even when no socket on port appears
// within 5 s.
pid_t CopyOnLan::StartHelper(const std::string &mode, int port, std::string *why)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        *why = "cannot find this executable";
        return -1;
    }
    const pid_t pid = Spawn({"ip", "netns", "exec", m_lan->HostNamespace(0), self, mode, std::to_string(port)},
                            m_dir + "/" + mode + ".log");
    if (pid <= 0) {
        *why = "cannot start the " + mode + " helper";
        return -1;
    }
    m_helpers.push_back(pid);
    if (!WaitFor([&] { return UdpReceiveQueue(pid, port) >= 0; }, 5000)) {
        *why = "the " + mode + " helper did not start";
        return -1;
    }
    return pid;
}

// Helpers are ended first with 200 ms of grace each; then the program, the X server and the LAN go
// in that order, and the folder is removed last.
CopyOnLan::~CopyOnLan()
{
    for (pid_t pid : m_helpers)
        EndProcess(pid, 200);
    m_copy.reset();
    m_x.reset();
    m_lan.reset();
    if (!m_dir.empty())
        RunCommand({"rm", "-rf", m_dir});
}

} // namespace pebble::test
