// Joins answered by the built program on a simulated LAN, each beside a raw C echo in the same
// host measured in the same run (one blocking recv after another, a join answered at once with
// a broadcast of the answer's size): host 1 sends MSG_JOIN and times the MSG_BOARD_REPLY.
//
//   quiet       joins alternating one by one between the program and the echo, nothing else
//               on the LAN; round trips pooled over all joins (median, p99) and the
//               microseconds the program adds to the echo's;
//   chat flood  a peer of host 1 sends chat lines of 1,014 bytes of Japanese text (code page
//               932, a CR LF inside every fourth) at a fixed rate, another sends a join every
//               50 ms, each at a random point between two lines; rounds alternate between the
//               program and the echo under the same flood. For the program: its CPU time over
//               the flood as a share of one core, the datagrams the kernel dropped in its
//               network namespace (receive buffer full), the joins left unanswered, and the
//               round trips pooled over all rounds.
//
//   builds      the quiet joins to several builds of the program at once (this one and builds
//               of other commits), each on a LAN of its own beside an echo of its own, in turn
//               join by join: every build meets the same machine at the same moments, so what a
//               change costs shows even while other work runs on the machine. Per build: the
//               pooled median and p99, its echo's, and the median of each block of 250 joins.
//
// Usage: pebble_join_bench [quiet_joins [rounds [seconds [lines_per_second]]]]
//                          (as root; default 2000 2 10 200; quiet_joins 0 leaves the quiet part
//                          out, rounds 0 the flood; needs iproute2, Xvfb, xdotool)
//        pebble_join_bench builds JOINS PROGRAM...  (JOINS to each build's program and echo)
//        pebble_join_bench echo PORT        (the reference, started by the above in host 0)

#include "net/ByteOrder.h"
#include "support/Flood.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <thread>

using namespace pebble::test;
using pebble::GetLe32;

namespace {

constexpr std::int32_t kChat = 13, kJoin = 21, kReply = 23;
constexpr std::size_t kSnapshot = 369;
constexpr std::size_t kLongestLine = 1014; // what fits in a 1,024-byte datagram
constexpr int kProgramPort = RealCopy::kDefaultPort;
constexpr int kEchoPort = 1511;
constexpr std::uint32_t kClientId = 0xC11E48;
constexpr std::uint32_t kFloodId = 0xC4A7;
constexpr std::uint32_t kEchoId = 0xEC41;
constexpr int kJoinEveryMs = 50;
constexpr unsigned kJoinSeed = 20261217;

using Bytes = std::vector<std::uint8_t>;

// A chat datagram of the longest line: a name, then double-byte hiragana and kanji, each line
// different; a CR LF in the middle of every fourth.
Bytes LongChatLine(std::uint64_t serial)
{
    std::string line = "hanako" + std::to_string(serial % 1000) + ">";
    for (std::size_t i = 0; line.size() + 2 <= kLongestLine; ++i) {
        if (serial % 4 == 0 && i == 250) {
            line += "\r\n";
            continue;
        }
        const std::size_t k = (serial * 7 + i) % 140;
        line += static_cast<char>(k < 80 ? 0x82 : 0x88);
        line += static_cast<char>(0x9F + (k < 80 ? k : k - 80));
    }
    return Framed(kFloodId, kChat, Bytes(line.begin(), line.end()));
}

struct Phase {
    std::vector<double> joins; // round trips of the answered joins, microseconds
    int unanswered = 0;
    double cpuShare = 0; // CPU time over wall time
    std::uint64_t sent = 0;
    std::uint64_t dropped = 0;
    double seconds = 0;
};

class Bench {
public:
    bool Setup(std::string *why)
    {
        if (!m_stage.Start("/tmp/pebble-joinbench-XXXXXX", why))
            return false;
        m_echo = m_stage.StartHelper("echo", kEchoPort, why);
        if (m_echo <= 0)
            return false;
        m_programClient = UdpEndpoint::Open(m_stage.Lan(), 1, kProgramPort, true, why);
        m_echoClient = UdpEndpoint::Open(m_stage.Lan(), 1, kEchoPort, true, why);
        m_flooder = UdpEndpoint::Open(m_stage.Lan(), 1, 0, false, why);
        return m_programClient && m_echoClient && m_flooder;
    }

    // Chat lines at `rate` a second to `port` for `seconds`, a join every 50 ms meanwhile;
    // `pid` is the reader, whose CPU time is taken.
    //
    // Each join goes out at a random point between two lines (the same points for every
    // reader): 50 ms is a whole number of line intervals, so a fixed schedule would put every
    // join of a round at one point against the lines, and a round would measure that point
    // rather than the joins a peer sends whenever it starts.
    Phase Flood(pid_t pid, int port, double seconds, double rate)
    {
        const UdpEndpoint &client = port == kProgramPort ? *m_programClient : *m_echoClient;
        Phase phase;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> sent{0};
        const std::string target = m_stage.Lan().HostAddress(0);
        std::thread sender([&] {
            const auto start = Clock::now();
            for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                std::this_thread::sleep_until(start +
                                              std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(n) / rate)));
                m_flooder->SendTo(target, port, m_lines[n % m_lines.size()]);
                sent.fetch_add(1, std::memory_order_relaxed);
            }
        });
        const Bytes join = Framed(kClientId, kJoin, {'r', 'o', 'o', 't'});
        client.Drain();
        const UdpCounters before = ReadUdpCounters(pid);
        const double cpuBefore = CpuSeconds(pid);
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        std::mt19937 random(kJoinSeed);
        std::uniform_real_distribution<double> between(0, 1 / rate);
        auto next = start;
        while (next < end) {
            std::this_thread::sleep_until(
                next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(between(random))));
            const double us = Join(client, port, join);
            if (us < 0)
                ++phase.unanswered;
            else
                phase.joins.push_back(us);
            next += std::chrono::milliseconds(kJoinEveryMs);
            if (next < Clock::now()) // an answer that came late does not make a burst of joins
                next = Clock::now();
        }
        phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        phase.cpuShare = (CpuSeconds(pid) - cpuBefore) / phase.seconds;
        stop = true;
        sender.join();
        // What was sent last is still being read: the drops count once the queue is empty.
        WaitFor([&] { return UdpReceiveQueue(pid, port) == 0; }, 5000, 5);
        const UdpCounters after = ReadUdpCounters(pid);
        phase.dropped = after.rcvbufErrors - before.rcvbufErrors;
        phase.sent = sent.load();
        return phase;
    }

    // `joins` joins to each, alternating one by one so that both see the same machine.
    void Quiet(int joins)
    {
        std::printf("== join round trip, quiet: %d joins to each of the program and the echo, alternating ==\n", joins);
        std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
        const Bytes join = Framed(kClientId, kJoin, {'r', 'o', 'o', 't'});
        std::vector<double> prog, echo;
        int lost = 0, echoLost = 0;
        for (int i = 0; i < 2 * joins; ++i) {
            const bool toProgram = i % 2 == 0;
            const UdpEndpoint &client = toProgram ? *m_programClient : *m_echoClient;
            const double us = Join(client, toProgram ? kProgramPort : kEchoPort, join);
            if (us < 0)
                ++(toProgram ? lost : echoLost);
            else
                (toProgram ? prog : echo).push_back(us);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            m_programClient->Drain();
            m_echoClient->Drain();
        }
        const double med = Percentile(prog, 50), p99 = Percentile(prog, 99);
        const double echoMed = Percentile(echo, 50), echoP99 = Percentile(echo, 99);
        std::printf("pooled: program median %.1f us p99 %.1f us over %zu joins; echo median %.1f us p99 %.1f us "
                    "over %zu joins\n",
                    med, p99, prog.size(), echoMed, echoP99, echo.size());
        std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
        std::printf("RESULT rtt_quiet_median_us %.1f (echo %.1f) added %.1f ratio %.2f\n", med, echoMed, med - echoMed,
                    med / echoMed);
        std::printf("RESULT rtt_quiet_p99_us %.1f (echo %.1f) added %.1f ratio %.2f\n", p99, echoP99, p99 - echoP99,
                    p99 / echoP99);
        std::printf("RESULT rtt_quiet_unanswered %d/%d (echo %d)\n", lost, joins, echoLost);
    }

    // One join from `client` to `port`; the round trip in microseconds, or -1 when no answer
    // came within a second.
    static double Join(const UdpEndpoint &client, int port, const Bytes &join)
    {
        const auto sentAt = Clock::now();
        client.SendTo("255.255.255.255", port, join);
        const auto deadline = sentAt + std::chrono::milliseconds(1000);
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto d = client.Receive(static_cast<int>(left.count()) + 1);
            if (!d || d->size() < 10 || GetLe32(d->data()) == kClientId ||
                static_cast<std::int32_t>(GetLe32(d->data() + 4)) != kReply)
                continue;
            return std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count();
        }
        return -1;
    }

    int ChatFlood(int rounds, double seconds, double rate)
    {
        for (std::uint64_t i = 0; i < 256; ++i)
            m_lines.push_back(LongChatLine(i));
        std::printf("== chat flood: %.0f lines/s of %zu bytes for %.0f s, a join every %d ms at a random point "
                    "between two lines (%d rounds, program then echo) ==\n",
                    rate, kLongestLine, seconds, kJoinEveryMs, rounds);
        std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
        std::printf("%6s %8s | %8s %6s %6s %9s %9s %9s | %6s %6s %9s %9s %9s\n", "round", "sent", "prog cpu", "drop",
                    "lost", "med ms", "p99 ms", "max ms", "drop", "lost", "echo med", "echo p99", "echo max");
        std::vector<double> prog, echo, cpu;
        std::uint64_t dropped = 0, echoDropped = 0, sent = 0;
        int lost = 0, echoLost = 0;
        for (int r = 0; r < rounds; ++r) {
            const Phase p = Flood(m_stage.Copy().Pid(), kProgramPort, seconds, rate);
            const Phase e = Flood(m_echo, kEchoPort, seconds, rate);
            prog.insert(prog.end(), p.joins.begin(), p.joins.end());
            echo.insert(echo.end(), e.joins.begin(), e.joins.end());
            cpu.push_back(p.cpuShare);
            dropped += p.dropped;
            echoDropped += e.dropped;
            lost += p.unanswered;
            echoLost += e.unanswered;
            sent += p.sent;
            std::printf("%6d %8llu | %7.1f%% %6llu %6d %9.2f %9.2f %9.2f | %6llu %6d %9.2f %9.2f %9.2f\n", r + 1,
                        static_cast<unsigned long long>(p.sent), 100 * p.cpuShare,
                        static_cast<unsigned long long>(p.dropped), p.unanswered, Percentile(p.joins, 50) / 1000,
                        Percentile(p.joins, 99) / 1000, Percentile(p.joins, 100) / 1000,
                        static_cast<unsigned long long>(e.dropped), e.unanswered, Percentile(e.joins, 50) / 1000,
                        Percentile(e.joins, 99) / 1000, Percentile(e.joins, 100) / 1000);
        }
        const double p99 = Percentile(prog, 99), echoP99 = Percentile(echo, 99);
        std::printf("pooled: program median %.2f ms p99 %.2f ms max %.2f ms over %zu joins; echo median %.2f ms "
                    "p99 %.2f ms over %zu joins\n",
                    Percentile(prog, 50) / 1000, p99 / 1000, Percentile(prog, 100) / 1000, prog.size(),
                    Percentile(echo, 50) / 1000, echoP99 / 1000, echo.size());
        std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
        std::printf("RESULT chatflood_lines_sent %llu\n", static_cast<unsigned long long>(sent));
        std::printf("RESULT chatflood_cpu_percent max %.1f mean %.1f\n", 100 * Percentile(cpu, 100),
                    100 * std::accumulate(cpu.begin(), cpu.end(), 0.0) / static_cast<double>(cpu.size()));
        std::printf("RESULT chatflood_dropped %llu (echo %llu)\n", static_cast<unsigned long long>(dropped),
                    static_cast<unsigned long long>(echoDropped));
        std::printf("RESULT chatflood_joins_unanswered %d/%zu (echo %d)\n", lost, prog.size() + lost, echoLost);
        std::printf("RESULT chatflood_join_median_ms %.3f (echo %.3f)\n", Percentile(prog, 50) / 1000,
                    Percentile(echo, 50) / 1000);
        std::printf("RESULT chatflood_join_p99_ms %.3f (echo %.3f) ratio %.2f\n", p99 / 1000, echoP99 / 1000,
                    p99 / echoP99);
        std::printf("RESULT chatflood_program_kib rss %ld hwm %ld (after the flood)\n", m_stage.Copy().RssKiB(),
                    m_stage.Copy().PeakRssKiB());
        const bool met = Percentile(cpu, 100) <= 0.25 && dropped == 0 && lost == 0 && p99 <= 3 * echoP99;
        std::printf("RESULT chatflood_goal %s (cpu <= 25%%, nothing dropped, every join answered, p99 <= 3x echo)\n",
                    met ? "met" : "NOT met");
        return 0;
    }

private:
    CopyOnLan m_stage;
    pid_t m_echo = -1; // the reference, ended by m_stage
    std::unique_ptr<UdpEndpoint> m_programClient, m_echoClient, m_flooder;
    std::vector<Bytes> m_lines;
};

// Quiet joins to each of `programs` and to an echo beside each, in turn one by one; the first
// build of a turn changes from turn to turn, so that none always follows another.
int CompareBuilds(int joins, const std::vector<std::string> &programs)
{
    constexpr std::size_t kBlock = 250;
    struct Build {
        CopyOnLan stage;
        pid_t echoPid = -1; // ended by the stage
        std::unique_ptr<UdpEndpoint> programClient, echoClient;
        std::vector<double> prog, echo;
        std::vector<double> turnProg, turnEcho; // one per turn, -1 when unanswered
        int lost = 0, echoLost = 0;
    };
    std::vector<std::unique_ptr<Build>> builds;
    for (const std::string &program : programs) {
        auto build = std::make_unique<Build>();
        std::string why;
        if (!build->stage.Start("/tmp/pebble-joinbench-XXXXXX", program, &why) ||
            (build->echoPid = build->stage.StartHelper("echo", kEchoPort, &why)) <= 0 ||
            !(build->programClient = UdpEndpoint::Open(build->stage.Lan(), 1, kProgramPort, true, &why)) ||
            !(build->echoClient = UdpEndpoint::Open(build->stage.Lan(), 1, kEchoPort, true, &why))) {
            std::fprintf(stderr, "cannot set up %s: %s\n", program.c_str(), why.c_str());
            return 1;
        }
        builds.push_back(std::move(build));
    }
    const std::size_t n = builds.size();
    std::printf("== join round trip, quiet: %d joins to each of %zu builds and to an echo beside each, in turn ==\n",
                joins, n);
    std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
    const Bytes join = Framed(kClientId, kJoin, {'r', 'o', 'o', 't'});
    for (int i = 0; i < joins; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            Build &b = *builds[(static_cast<std::size_t>(i) + k) % n];
            for (const bool toProgram : {true, false}) {
                const double us = Bench::Join(toProgram ? *b.programClient : *b.echoClient,
                                              toProgram ? kProgramPort : kEchoPort, join);
                if (us < 0)
                    ++(toProgram ? b.lost : b.echoLost);
                else
                    (toProgram ? b.prog : b.echo).push_back(us);
                (toProgram ? b.turnProg : b.turnEcho).push_back(us);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                b.programClient->Drain();
                b.echoClient->Drain();
            }
        }
    }
    std::printf("load: %s", ReadFile("/proc/loadavg").c_str());
    const double firstMedian = Percentile(builds[0]->prog, 50);
    // Differences within one turn, where both joins met the machine in the same state: what a
    // build adds to the echo just after it, and to build 0 in the same turn.
    const auto paired = [](const std::vector<double> &a, const std::vector<double> &b) {
        std::vector<double> d;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] >= 0 && b[i] >= 0)
                d.push_back(a[i] - b[i]);
        return Percentile(d, 50);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const Build &b = *builds[k];
        std::printf("RESULT paired build %zu: adds %.1f us to its echo, %+.1f us to build 0 (medians over turns)\n", k,
                    paired(b.turnProg, b.turnEcho), paired(b.turnProg, builds[0]->turnProg));
        const double med = Percentile(b.prog, 50), echoMed = Percentile(b.echo, 50);
        std::printf("RESULT build %zu %s: median %.1f us p99 %.1f us (echo %.1f, p99 %.1f) added %.1f ratio %.2f; "
                    "median %.2fx build 0's; unanswered %d (echo %d)\n",
                    k, programs[k].c_str(), med, Percentile(b.prog, 99), echoMed, Percentile(b.echo, 99), med - echoMed,
                    med / echoMed, med / firstMedian, b.lost, b.echoLost);
        std::printf("  blocks of %zu joins, median (echo):", kBlock);
        for (std::size_t at = 0; at + kBlock <= std::min(b.prog.size(), b.echo.size()); at += kBlock) {
            const std::vector<double> p(b.prog.begin() + static_cast<std::ptrdiff_t>(at),
                                        b.prog.begin() + static_cast<std::ptrdiff_t>(at + kBlock));
            const std::vector<double> e(b.echo.begin() + static_cast<std::ptrdiff_t>(at),
                                        b.echo.begin() + static_cast<std::ptrdiff_t>(at + kBlock));
            std::printf(" %.0f (%.0f)", Percentile(p, 50), Percentile(e, 50));
        }
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "echo")
        return RunJoinEcho(std::atoi(argv[2]), kEchoId); // the reference
    if (argc >= 4 && std::string(argv[1]) == "builds") {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        return CompareBuilds(std::max(1, std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int joins = argc > 1 ? std::max(0, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    const double seconds = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 10;
    const double rate = argc > 4 ? std::max(1.0, std::atof(argv[4])) : 200;
    Bench bench;
    std::string why;
    if (!bench.Setup(&why)) {
        std::fprintf(stderr, "cannot set up: %s\n", why.c_str());
        return 1;
    }
    if (joins > 0)
        bench.Quiet(joins);
    if (rounds > 0)
        bench.ChatFlood(rounds, seconds, rate);
    return 0;
}
