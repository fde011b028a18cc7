// End-to-end measurements of the built program on a simulated LAN, each beside the raw UDP
// limit measured between the same hosts in the same run:
//
//   join round trip   a MSG_JOIN broadcast from host 1, answered by the program in host 0 with
//                     its board (MSG_BOARD_REPLY, 379 bytes), against a raw echo process in
//                     host 0 that answers a datagram of the same size with a broadcast of the
//                     same size;
//   flood throughput  board datagrams per second that the program reads and applies while
//                     host 1 sends them as fast as it can, against a plain blocking recv loop
//                     process in host 0 under the same flood (and a bare Qt event loop that
//                     reads one datagram per notification, as the program must, and does
//                     nothing else with it); meanwhile joins are timed, the
//                     window is photographed, and afterwards the last board sent must be the
//                     one on the screen and in the answer to a join. Then joins are timed
//                     again under a flood at 80 % of the rate the program read, which it
//                     keeps up with, and under the saturating flood against the raw echo.
//   drain             the reader stopped (SIGSTOP), its queue filled with K distinct board
//                     datagrams from host 1 (default 150,000), then continued and timed until
//                     its queue is empty: the program against a plain C loop of one blocking
//                     recv per datagram (the reference) and a recvmmsg loop in batches of 64
//                     (the ceiling), each a process of its own, every one with the same
//                     receive buffer of 1 GiB (SO_RCVBUFFORCE on a duplicate of the reader's
//                     own socket, reached with pidfd_getfd), the reader that goes first taking
//                     turns from round to round; boards per second and CPU time of the whole
//                     reading process per datagram (schedstat of every thread), medians and
//                     ranges over the rounds; afterwards the last board sent must be on the
//                     screen and in the answer to a join.
//
// The program is the real executable on an X server of our own (Xvfb), its session opened
// through its own dialog (tests/support/Flood.h). What the program and the recv loop read is
// counted by the kernel: InDatagrams of their network namespace, which counts datagrams taken
// off a socket by its owner; the program takes them in batches of at most 64 and applies each
// before the next batch is read, so for board datagrams "read" is "applied" but for at most
// the last batch. Its own broadcasts, which come back
// to it, are subtracted (OutDatagrams).
//
// Usage: pebble_lan_bench [rounds [all|rtt|flood|drain [K]]]  (as root; needs iproute2, Xvfb, xdotool,
//                                                        xwd, convert; drain runs 2 x rounds rounds)
//        pebble_lan_bench flood-only SECONDS [RATE]  (the program flooded and nothing else, for a
//                                                     profiler; RATE datagrams a second, or all it can)
//        pebble_lan_bench echo PORT         (helpers, started by the above inside host 0)
//        pebble_lan_bench recvloop PORT
//        pebble_lan_bench mmsgloop PORT

#include "net/ByteOrder.h"
#include "support/Flood.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <random>
#include <thread>

using namespace pebble::test;
using pebble::GetLe32;

namespace {

constexpr std::int32_t kJoin = 21, kBoard = 22, kReply = 23;
constexpr std::size_t kSnapshot = 369;
constexpr int kProgramPort = RealCopy::kDefaultPort; // 1500
constexpr int kEchoPort = 1501;
constexpr int kLoopPort = 1502;
constexpr int kQtLoopPort = 1503;
constexpr int kMmsgLoopPort = 1504;
constexpr std::uint32_t kClientId = 0xC11E47;
constexpr std::uint32_t kFloodId = 0xF100D;
constexpr std::uint32_t kEchoId = 0xEC40;
const std::vector<std::uint8_t> kJoinPayload = {'r', 'o', 'o', 't'}; // the login name here

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// Helpers run inside host 0.

// The raw limit of reading: one blocking read after another, nothing done with the bytes.
int RunRecvLoop(int port)
{
    const int fd = BindBlocking(port);
    std::uint8_t buffer[1026];
    for (;;)
        ::recv(fd, buffer, 1024, MSG_TRUNC);
}

// The ceiling of reading: recvmmsg in batches of 64, blocking for the first of each batch.
int RunMmsgLoop(int port)
{
    const int fd = BindBlocking(port);
    constexpr int kBatch = 64;
    static std::uint8_t buffers[kBatch][1026];
    iovec parts[kBatch];
    mmsghdr headers[kBatch] = {};
    for (int i = 0; i < kBatch; ++i) {
        parts[i] = {buffers[i], 1024};
        headers[i].msg_hdr.msg_iov = &parts[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;)
        ::recvmmsg(fd, headers, kBatch, MSG_WAITFORONE | MSG_TRUNC, nullptr);
}

// The least a Qt event loop does that reads one datagram per read notification, as the
// program must: a socket notifier and a recv, nothing applied, nothing painted.
int RunQtLoop(int argc, char **argv, int port)
{
    QCoreApplication app(argc, argv);
    const int fd = BindBlocking(port);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    std::uint8_t buffer[1026];
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ::recv(fd, buffer, 1024, MSG_TRUNC); });
    return app.exec();
}

// ---------------------------------------------------------------------------------------------
// The run

class Bench {
public:
    bool Setup(std::string *why)
    {
        for (const char *tool : {"xwd", "convert"})
            if (FindTool(tool).empty()) {
                *why = std::string(tool) + " is not installed";
                return false;
            }
        if (!m_stage.Start("/tmp/pebble-bench-XXXXXX", why))
            return false;
        for (auto [mode, port] : {std::pair{"echo", kEchoPort}, std::pair{"recvloop", kLoopPort},
                                  std::pair{"qtloop", kQtLoopPort}, std::pair{"mmsgloop", kMmsgLoopPort}}) {
            const pid_t pid = m_stage.StartHelper(mode, port, why);
            if (pid <= 0)
                return false;
            m_helpers.push_back(pid);
        }
        m_loop = m_helpers[1];
        m_qtLoop = m_helpers[2];
        m_mmsgLoop = m_helpers[3];
        m_programClient = UdpEndpoint::Open(m_stage.Lan(), 1, kProgramPort, true, why);
        m_echoClient = UdpEndpoint::Open(m_stage.Lan(), 1, kEchoPort, true, why);
        m_flooder = UdpEndpoint::Open(m_stage.Lan(), 1, 0, false, why);
        return m_programClient && m_echoClient && m_flooder;
    }

    // One join from `client` on `port`; the round trip in microseconds, or -1 when no
    // answer came within `timeoutMs`.
    static double Join(const UdpEndpoint &client, int port, int timeoutMs, Bytes *board = nullptr)
    {
        const Bytes join = Framed(kClientId, kJoin, kJoinPayload);
        const auto start = Clock::now();
        client.SendTo("255.255.255.255", port, join);
        const auto deadline = start + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            const auto d = client.Receive(static_cast<int>(left) + 1);
            if (!d || d->size() < 10 || GetLe32(d->data()) == kClientId ||
                static_cast<std::int32_t>(GetLe32(d->data() + 4)) != kReply)
                continue;
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (board)
                board->assign(d->begin() + 8, d->end() - 2);
            return us;
        }
        return -1;
    }

    void RoundTrips(int rounds, int perRound)
    {
        std::printf("\n== join round trip (%d rounds of %d joins each, alternating) ==\n", rounds, perRound);
        std::printf("%6s %12s %12s %12s %12s %8s %8s\n", "round", "prog med us", "prog p99 us", "echo med us",
                    "echo p99 us", "med x", "p99 x");
        std::vector<double> medRatio, p99Ratio, progMed, progP99, echoMed, echoP99;
        int lost = 0;
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> prog, echo;
            for (int i = 0; i < 2 * perRound; ++i) {
                // Alternate one by one so that both see the same machine load.
                const bool toProgram = (i + r) % 2 == 0;
                const UdpEndpoint &client = toProgram ? *m_programClient : *m_echoClient;
                const double us = Join(client, toProgram ? kProgramPort : kEchoPort, 1000);
                if (us < 0)
                    ++lost;
                else
                    (toProgram ? prog : echo).push_back(us);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                m_programClient->Drain();
                m_echoClient->Drain();
            }
            progMed.push_back(Median(prog));
            progP99.push_back(Percentile(prog, 99));
            echoMed.push_back(Median(echo));
            echoP99.push_back(Percentile(echo, 99));
            medRatio.push_back(progMed.back() / echoMed.back());
            p99Ratio.push_back(progP99.back() / echoP99.back());
            std::printf("%6d %12.1f %12.1f %12.1f %12.1f %8.2f %8.2f\n", r + 1, progMed.back(), progP99.back(),
                        echoMed.back(), echoP99.back(), medRatio.back(), p99Ratio.back());
        }
        std::printf("%6s %12.1f %12.1f %12.1f %12.1f %8.2f %8.2f   (medians over rounds; %d joins unanswered)\n",
                    "median", Median(progMed), Median(progP99), Median(echoMed), Median(echoP99), Median(medRatio),
                    Median(p99Ratio), lost);
        std::printf("RESULT rtt_program_median_us %.1f\nRESULT rtt_program_p99_us %.1f\n", Median(progMed),
                    Median(progP99));
        std::printf("RESULT rtt_echo_median_us %.1f\nRESULT rtt_echo_p99_us %.1f\n", Median(echoMed), Median(echoP99));
        std::printf("RESULT rtt_median_ratio %.2f\nRESULT rtt_p99_ratio %.2f\n", Median(medRatio), Median(p99Ratio));
    }

    // Sends board datagrams to `port` of host 0 until `stop`: as fast as one thread can, or
    // at `rate` datagrams a second when it is not 0.
    void FloodLoop(int port, double rate, const std::atomic<bool> &stop, std::atomic<std::uint64_t> &sent) const
    {
        const std::string target = m_stage.Lan().HostAddress(0);
        const int batch = rate > 0 ? 8 : 64;
        const auto start = Clock::now();
        std::uint64_t count = 0;
        std::size_t i = 0;
        // No two boards of a flood are alike: the first 16 cells of each count it in base 3,
        // so that two photographs of the window showing the same board mean no repaint.
        std::vector<Bytes> boards = m_floodBoards;
        std::uint64_t serial = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (rate > 0) {
                const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(static_cast<double>(count) / rate));
                if (due > Clock::now())
                    std::this_thread::sleep_until(due);
            }
            for (int k = 0; k < batch; ++k) {
                Bytes &board = boards[i];
                std::uint64_t digits = ++serial;
                for (std::size_t c = 0; c < 16; ++c, digits /= 3)
                    board[8 + c] = static_cast<std::uint8_t>(digits % 3);
                m_flooder->SendTo(target, port, board);
                i = (i + 1) % boards.size();
            }
            count += static_cast<std::uint64_t>(batch);
            sent.fetch_add(static_cast<std::uint64_t>(batch), std::memory_order_relaxed);
        }
    }

    struct FloodResult {
        double readPerSecond = 0;
        double sentPerSecond = 0;
        double droppedPerSecond = 0;
        double cpuMicrosPerDatagram = 0; // CPU time of the reader, user and system, per datagram read
        std::vector<double> joins;       // round trips of the joins answered, microseconds
        int joinsUnanswered = 0;
        bool repainting = false; // two photographs during the flood differ, and neither is empty
        int cellsWrongOnScreen = -1;
        bool joinAnswerIsLatest = false;
    };

    enum class Probe {
        kNone,    // only count what was read
        kJoins,   // also time joins during the flood (the raw echo)
        kProgram, // time joins and check the screen (the program)
    };

    // Floods `port` for `seconds` (after a short ramp) and counts what the process `pid`
    // read in that time, less what it sent itself. Joins, when probed, go to the same port
    // from the client that belongs to it.
    FloodResult Flood(pid_t pid, int port, double seconds, Probe probing, unsigned round, double rate = 0)
    {
        const bool probe = probing == Probe::kProgram;
        const bool joins = probing != Probe::kNone;
        const UdpEndpoint &client = port == kProgramPort ? *m_programClient : *m_echoClient;
        FloodResult result;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> sent{0};
        std::thread sender([&] { FloodLoop(port, rate, stop, sent); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const UdpCounters before = ReadUdpCounters(pid);
        const double cpuBefore = CpuSeconds(pid);
        const std::uint64_t sentBefore = sent.load();
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (joins) {
                client.Drain();
                const double us = Join(client, port, 200);
                if (us < 0)
                    ++result.joinsUnanswered;
                else
                    result.joins.push_back(us);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(joins ? 50 : 10));
        }
        const UdpCounters after = ReadUdpCounters(pid);
        const double cpuAfter = CpuSeconds(pid);
        const std::uint64_t sentAfter = sent.load();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Photographs of the window while the flood goes on, taken after the counting so that
        // their cost does not count against the program.
        Bytes shots[2];
        int shot = 0;
        if (probe) {
            shots[shot++] = Screenshot();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shots[shot++] = Screenshot();
        }
        stop = true;
        sender.join();
        const double read = static_cast<double>(after.inDatagrams - before.inDatagrams) -
                            static_cast<double>(after.outDatagrams - before.outDatagrams);
        result.readPerSecond = read / elapsed;
        result.sentPerSecond = static_cast<double>(sentAfter - sentBefore) / elapsed;
        result.droppedPerSecond = static_cast<double>(after.rcvbufErrors - before.rcvbufErrors) / elapsed;
        result.cpuMicrosPerDatagram = (cpuAfter - cpuBefore) * 1e6 / read;
        if (!probe)
            return result;

        if (shot == 2) {
            // Two photographs taken apart show two different boards of the flood.
            const Bytes a = BoardOnScreen(shots[0]), b = BoardOnScreen(shots[1]);
            const bool blank = std::all_of(a.begin(), a.end(), [](std::uint8_t c) { return c == 0; });
            result.repainting = !a.empty() && !b.empty() && a != b && !blank;
            if (!result.repainting)
                std::printf("(the photographs during the flood: %s, %d cells differ)\n",
                            blank ? "the first shows an empty board" : "both show a board",
                            std::inner_product(a.begin(), a.end(), b.begin(), 0, std::plus<>(), std::not_equal_to<>()));
        }
        // The last board: sent once the queue has drained, it must be on the screen within a
        // few frames and be the board the program answers a join with.
        WaitFor([&] { return m_stage.Copy().ReceiveQueue() == 0; }, 5000, 5);
        std::mt19937 rng(1000 + round);
        Bytes last(kSnapshot, 0);
        for (std::size_t c = 0; c < 361; ++c)
            last[c] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 2)(rng));
        last[361] = 3;
        last[365] = 15;
        m_flooder->SendTo(m_stage.Lan().HostAddress(0), kProgramPort, Framed(kFloodId, kBoard, last));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const Bytes screen = BoardOnScreen(Screenshot());
        result.cellsWrongOnScreen = screen.empty() ? 361 : 0;
        for (std::size_t c = 0; c < screen.size(); ++c)
            result.cellsWrongOnScreen += screen[c] != last[c];
        m_programClient->Drain();
        Bytes answered;
        Join(*m_programClient, kProgramPort, 1000, &answered);
        result.joinAnswerIsLatest = answered == last;
        return result;
    }

    pid_t ProgramPid() const { return m_stage.Copy().Pid(); }
    const std::string &Display() const { return m_stage.X().Display(); }

    void MakeFloodBoards()
    {
        std::mt19937 rng(42);
        m_floodBoards.clear();
        for (int i = 0; i < 64; ++i) {
            Bytes s(kSnapshot, 0);
            for (std::size_t c = 0; c < 361; ++c)
                s[c] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 2)(rng));
            s[361] = static_cast<std::uint8_t>(i % 19);
            s[365] = static_cast<std::uint8_t>(i / 19);
            m_floodBoards.push_back(Framed(kFloodId, kBoard, s));
        }
    }

    void Throughput(int rounds, double seconds)
    {
        MakeFloodBoards();
        std::printf("\n== board flood (%d rounds of %.1f s each: recv loop, Qt event loop, program) ==\n", rounds,
                    seconds);
        std::printf("%5s | %9s %9s %9s %6s | %9s %9s %9s %6s | %9s %9s %9s %6s | %6s %6s | %8s %8s %8s %4s %5s %5s\n",
                    "round", "loop rd/s", "sent/s", "drop/s", "cpu us", "qt rd/s", "sent/s", "drop/s", "cpu us",
                    "prog rd/s", "sent/s", "drop/s", "cpu us", "/loop", "/qt", "join med", "join p99", "join max",
                    "lost", "paint", "wrong");
        std::vector<double> loopRate, qtRate, progRate, ratio, qtRatio, loopCpu, qtCpu, progCpu;
        std::vector<double> allJoins;
        int lost = 0, asked = 0, wrongScreens = 0, wrongAnswers = 0, notRepainting = 0;
        for (int r = 0; r < rounds; ++r) {
            const FloodResult loop = Flood(m_loop, kLoopPort, seconds, Probe::kNone, static_cast<unsigned>(r));
            const FloodResult qt = Flood(m_qtLoop, kQtLoopPort, seconds, Probe::kNone, static_cast<unsigned>(r));
            const FloodResult prog =
                Flood(m_stage.Copy().Pid(), kProgramPort, seconds, Probe::kProgram, static_cast<unsigned>(r));
            loopRate.push_back(loop.readPerSecond);
            qtRate.push_back(qt.readPerSecond);
            progRate.push_back(prog.readPerSecond);
            ratio.push_back(prog.readPerSecond / loop.readPerSecond);
            qtRatio.push_back(prog.readPerSecond / qt.readPerSecond);
            loopCpu.push_back(loop.cpuMicrosPerDatagram);
            qtCpu.push_back(qt.cpuMicrosPerDatagram);
            progCpu.push_back(prog.cpuMicrosPerDatagram);
            allJoins.insert(allJoins.end(), prog.joins.begin(), prog.joins.end());
            lost += prog.joinsUnanswered;
            asked += prog.joinsUnanswered + static_cast<int>(prog.joins.size());
            wrongScreens += prog.cellsWrongOnScreen != 0;
            wrongAnswers += !prog.joinAnswerIsLatest;
            notRepainting += !prog.repainting;
            std::printf("%5d | %9.0f %9.0f %9.0f %6.1f | %9.0f %9.0f %9.0f %6.1f | %9.0f %9.0f %9.0f %6.1f | %6.2f "
                        "%6.2f | %8.2f %8.2f %8.2f %4d %5s %5d%s\n",
                        r + 1, loop.readPerSecond, loop.sentPerSecond, loop.droppedPerSecond, loop.cpuMicrosPerDatagram,
                        qt.readPerSecond, qt.sentPerSecond, qt.droppedPerSecond, qt.cpuMicrosPerDatagram,
                        prog.readPerSecond, prog.sentPerSecond, prog.droppedPerSecond, prog.cpuMicrosPerDatagram,
                        ratio.back(), qtRatio.back(), Median(prog.joins) / 1000, Percentile(prog.joins, 99) / 1000,
                        prog.joins.empty() ? std::nan("")
                                           : *std::max_element(prog.joins.begin(), prog.joins.end()) / 1000,
                        prog.joinsUnanswered, prog.repainting ? "yes" : "NO", prog.cellsWrongOnScreen,
                        prog.joinAnswerIsLatest ? "" : "  (join answer is not the last board!)");
        }
        std::printf("%5s | %9.0f %9s %9s %6.1f | %9.0f %9s %9s %6.1f | %9.0f %9s %9s %6.1f | %6.2f %6.2f | (medians "
                    "over rounds)\n",
                    "med", Median(loopRate), "", "", Median(loopCpu), Median(qtRate), "", "", Median(qtCpu),
                    Median(progRate), "", "", Median(progCpu), Median(ratio), Median(qtRatio));
        std::printf(
            "joins while flooded (ms): median %.2f, p99 %.2f, max %.2f over %zu answered, %d of %d unanswered\n",
            Median(allJoins) / 1000, Percentile(allJoins, 99) / 1000,
            allJoins.empty() ? std::nan("") : *std::max_element(allJoins.begin(), allJoins.end()) / 1000,
            allJoins.size(), lost, asked);
        std::printf("RESULT flood_loop_per_s %.0f\nRESULT flood_qtloop_per_s %.0f\nRESULT flood_program_per_s %.0f\n"
                    "RESULT flood_ratio %.2f\nRESULT flood_ratio_to_qtloop %.2f\n",
                    Median(loopRate), Median(qtRate), Median(progRate), Median(ratio), Median(qtRatio));
        std::printf("RESULT flood_cpu_us_per_datagram loop %.1f qtloop %.1f program %.1f\n", Median(loopCpu),
                    Median(qtCpu), Median(progCpu));
        std::printf("RESULT flood_join_median_ms %.2f\nRESULT flood_join_p99_ms %.2f\nRESULT flood_join_max_ms %.2f\n",
                    Median(allJoins) / 1000, Percentile(allJoins, 99) / 1000,
                    allJoins.empty() ? std::nan("") : *std::max_element(allJoins.begin(), allJoins.end()) / 1000);
        std::printf("RESULT flood_join_unanswered %d/%d\nRESULT flood_rounds_not_repainting %d\n"
                    "RESULT flood_rounds_wrong_screen %d\nRESULT flood_rounds_wrong_answer %d\n",
                    lost, asked, notRepainting, wrongScreens, wrongAnswers);

        // The same saturating flood and joins against the raw echo: what a reader that does
        // nothing but answer joins loses when its queue is kept full.
        const JoinsFlooded echo = RepeatFlood(m_helpers[0], kEchoPort, Probe::kJoins, rounds, seconds, 200);
        echo.Print("raw echo under the same flood", "flood_echo");

        // Joins under a flood that the program keeps up with: 80 % of the rate it read above.
        // A saturating flood fills its queue, where the kernel drops a join like any other
        // datagram; here every datagram reaches it.
        const double rate = 0.8 * Median(progRate);
        const JoinsFlooded paced =
            RepeatFlood(m_stage.Copy().Pid(), kProgramPort, Probe::kProgram, rounds, seconds, 100, rate);
        std::printf("RESULT paced_rate_per_s %.0f\n", rate);
        paced.Print(("paced flood at " + std::to_string(static_cast<long>(rate)) + "/s").c_str(), "paced");
    }

    // Joins timed over several floods of one reader, and what it read and dropped on average.
    struct JoinsFlooded {
        std::vector<double> joins; // round trips of the joins answered, microseconds
        int lost = 0;
        int asked = 0;
        double readPerSecond = 0;
        double droppedPerSecond = 0;

        void Print(const char *title, const char *key) const
        {
            const double max = joins.empty() ? std::nan("") : *std::max_element(joins.begin(), joins.end()) / 1000;
            std::printf("%s: read %.0f/s, dropped %.0f/s; joins (ms): median %.2f, p99 %.2f, max %.2f over %zu "
                        "answered, %d of %d unanswered\n",
                        title, readPerSecond, droppedPerSecond, Median(joins) / 1000, Percentile(joins, 99) / 1000, max,
                        joins.size(), lost, asked);
            std::printf("RESULT %s_join_median_ms %.2f\nRESULT %s_join_p99_ms %.2f\nRESULT %s_join_max_ms %.2f\n"
                        "RESULT %s_join_unanswered %d/%d\n",
                        key, Median(joins) / 1000, key, Percentile(joins, 99) / 1000, key, max, key, lost, asked);
        }
    };

    JoinsFlooded RepeatFlood(pid_t pid, int port, Probe probe, int rounds, double seconds, unsigned seed,
                             double rate = 0)
    {
        JoinsFlooded all;
        for (int r = 0; r < rounds; ++r) {
            const FloodResult one = Flood(pid, port, seconds, probe, seed + static_cast<unsigned>(r), rate);
            all.joins.insert(all.joins.end(), one.joins.begin(), one.joins.end());
            all.lost += one.joinsUnanswered;
            all.asked += one.joinsUnanswered + static_cast<int>(one.joins.size());
            all.readPerSecond += one.readPerSecond / rounds;
            all.droppedPerSecond += one.droppedPerSecond / rounds;
        }
        return all;
    }

    // ---------------------------------------------------------------------------------------
    // Drain

    // Nanoseconds that every thread of `pid` has run, summed: the process's CPU time, to the
    // nanosecond (the clock ticks of /proc/PID/stat are 10 ms, too coarse for one drain).
    static double ProcessRunNanoseconds(pid_t pid)
    {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR *dir = ::opendir(tasks.c_str());
        if (!dir)
            return -1;
        double ns = 0;
        while (const dirent *e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            double one = 0;
            if (in >> one)
                ns += one;
        }
        ::closedir(dir);
        return ns;
    }

    static char ProcessState(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = all.rfind(')');
        return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
    }

    // Forces the receive buffer of the UDP socket that `pid` has bound to `port` to `bytes`
    // (SO_RCVBUFFORCE, past rmem_max; the kernel doubles it), on a duplicate of the process's
    // own socket reached through pidfd_getfd; the buffer the kernel then grants, or -1.
    static long SetReceiveBuffer(pid_t pid, int port, int bytes)
    {
        std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
        std::string line;
        std::getline(table, line);
        char wanted[8];
        std::snprintf(wanted, sizeof wanted, ":%04X", port);
        std::string inode;
        while (std::getline(table, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout;
            f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                break;
            inode.clear();
        }
        if (inode.empty())
            return -1;
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        DIR *dir = ::opendir(fdDir.c_str());
        if (!dir)
            return -1;
        int target = -1;
        while (const dirent *e = ::readdir(dir)) {
            char link[128] = {};
            if (::readlink((fdDir + "/" + e->d_name).c_str(), link, sizeof link - 1) > 0 &&
                std::string(link) == "socket:[" + inode + "]")
                target = std::atoi(e->d_name);
        }
        ::closedir(dir);
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        const int fd = pidfd < 0 || target < 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, target, 0));
        long granted = -1;
        if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) {
            int value = 0;
            socklen_t size = sizeof value;
            ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &size);
            granted = value;
        }
        if (fd >= 0)
            ::close(fd);
        if (pidfd >= 0)
            ::close(pidfd);
        return granted;
    }

    struct DrainResult {
        double perSecond = 0;
        double cpuMicros = 0; // CPU time of the whole reading process per datagram
        std::uint64_t read = 0;
        std::uint64_t dropped = 0;
        bool ok = false;
    };

    // Sends `boards` to `port` of host 0, paced so that no queue on the way overflows, and
    // waits until they are all in the stopped reader's queue.
    void Fill(pid_t pid, int port, const std::vector<Bytes> &boards) const
    {
        const std::string target = m_stage.Lan().HostAddress(0);
        for (std::size_t i = 0; i < boards.size(); ++i) {
            m_flooder->SendTo(target, port, boards[i]);
            if (i % 200 == 199)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        long last = -2;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const long now = UdpReceiveQueue(pid, port);
            if (now == last)
                break;
            last = now;
        }
    }

    DrainResult DrainOnce(pid_t pid, int port, const std::vector<Bytes> &boards)
    {
        DrainResult r;
        ::kill(pid, SIGSTOP);
        if (!WaitFor([&] { return ProcessState(pid) == 'T'; }, 2000, 1)) {
            ::kill(pid, SIGCONT);
            return r;
        }
        const UdpCounters before = ReadUdpCounters(pid);
        Fill(pid, port, boards);
        const double cpuBefore = ProcessRunNanoseconds(pid);
        const auto start = Clock::now();
        ::kill(pid, SIGCONT);
        // Polled with short sleeps: the poller must not take the reader's core.
        const auto deadline = start + std::chrono::seconds(60);
        while (UdpReceiveQueue(pid, port) > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpuAfter = ProcessRunNanoseconds(pid);
        const UdpCounters after = ReadUdpCounters(pid);
        r.read = (after.inDatagrams - before.inDatagrams) - (after.outDatagrams - before.outDatagrams);
        r.dropped = after.rcvbufErrors - before.rcvbufErrors;
        r.perSecond = static_cast<double>(r.read) / seconds;
        r.cpuMicros = (cpuAfter - cpuBefore) / 1000 / static_cast<double>(r.read ? r.read : 1);
        r.ok = r.read == boards.size() && r.dropped == 0;
        return r;
    }

    static std::string LoadAverage()
    {
        std::ifstream in("/proc/loadavg");
        std::string one, five, fifteen;
        in >> one >> five >> fifteen;
        return one + " " + five + " " + fifteen;
    }

    // "median (lowest to highest)" of `values`, with `decimals` places.
    static std::string Spread(const std::vector<double> &values, int decimals)
    {
        char text[96];
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::snprintf(text, sizeof text, "%.*f (%.*f to %.*f)", decimals, Median(values), decimals, *low, decimals,
                      *high);
        return text;
    }

    // The receive buffer every reader gets: forced past rmem_max, so that K boards fit with
    // room to spare whatever rmem_max the machine has. The kernel doubles the request.
    static constexpr int kDrainBufferRequest = 512 << 20;
    static constexpr long kLeastDrainBuffer = 256l << 20;

    void Drain(int rounds, std::size_t k)
    {
        MakeFloodBoards();
        struct Reader {
            const char *name;
            pid_t pid;
            int port;
        };
        const Reader readers[] = {{"recv loop", m_loop, kLoopPort},
                                  {"recvmmsg loop", m_mmsgLoop, kMmsgLoopPort},
                                  {"program", m_stage.Copy().Pid(), kProgramPort}};
        constexpr std::size_t kReaders = std::size(readers);
        long granted = -1;
        for (const Reader &reader : readers) {
            const long g = SetReceiveBuffer(reader.pid, reader.port, kDrainBufferRequest);
            if (g < kLeastDrainBuffer || (granted >= 0 && g != granted)) {
                std::printf("drain: cannot give every reader the same receive buffer of at least %ld bytes (%s: %ld)\n",
                            kLeastDrainBuffer, reader.name, g);
                return;
            }
            granted = g;
        }
        // What one board takes of the buffer, measured on the stopped loop: K of them must fit.
        ::kill(m_loop, SIGSTOP);
        WaitFor([&] { return ProcessState(m_loop) == 'T'; }, 2000, 1);
        std::vector<Bytes> probe(m_floodBoards.begin(), m_floodBoards.begin() + 50);
        Fill(m_loop, kLoopPort, probe);
        const long perBoard = UdpReceiveQueue(m_loop, kLoopPort) / 50;
        ::kill(m_loop, SIGCONT);
        WaitFor([&] { return UdpReceiveQueue(m_loop, kLoopPort) == 0; }, 2000, 1);
        if (perBoard <= 0 ||
            static_cast<double>(k) * static_cast<double>(perBoard) > 0.9 * static_cast<double>(granted)) {
            std::printf("drain: %zu boards of %ld bytes each do not fit in %ld bytes\n", k, perBoard, granted);
            return;
        }
        std::printf("\n== drain (%d rounds, the reader going first taking turns; receive buffer %ld bytes for every "
                    "reader (SO_RCVBUFFORCE); %ld bytes a board in the queue; K = %zu) ==\n",
                    rounds, granted, perBoard, k);
        std::printf("%5s %16s %5s | %10s %6s | %10s %6s | %10s %6s | %6s %6s | %s\n", "round", "load 1/5/15", "first",
                    "recv /s", "cpu us", "mmsg /s", "cpu us", "prog /s", "cpu us", "/recv", "/mmsg", "checks");
        std::vector<double> rate[kReaders], cpu[kReaders], ratio, ratioMmsg, cpuRatio;
        int failures = 0;
        std::uint64_t serial = 0;
        for (int r = 0; r < rounds; ++r) {
            DrainResult results[kReaders];
            for (std::size_t turn = 0; turn < kReaders; ++turn) {
                const std::size_t which = (static_cast<std::size_t>(r) + turn) % kReaders;
                const Reader &reader = readers[which];
                // Distinct boards: the first 16 cells count in base 3, never the same twice.
                std::vector<Bytes> boards(k);
                for (std::size_t i = 0; i < k; ++i) {
                    boards[i] = m_floodBoards[i % m_floodBoards.size()];
                    std::uint64_t digits = ++serial;
                    for (std::size_t c = 0; c < 16; ++c, digits /= 3)
                        boards[i][8 + c] = static_cast<std::uint8_t>(digits % 3);
                }
                results[which] = DrainOnce(reader.pid, reader.port, boards);
                if (reader.pid != m_stage.Copy().Pid())
                    continue;
                // The last board sent is on the screen and is what a join is answered with.
                const Bytes last(boards.back().begin() + 8, boards.back().end() - 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                const Bytes screen = BoardOnScreen(Screenshot());
                int wrong = screen.empty() ? 361 : 0;
                for (std::size_t c = 0; c < screen.size(); ++c)
                    wrong += screen[c] != last[c];
                m_programClient->Drain();
                Bytes answered;
                Join(*m_programClient, kProgramPort, 1000, &answered);
                // The answer is a broadcast, so host 0 hears it too; that copy may be counted
                // after host 1 has its own, and the read counts are the host's. It is let in
                // before the next reader is measured.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                WaitFor([&] { return UdpReceiveQueue(m_stage.Copy().Pid(), kProgramPort) == 0; }, 2000, 1);
                if (wrong != 0 || answered != last) {
                    results[which].ok = false;
                    std::printf("(round %d: %d cells wrong on the screen, join answer %s)\n", r + 1, wrong,
                                answered == last ? "is the last board" : "is NOT the last board");
                }
            }
            const DrainResult &recv = results[0], &mmsg = results[1], &prog = results[2];
            for (std::size_t which = 0; which < kReaders; ++which) {
                rate[which].push_back(results[which].perSecond);
                cpu[which].push_back(results[which].cpuMicros);
            }
            ratio.push_back(prog.perSecond / recv.perSecond);
            ratioMmsg.push_back(prog.perSecond / mmsg.perSecond);
            cpuRatio.push_back(prog.cpuMicros / recv.cpuMicros);
            const bool ok = recv.ok && mmsg.ok && prog.ok;
            failures += !ok;
            std::printf("%5d %16s %5s | %10.0f %6.2f | %10.0f %6.2f | %10.0f %6.2f | %6.2f %6.2f | %s\n", r + 1,
                        LoadAverage().c_str(),
                        r % 3 == 0   ? "recv"
                        : r % 3 == 1 ? "mmsg"
                                     : "prog",
                        recv.perSecond, recv.cpuMicros, mmsg.perSecond, mmsg.cpuMicros, prog.perSecond, prog.cpuMicros,
                        ratio.back(), ratioMmsg.back(),
                        ok ? "all read, none dropped, last board shown and answered"
                           : ("read " + std::to_string(recv.read) + "/" + std::to_string(mmsg.read) + "/" +
                              std::to_string(prog.read) + ", dropped " +
                              std::to_string(recv.dropped + mmsg.dropped + prog.dropped))
                                 .c_str());
        }
        std::printf("medians over the rounds (lowest to highest):\n");
        for (std::size_t which = 0; which < kReaders; ++which)
            std::printf("  %-14s %s boards/s, %s us CPU a datagram\n", readers[which].name,
                        Spread(rate[which], 0).c_str(), Spread(cpu[which], 2).c_str());
        std::printf("  program / recv loop     %s (CPU a datagram %s)\n", Spread(ratio, 2).c_str(),
                    Spread(cpuRatio, 2).c_str());
        std::printf("  program / recvmmsg loop %s\n", Spread(ratioMmsg, 2).c_str());
        std::printf("RESULT drain_k %zu\nRESULT drain_receive_buffer %ld\n", k, granted);
        std::printf("RESULT drain_recv_per_s %.0f\nRESULT drain_mmsg_per_s %.0f\nRESULT drain_program_per_s %.0f\n",
                    Median(rate[0]), Median(rate[1]), Median(rate[2]));
        std::printf("RESULT drain_ratio_to_recv %.2f\nRESULT drain_ratio_to_mmsg %.2f\n", Median(ratio),
                    Median(ratioMmsg));
        std::printf("RESULT drain_cpu_us_per_datagram recv %.2f mmsg %.2f program %.2f\n", Median(cpu[0]),
                    Median(cpu[1]), Median(cpu[2]));
        std::printf("RESULT drain_rounds_failing_checks %d/%d\n", failures, rounds);
    }

    Bytes Screenshot() const { return m_stage.X().Screenshot(m_stage.Dir() + "/screen.rgb"); }

    // The cells as the screen shows them (0 empty, 1 white, 2 black), read at one pixel of
    // each cell that every stone image covers and no grid line crosses; empty when the
    // board cannot be found on the screenshot.
    Bytes BoardOnScreen(const Bytes &screen) const
    {
        const Bytes board = m_stage.Copy().BoardPixels(screen);
        if (board.empty())
            return {};
        Bytes cells(361, 0);
        for (int x = 0; x < 19; ++x)
            for (int y = 0; y < 19; ++y) {
                const std::size_t p =
                    (static_cast<std::size_t>(20 * y + 5) * 380 + static_cast<std::size_t>(20 * x + 14)) * 3;
                const int r = board[p], g = board[p + 1], b = board[p + 2];
                cells[static_cast<std::size_t>(x * 19 + y)] = (r == 255 && g == 255 && b == 255) ? 1
                                                              : (r == 0 && g == 0 && b == 0)     ? 2
                                                                                                 : 0;
            }
        return cells;
    }

private:
    CopyOnLan m_stage;
    std::vector<pid_t> m_helpers; // echo, recv loop, Qt loop, recvmmsg loop; ended by m_stage
    pid_t m_loop = -1;            // the recv loop helper
    pid_t m_qtLoop = -1;          // the Qt event loop helper
    pid_t m_mmsgLoop = -1;        // the recvmmsg loop helper
    std::unique_ptr<UdpEndpoint> m_programClient, m_echoClient, m_flooder;
    std::vector<Bytes> m_floodBoards;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "echo")
        return RunJoinEcho(std::atoi(argv[2]), kEchoId); // the raw limit of the join exchange
    if (argc == 3 && std::string(argv[1]) == "recvloop")
        return RunRecvLoop(std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "mmsgloop")
        return RunMmsgLoop(std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "qtloop")
        return RunQtLoop(argc, argv, std::atoi(argv[2]));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Bench bench;
    std::string why;
    if (!bench.Setup(&why)) {
        std::fprintf(stderr, "cannot set up: %s\n", why.c_str());
        return 1;
    }
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "flood-only") {
        // For a profiler: the program flooded for a while, nothing else.
        std::printf("program pid %d display %s\n", bench.ProgramPid(), bench.Display().c_str());
        bench.MakeFloodBoards();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double rate = argc > 3 ? std::atof(argv[3]) : 0;
        const auto r = bench.Flood(bench.ProgramPid(), kProgramPort, std::atof(argv[2]), Bench::Probe::kNone, 0, rate);
        std::printf("program read %.0f/s of %.0f/s sent, %.0f/s dropped\n", r.readPerSecond, r.sentPerSecond,
                    r.droppedPerSecond);
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string part = argc > 2 ? argv[2] : "all";
    if (part == "all" || part == "rtt")
        bench.RoundTrips(rounds * 2, 200);
    if (part == "all" || part == "flood")
        bench.Throughput(rounds, 3.0);
    const long k = argc > 3 ? std::atol(argv[3]) : 150000;
    if (part == "all" || part == "drain")
        bench.Drain(rounds * 2, static_cast<std::size_t>(std::max(1000l, k)));
    return 0;
}
