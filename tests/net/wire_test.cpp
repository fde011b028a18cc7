// What one copy puts on the wire, byte for byte, as another host's plain socket hears it: the
// entry line and the join, a placement's board and line, the other symbols, a clear, typed
// lines, the answer to a join and the exit line. The expected bytes are written out here by
// hand, not made with the program's own framing.

#include "app/Cp932.h"
#include "app/LoginName.h"
#include "board/BoardCtrl.h"
#include "net/SessionDialog.h"
#include "support/ModalHelpers.h"
#include "support/SimulatedLan.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using pebble::test::ModalScript;
using pebble::test::SimulatedLan;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kPort = 1500;
constexpr int kWaitMs = 3000;

std::string Hex(const Bytes &bytes)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    return out.str();
}

void Append32(Bytes &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A datagram as the wire carries it: sender id and type little-endian, the payload, two zeros.
Bytes Datagram(std::uint32_t sender, std::int32_t type, const Bytes &payload)
{
    Bytes out;
    Append32(out, sender);
    Append32(out, static_cast<std::uint32_t>(type));
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

Bytes Text(const std::string &bytes) { return Bytes(bytes.begin(), bytes.end()); }

// A board image: cell (x, y) at x * 19 + y, then the last column and row.
Bytes BoardImage(std::initializer_list<std::array<int, 3>> cells, int lastX, int lastY)
{
    Bytes out(361, 0);
    for (const auto &c : cells)
        out[static_cast<std::size_t>(c[0] * 19 + c[1])] = static_cast<std::uint8_t>(c[2]);
    Append32(out, static_cast<std::uint32_t>(lastX));
    Append32(out, static_cast<std::uint32_t>(lastY));
    return out;
}

bool PumpUntil(const std::function<bool()> &done, int ms = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 100000 && !done() && clock.elapsed() < ms; ++round) {
        QApplication::processEvents(QEventLoop::AllEvents);
        if (!done())
            QThread::usleep(500);
    }
    return done();
}

// A plain socket on another host, bound to the session port: it hears every broadcast.
class Listener {
public:
    Listener(SimulatedLan &lan, int host) : m_lan(lan)
    {
        lan.InHost(host, [&] {
            m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(kPort);
            if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        });
    }
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Waits until a broadcast from host k reaches this socket, so that a test starts on a LAN
    // known to carry them. Sends a probe every 20 ms, for at most 5 s, then forgets
    // everything heard.
    bool HearsFrom(int host)
    {
        const int probe = m_lan.InHost(host, [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
        if (probe < 0)
            return false;
        const int on = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        const std::string mark = "probe " + std::to_string(host);
        bool heard = false;
        for (int round = 0; round < 250 && !heard; ++round) {
            ::sendto(probe, mark.data(), mark.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            pollfd watch{m_fd, POLLIN, 0};
            while (!heard && ::poll(&watch, 1, 20) == 1) {
                char buffer[64];
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
                heard = n == static_cast<ssize_t>(mark.size()) && std::memcmp(buffer, mark.data(), mark.size()) == 0;
            }
        }
        ::close(probe);
        // Later probes still in flight.
        pollfd watch{m_fd, POLLIN, 0};
        for (int i = 0; i < 1000 && ::poll(&watch, 1, 50) == 1; ++i) {
            char buffer[64];
            ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        }
        return heard;
    }

    // The next datagram, the event loop running meanwhile; empty if none came in `ms`.
    Bytes Next(int ms = kWaitMs) const
    {
        Bytes got;
        PumpUntil(
            [&] {
                if (!got.empty())
                    return true; // the check runs more than once: take one datagram only
                pollfd watch{m_fd, POLLIN, 0};
                if (::poll(&watch, 1, 0) != 1)
                    return false;
                std::uint8_t buffer[2048];
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0)
                    return false;
                got.assign(buffer, buffer + n);
                return true;
            },
            ms);
        return got;
    }

    // Fails the test for every datagram heard within `ms`.
    void ExpectSilence(int ms, const char *when) const
    {
        for (Bytes b = Next(ms); !b.empty(); b = Next(ms))
            ADD_FAILURE() << when << ": unexpected datagram " << Hex(b);
    }

    bool SendTo(int host, const Bytes &bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        ::inet_pton(AF_INET, m_lan.HostAddress(host).c_str(), &to.sin_addr);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }

private:
    SimulatedLan &m_lan;
    int m_fd = -1;
};

#define EXPECT_WIRE(actual, expected)                                                                                \
    EXPECT_EQ(Hex(actual), Hex(expected)) << "sizes " << (actual).size() << " and " << (expected).size()

class WireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimulatedLan::Options options;
        options.hosts = 2;
        std::string why;
        m_lan = SimulatedLan::Create(options, &why);
        if (!m_lan)
            GTEST_SKIP() << why;
        m_listener = std::make_unique<Listener>(*m_lan, 1);
        ASSERT_TRUE(m_listener->ok());
        ASSERT_TRUE(m_listener->HearsFrom(0)) << "the simulated LAN does not carry host 0's broadcasts";
        ModalScript script;
        m_window = std::make_unique<CBoardDialog>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override
    {
        m_window.reset();
        m_listener.reset();
        m_lan.reset();
    }

    // Opens the session in host 0 through the dialog, with `name` typed as the display name.
    void Connect(const QString &name)
    {
        ModalScript script;
        script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
            d.NameEdit()->setText(name);
            QTest::keyClick(d.PortEdit(), Qt::Key_Return);
        });
        m_lan->InHost(0, [&] { m_window->OnConnect(); });
        ASSERT_TRUE(script.Done());
        ASSERT_NE(m_window->Socket(), nullptr);
        m_id = m_window->Socket()->InstanceId();
    }

    // Connects and takes the entry line and the join off the wire.
    void ConnectQuietly(const QString &name)
    {
        Connect(name);
        ASSERT_FALSE(m_listener->Next().empty());
        ASSERT_FALSE(m_listener->Next().empty());
    }

    // A real click on the main window over board picture pixel (px, py).
    void Click(Qt::MouseButton button, int px, int py)
    {
        const QPoint at = m_window->GetDlgItem(IDC_BOARD)->geometry().topLeft() +
                          m_window->Board().ClientOrigin() + QPoint(px, py);
        QTest::mouseClick(m_window.get(), button, {}, at);
    }

    std::unique_ptr<SimulatedLan> m_lan;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<CBoardDialog> m_window;
    std::uint32_t m_id = 0;
};

} // namespace

TEST_F(WireTest, ConnectingSendsTheEntryLineThenTheJoinWithTheLoginName)
{
    Connect(QStringLiteral("taro"));
    const std::string login = pebble::GetLoginName();
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, Text(login + " entry as taro")));
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 21, Text(login)));
    m_listener->ExpectSilence(300, "after the join");
}

TEST_F(WireTest, OnePlacementPutsTheBoardOfThreeHundredSeventyNineBytesAndThenItsLineOnTheWire)
{
    ConnectQuietly(QStringLiteral("taro"));
    Click(Qt::LeftButton, 3 * 20 + 7, 15 * 20 + 13);

    const Bytes board = m_listener->Next();
    ASSERT_EQ(board.size(), 379u);
    EXPECT_WIRE(board, Datagram(m_id, 22, BoardImage({{3, 15, 1}}, 3, 15)));
    // "taro>○ [3][15]" in code page 932: ○ is 81 9B.
    const Bytes line = m_listener->Next();
    EXPECT_WIRE(line, Datagram(m_id, 13, Text("taro>\x81\x9B [3][15]")));
    m_listener->ExpectSilence(300, "after the placement");
}

TEST_F(WireTest, EachChangeCarriesTheWholeBoardAndItsSymbol)
{
    ConnectQuietly(QStringLiteral("太郎"));
    const std::string name = "\x91\xBE\x98\x59"; // 太郎 in code page 932

    struct Step {
        const char *what;
        std::function<void()> act;
        Bytes board;
        std::string line;
    };
    const std::vector<Step> steps = {
        {"white at (0, 0)", [&] { Click(Qt::LeftButton, 1, 1); }, BoardImage({{0, 0, 1}}, 0, 0),
         name + ">\x81\x9B [0][0]"},
        {"black at (18, 17)",
         [&] {
             m_window->OnColor();
             Click(Qt::LeftButton, 18 * 20 + 19, 17 * 20);
         },
         BoardImage({{0, 0, 1}, {18, 17, 2}}, 18, 17), name + ">\x81\x9C [18][17]"},
        {"white turned black", [&] { Click(Qt::LeftButton, 5, 5); }, BoardImage({{0, 0, 2}, {18, 17, 2}}, 0, 0),
         name + ">\x81\x9C [0][0]"},
        {"erased", [&] { Click(Qt::RightButton, 18 * 20 + 1, 17 * 20 + 1); }, BoardImage({{0, 0, 2}}, 18, 17),
         name + ">\x81\x7E [18][17]"},
    };
    for (const Step &step : steps) {
        step.act();
        SCOPED_TRACE(step.what);
        EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 22, step.board));
        EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, Text(step.line)));
    }
    // A click that changes nothing sends nothing.
    Click(Qt::LeftButton, 5, 5);
    Click(Qt::RightButton, 300, 300);
    m_listener->ExpectSilence(300, "after clicks that changed nothing");
}

TEST_F(WireTest, ClearSendsTheEmptyBoardThenAllClear)
{
    ConnectQuietly(QStringLiteral("taro"));
    Click(Qt::LeftButton, 100, 100);
    m_listener->Next();
    m_listener->Next();

    ModalScript script;
    script.Box(QMessageBox::Yes);
    m_window->OnClear();
    ASSERT_TRUE(script.Done());
    // A reset board: no cells, no last-placed cell (100, 100).
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 22, BoardImage({}, 100, 100)));
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, Text("taro>All clear!")));

    // A clear refused sends nothing.
    ModalScript refuse;
    refuse.Box(QMessageBox::No);
    m_window->OnClear();
    ASSERT_TRUE(refuse.Done());
    m_listener->ExpectSilence(300, "after a refused clear");
}

TEST_F(WireTest, TypedLinesGoOutAsNameAndMessageInCodePage932)
{
    ConnectQuietly(QStringLiteral("taro"));
    struct Case {
        QString typed;
        std::string bytes;
    };
    const Case cases[] = {
        {QStringLiteral("hello"), "taro>hello"},
        {QStringLiteral("   "), "taro>   "},
        {QStringLiteral("こんにちは"), "taro>\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"},
        {QStringLiteral("ｶﾀｶﾅ"), "taro>\xB6\xC0\xB6\xC5"},
    };
    for (const Case &c : cases) {
        m_window->MessageEdit().setText(c.typed);
        QTest::keyClick(&m_window->MessageEdit(), Qt::Key_Return);
        EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, Text(c.bytes)));
    }
    // An empty entry sends nothing.
    m_window->MessageEdit().clear();
    QTest::keyClick(&m_window->MessageEdit(), Qt::Key_Return);
    m_listener->ExpectSilence(300, "after an empty message");
}

TEST_F(WireTest, AJoinIsAnsweredWithTheBoardAsAReply)
{
    ConnectQuietly(QStringLiteral("taro"));
    Click(Qt::LeftButton, 7 * 20, 2 * 20);
    m_listener->Next();
    m_listener->Next();

    ASSERT_TRUE(m_listener->SendTo(0, Datagram(0x01020304, 21, Text("hanako"))));
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 23, BoardImage({{7, 2, 1}}, 7, 2)));
    m_listener->ExpectSilence(300, "after the reply");
}

TEST_F(WireTest, LeavingSendsTheExitLineAndThenNothingMore)
{
    ConnectQuietly(QStringLiteral("taro"));
    ModalScript script;
    script.Box(QMessageBox::Yes);
    m_window->OnConnect();
    ASSERT_TRUE(script.Done());
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, Text("taro>Exit")));
    Click(Qt::LeftButton, 50, 50);
    m_window->MessageEdit().setText(QStringLiteral("alone"));
    QTest::keyClick(&m_window->MessageEdit(), Qt::Key_Return);
    m_listener->ExpectSilence(300, "offline");
}
