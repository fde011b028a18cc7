// Robustness under a flood: the built program, with a session open in one host of a simulated
// LAN, reads a million datagrams from another host, valid and malformed mixed; it keeps
// repainting meanwhile, and afterwards still answers a join with the board it was sent last,
// without having grown in memory.
//
// The program is the real executable (not a window made inside this process), run on an X
// server of our own, with its session opened through its connect button and session dialog.
// What it read is counted by the kernel, in the UDP counters of its network namespace.

#include "support/Flood.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <random>

using namespace pebble::test;

namespace {

constexpr int kPort = RealCopy::kDefaultPort;
constexpr std::int32_t kChat = 13, kJoin = 21, kBoard = 22, kReply = 23;
constexpr std::size_t kSnapshot = 369;
constexpr std::uint32_t kFloodSender = 0x0BAD5EED;
constexpr std::uint32_t kProbeSender = 0x0DDBA11;

constexpr std::uint64_t kWarmUp = 100000;
constexpr std::uint64_t kFlood = 1000000;
constexpr long kMaxGrowthKiB = 1024;
// Bounds of the whole flood, far above what it takes (about a minute on two shared cores).
constexpr int kFloodSeconds = 360;
// Datagrams sent but not yet read or dropped that the sender allows itself: below what the
// program's receive queue holds, so that the flood is read rather than dropped.
constexpr std::int64_t kWindow = 64;
constexpr int kBatch = 16;

using Bytes = std::vector<std::uint8_t>;

Bytes Snapshot(std::mt19937 &rng, int maxCell, std::int32_t lastX, std::int32_t lastY)
{
    Bytes s(kSnapshot);
    std::uniform_int_distribution<int> cell(0, maxCell);
    for (std::size_t i = 0; i < 361; ++i)
        s[i] = static_cast<std::uint8_t>(cell(rng));
    for (int i = 0; i < 4; ++i) {
        s[361 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastX) >> (8 * i));
        s[365 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastY) >> (8 * i));
    }
    return s;
}

Bytes RandomBytes(std::mt19937 &rng, std::size_t size)
{
    Bytes b(size);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &x : b)
        x = static_cast<std::uint8_t>(byte(rng));
    return b;
}

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The mix: every message type, valid and malformed, and datagrams that are not messages at
// all. Each kind is a generator; the flood cycles through a table made from them.
std::vector<Bytes> MakeFloodTable(std::size_t count)
{
    std::mt19937 rng(20240601);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::vector<std::string> chat = {
        "taro>hello",
        "\x83\x65\x83\x58\x83\x67>\x82\xa0\x82\xa2\x82\xa4 [3][15]", // テスト>あいう
        "root entry as root",
        "hanako>\x81\x9B [18][18]",
        "x>line\r\nbreak",
        "",
    };
    const std::vector<std::string> badCp932 = {
        std::string("bad>\x81", 5),                 // lead byte at the end
        std::string("bad>\x80\xA0\xFD\xFE\xFF", 9), // bytes that start nothing
        std::string("bad>\x81\x20\x9F\x7F", 8),     // lead bytes with invalid second bytes
        std::string("bad>\xEF\x40\xF0\xFC", 8),     // user-defined and unassigned areas
        std::string("\r\r\n\n\r", 5),
    };

    using Gen = std::function<Bytes()>;
    struct Kind {
        int weight;
        Gen make;
    };
    const std::vector<Kind> kinds = {
        // Boards as a copy sends them.
        {20, [&] { return Framed(kFloodSender, kBoard, Snapshot(rng, 2, pick(0, 18), pick(0, 18))); }},
        {4, [&] { return Framed(kFloodSender, kReply, Snapshot(rng, 2, pick(0, 18), pick(0, 18))); }},
        // Boards with cell values above 2 and last-placed cells anywhere.
        {6, [&] { return Framed(kFloodSender, kBoard, Snapshot(rng, 255, pick(-5, 200), pick(-5, 200))); }},
        {2, [&] { return Framed(kFloodSender, kBoard, Snapshot(rng, 4, INT_MIN, INT_MAX)); }},
        // Short and long boards.
        {6, [&] { return Framed(kFloodSender, pick(0, 1) ? kBoard : kReply, RandomBytes(rng, pick(0, 368))); }},
        {4, [&] { return Framed(kFloodSender, kBoard, RandomBytes(rng, pick(370, 1014))); }},
        // Chat: good lines, lines with zero bytes inside, bytes that are not code page 932,
        // and the longest payload a link reads. Fewer than boards: a line costs the log far
        // more than a board costs the board, and the log's limit is reached either way.
        {3, [&] { return Framed(kFloodSender, kChat, Text(chat[static_cast<std::size_t>(pick(0, 5))])); }},
        {1,
         [&] {
             Bytes t = Text("zero>before");
             t.push_back(0);
             Bytes after = RandomBytes(rng, static_cast<std::size_t>(pick(0, 40)));
             t.insert(t.end(), after.begin(), after.end());
             return Framed(kFloodSender, kChat, t);
         }},
        {2, [&] { return Framed(kFloodSender, kChat, Text(badCp932[static_cast<std::size_t>(pick(0, 4))])); }},
        {1, [&] { return Framed(kFloodSender, kChat, RandomBytes(rng, static_cast<std::size_t>(pick(1, 300)))); }},
        {1, [&] { return Framed(kFloodSender, kChat, Bytes(1014, 0x82)); }},
        // Joins, which the program answers with its board.
        {2, [&] { return Framed(kFloodSender, kJoin, Text("flood")); }},
        // Types nobody sends.
        {5,
         [&] {
             static const std::int32_t types[] = {0, 1, 12, 14, 17, 20, 24, 100, -1, INT_MIN, INT_MAX};
             return Framed(kFloodSender, types[pick(0, 10)], RandomBytes(rng, static_cast<std::size_t>(pick(0, 400))));
         }},
        // Not messages at all: empty, 1 to 7 bytes, a header alone.
        {3, [&] { return Bytes(); }},
        {6, [&] { return RandomBytes(rng, static_cast<std::size_t>(pick(1, 7))); }},
        {2,
         [&] {
             static const std::int32_t types[] = {kChat, kJoin, kBoard, kReply};
             Bytes d = Framed(kFloodSender, types[pick(0, 3)], {});
             d.resize(8);
             return d;
         }},
        // At the read limit and beyond it: 1024 bytes are read, anything longer is dropped
        // whole, also when it arrives in IP fragments.
        {2, [&] { return RandomBytes(rng, static_cast<std::size_t>(pick(1020, 1024))); }},
        {3, [&] { return RandomBytes(rng, static_cast<std::size_t>(pick(1025, 1472))); }},
        {1, [&] { return RandomBytes(rng, static_cast<std::size_t>(pick(1473, 9000))); }},
    };
    int total = 0;
    for (const Kind &k : kinds)
        total += k.weight;
    std::vector<Bytes> table;
    table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        int r = pick(0, total - 1);
        for (const Kind &k : kinds) {
            if (r < k.weight) {
                table.push_back(k.make());
                break;
            }
            r -= k.weight;
        }
    }
    // A few datagrams of the largest size IPv4 carries.
    for (std::size_t i = 0; i < table.size(); i += 997)
        table[i] = RandomBytes(rng, 65507);
    return table;
}

class FloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string program = FindPebblecast();
        ASSERT_FALSE(program.empty()) << "the built pebblecast executable was not found beside the tests";
        std::string why;
        m_lan = SimulatedLan::Create(TwoHosts(), &why);
        if (!m_lan)
            GTEST_SKIP() << why;
        for (const char *tool : {"Xvfb", "xdotool"})
            if (FindTool(tool).empty())
                GTEST_SKIP() << tool << " is not installed";
        char dir[] = "/tmp/pebble-flood-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        m_x = XServer::Start(m_dir + "/xvfb.log", &why);
        ASSERT_TRUE(m_x) << why;
        m_copy = RealCopy::Start(program, *m_lan, 0, *m_x, m_dir + "/pebblecast.log", &why);
        ASSERT_TRUE(m_copy) << why;
        m_flood = UdpEndpoint::Open(*m_lan, 1, 0, false, &why);
        ASSERT_TRUE(m_flood) << why;
        m_target = m_lan->HostAddress(0);
    }

    void TearDown() override
    {
        m_flood.reset();
        m_copy.reset();
        m_x.reset();
        if (!m_dir.empty())
            RunCommand({"rm", "-rf", m_dir});
    }

    // Datagrams the program read from others since `base`: all it read, less its own
    // broadcasts come back (one for every datagram it sent, the LAN being one interface).
    std::uint64_t ReadFromOthers(const UdpCounters &base) const
    {
        const UdpCounters now = m_copy->Counters();
        const std::uint64_t read = now.inDatagrams - base.inDatagrams;
        const std::uint64_t own = now.outDatagrams - base.outDatagrams;
        return read > own ? read - own : 0;
    }

    // Sends the table round and round until the program has read `count` datagrams of it, at
    // a pace that keeps its queue from overflowing. False when the time ran out.
    bool Flood(const std::vector<Bytes> &table, std::uint64_t count, std::size_t &next, std::string *why)
    {
        const UdpCounters base = m_copy->Counters();
        const auto deadline = Clock::now() + std::chrono::seconds(kFloodSeconds);
        std::int64_t sent = 0;
        std::int64_t lost = 0; // given up on: sent, yet neither read nor dropped at the queue
        std::uint64_t lastRead = 0;
        auto lastProgress = Clock::now();
        for (;;) {
            const UdpCounters now = m_copy->Counters();
            const std::uint64_t read = ReadFromOthers(base);
            const auto dropped = static_cast<std::int64_t>(now.rcvbufErrors - base.rcvbufErrors);
            if (read >= count)
                return true;
            if (Clock::now() > deadline || !m_copy->Alive()) {
                *why = "the program read " + std::to_string(read) + " of " + std::to_string(count) +
                       (m_copy->Alive() ? " datagrams in time" : " datagrams, then died");
                return false;
            }
            if (read != lastRead) {
                lastRead = read;
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress > std::chrono::milliseconds(200) && m_copy->ReceiveQueue() == 0) {
                // Nothing queued and nothing read for a while: what is outstanding was lost on
                // the way (a fragment, say); stop waiting for it.
                lost = sent - static_cast<std::int64_t>(read) - dropped;
                lastProgress = Clock::now();
            }
            const std::int64_t outstanding = sent - static_cast<std::int64_t>(read) - dropped - lost;
            if (outstanding >= kWindow) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            for (int i = 0; i < kBatch; ++i) {
                m_flood->SendTo(m_target, kPort, table[next]);
                next = (next + 1) % table.size();
                ++sent;
            }
        }
    }

    // Broadcasts a join from host 1 and returns the payload of the first board reply that
    // another link sends back, or nullopt after `timeoutMs`.
    std::optional<Bytes> AskForBoard(int timeoutMs)
    {
        std::string why;
        auto probe = UdpEndpoint::Open(*m_lan, 1, kPort, true, &why);
        if (!probe)
            return std::nullopt;
        probe->SendTo("255.255.255.255", kPort, Framed(kProbeSender, kJoin, Text("probe")));
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto d = probe->Receive(static_cast<int>(left.count()) + 1);
            if (!d || d->size() < 10)
                continue;
            const Bytes &b = *d;
            const std::uint32_t sender = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
            const std::int32_t type =
                static_cast<std::int32_t>(b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t(b[7]) << 24);
            if (sender == kProbeSender || type != kReply)
                continue;
            return Bytes(b.begin() + 8, b.end() - 2);
        }
        return std::nullopt;
    }

    // Waits until the program has read everything sent to it.
    bool Settle()
    {
        return WaitFor([&] { return m_copy->ReceiveQueue() == 0; }, 10000, 10);
    }

    std::unique_ptr<SimulatedLan> m_lan;
    std::string m_dir;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<RealCopy> m_copy;
    std::unique_ptr<UdpEndpoint> m_flood;
    std::string m_target;
};

TEST_F(FloodTest, AMillionMixedDatagramsLeaveTheProgramRepaintingAnsweringWithTheLatestBoardAndNoLarger)
{
    // Before: the program answers a join with its board, still empty.
    const auto before = AskForBoard(5000);
    ASSERT_TRUE(before) << "the program did not answer a join before the flood";
    ASSERT_EQ(before->size(), kSnapshot);
    EXPECT_TRUE(std::all_of(before->begin(), before->begin() + 361, [](std::uint8_t c) { return c == 0; }));

    const std::vector<Bytes> table = MakeFloodTable(4096);
    std::size_t next = 0;
    std::string why;

    // Warm-up: the chat log fills to its 120 lines and every path has run once.
    ASSERT_TRUE(Flood(table, kWarmUp, next, &why)) << why;
    ASSERT_TRUE(Settle());
    const long rssBefore = m_copy->RssKiB();
    ASSERT_GT(rssBefore, 0);

    const UdpCounters base = m_copy->Counters();
    // Halfway through, the window is photographed twice, 0.3 s apart, while the flood goes on:
    // boards keep arriving, so a window that still repaints shows two different pictures.
    const bool canPhotograph = !FindTool("xwd").empty() && !FindTool("convert").empty();
    std::atomic<bool> flooding{true};
    std::vector<std::uint8_t> shots[2];
    bool shotsDuringFlood = false;
    std::thread photographer([&] {
        if (!canPhotograph)
            return;
        if (!WaitFor([&] { return !flooding || ReadFromOthers(base) >= kFlood / 2; }, kFloodSeconds * 1000, 50) ||
            !flooding)
            return;
        shots[0] = m_copy->BoardPixels(m_x->Screenshot(m_dir + "/shot0.rgb"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shots[1] = m_copy->BoardPixels(m_x->Screenshot(m_dir + "/shot1.rgb"));
        shotsDuringFlood = flooding;
    });
    const auto start = Clock::now();
    const bool flooded = Flood(table, kFlood, next, &why);
    flooding = false;
    photographer.join();
    ASSERT_TRUE(flooded) << why;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(Settle()) << "the program's receive queue did not drain after the flood";
    const std::uint64_t read = ReadFromOthers(base);
    const UdpCounters after = m_copy->Counters();
    const long rssAfter = m_copy->RssKiB();
    std::printf("flood: %llu datagrams read in %.1f s (%.0f/s), %llu dropped by a full queue; RSS %ld KiB -> %ld KiB\n",
                static_cast<unsigned long long>(read), seconds, read / seconds,
                static_cast<unsigned long long>(after.rcvbufErrors - base.rcvbufErrors), rssBefore, rssAfter);

    ASSERT_TRUE(m_copy->Alive()) << "the program ended during the flood";
    EXPECT_GE(read, kFlood);
    EXPECT_LE(rssAfter - rssBefore, kMaxGrowthKiB) << "memory grew by more than 1 MiB over the flood";
    if (shotsDuringFlood) {
        ASSERT_FALSE(shots[0].empty() || shots[1].empty()) << "the board could not be found on the screen";
        EXPECT_TRUE(shots[0] != shots[1]) << "the window showed the same board 0.3 s apart while boards kept arriving: "
                                             "it stopped repainting during the flood";
    } else {
        std::printf("the window was not photographed during the flood (%s)\n",
                    canPhotograph ? "the flood ended first" : "xwd or convert is missing");
    }

    // After: a board sent now is applied, and the answer to a join is exactly that board.
    std::mt19937 rng(7);
    const Bytes last = Snapshot(rng, 2, 3, 15);
    ASSERT_TRUE(m_flood->SendTo(m_target, kPort, Framed(kFloodSender, kBoard, last)));
    ASSERT_TRUE(Settle());
    const auto answer = AskForBoard(5000);
    ASSERT_TRUE(answer) << "the program no longer answers a join";
    EXPECT_EQ(*answer, last) << "the answer is not the board sent last";
}

} // namespace
