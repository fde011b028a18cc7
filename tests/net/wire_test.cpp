// What one copy puts on the wire, byte for byte, as another host's plain socket hears it: the
// entry line and the join, a placement's board and line, the other symbols, a clear, typed
// lines, the answer to a join and the exit line. The expected bytes are written out here by
// hand, not made with the program's own framing.

#include "app/Cp932.h"
#include "app/LoginName.h"
#include "board/BoardCtrl.h"
#include "net/BoardSync.h"
#include "net/PeerSocket.h"
#include "net/SessionDialog.h"
#include "support/EventLoop.h"
#include "support/HostSocket.h"
#include "support/ModalHelpers.h"
#include "support/SimulatedLan.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace pebble::test;

namespace {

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

// The plain socket on another host, bound to the session port: it hears every broadcast. A
// board that a copy sends again after a change of its own (the same bytes as the board it sent
// last) is counted apart from the rest, which the tests read in order.
class Listener : public HostSocket {
public:
    Listener(SimulatedLan &lan, int host) : HostSocket(lan, host, kSessionPort) {}

    // The next datagram that is not a resend, the event loop running meanwhile; empty if none
    // came in `ms`.
    Bytes Next(int ms = kWaitMs)
    {
        Bytes got;
        for (int heard = 0; heard < 1000 && Await(&got, ms); ++heard) {
            if (!IsResend(got))
                return got;
        }
        return {};
    }

    // Fails the test for every datagram but resends heard until none has come for `ms`.
    void ExpectSilence(int ms, const char *when)
    {
        Bytes b;
        for (int heard = 0; heard < 1000 && Await(&b, ms); ++heard)
            if (!IsResend(b))
                ADD_FAILURE() << when << ": unexpected datagram " << Hex(b);
    }

    int Resends() const { return m_resends; }

private:
    bool IsResend(const Bytes &datagram)
    {
        if (datagram.size() < 8 || datagram[4] != pebble::MSG_BOARD)
            return false;
        if (datagram == m_lastBoard) {
            ++m_resends;
            return true;
        }
        m_lastBoard = datagram;
        return false;
    }

    Bytes m_lastBoard;
    int m_resends = 0;
};

#define EXPECT_WIRE(actual, expected)                                                                                  \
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
        QTest::mouseClick(m_window.get(), button, {}, BoardPoint(*m_window, px, py));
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
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, ToBytes(login + " entry as taro")));
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 21, ToBytes(login)));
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
    EXPECT_WIRE(line, Datagram(m_id, 13, ToBytes("taro>\x81\x9B [3][15]")));
    // Then the same board again three times, for a copy that lost it, and nothing more.
    m_listener->ExpectSilence(static_cast<int>(pebble::kResendAtMs.back()) + 300, "after the placement");
    EXPECT_EQ(m_listener->Resends(), 3);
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
        EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, ToBytes(step.line)));
    }
    // A click that changes nothing sends nothing.
    Click(Qt::LeftButton, 5, 5);
    Click(Qt::RightButton, 300, 300);
    m_listener->ExpectSilence(300, "after clicks that changed nothing");
    EXPECT_LE(m_listener->Resends(), 3 * static_cast<int>(steps.size()));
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
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, ToBytes("taro>All clear!")));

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
        EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, ToBytes(c.bytes)));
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

    ASSERT_TRUE(m_listener->SendTo(0, Datagram(0x01020304, 21, ToBytes("hanako"))));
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
    EXPECT_WIRE(m_listener->Next(), Datagram(m_id, 13, ToBytes("taro>Exit")));
    Click(Qt::LeftButton, 50, 50);
    m_window->MessageEdit().setText(QStringLiteral("alone"));
    QTest::keyClick(&m_window->MessageEdit(), Qt::Key_Return);
    m_listener->ExpectSilence(300, "offline");
}
