// Several copies of the main window in one process, each with its session opened inside a host
// of a simulated LAN, all sharing one event loop: joining and adopting boards, placements,
// clears and chat reaching the others, leaving and coming back, a port already taken, and
// what a copy does with datagrams that another program throws at it.
//
// The session dialog is answered from a timer with the values a user would give; every socket
// is made inside a host namespace, never in the machine's own.

#include "app/Cp932.h"
#include "app/LoginName.h"
#include "board/BoardCtrl.h"
#include "net/BoardSync.h"
#include "net/Datagram.h"
#include "net/PeerSocket.h"
#include "net/SessionDialog.h"
#include "res/Icons.h"
#include "support/EventLoop.h"
#include "support/HostSocket.h"
#include "support/ModalHelpers.h"
#include "support/SimulatedLan.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace pebble::test;

namespace {

constexpr std::uint32_t kStrangerId = 0x0BADF00D; // sender id of the raw socket's datagrams

// A board given cell by cell, through the model's own SetCell; the last cell set carries the
// marker.
pebble::Board BoardWith(std::initializer_list<std::array<int, 3>> cells)
{
    pebble::Board board;
    for (const auto &c : cells)
        board.SetCell(c[0], c[1], c[2]);
    return board;
}

Bytes Snapshot(const pebble::Board &board)
{
    Bytes out(pebble::kSnapshotSize);
    board.SaveSnapshot(out.data());
    return out;
}

struct Heard {
    std::uint32_t sender;
    std::int32_t type;
    Bytes payload; // up to the two terminating zero bytes
};

Heard Parse(const Bytes &datagram)
{
    Heard h{};
    if (datagram.size() < 10)
        return h;
    std::memcpy(&h.sender, datagram.data(), 4);
    std::memcpy(&h.type, datagram.data() + 4, 4);
    h.payload.assign(datagram.begin() + 8, datagram.end() - 2);
    return h;
}

int ConnectIcon(const CBoardDialog &w)
{
    return w.GetDlgItem(IDC_CONNECT)->property("iconId").toInt();
}

// One running copy: a main window whose sessions open inside one host of the LAN.
struct Copy {
    int host;
    std::unique_ptr<CBoardDialog> window;
    CBoardDialog &w() const { return *window; }
};

class SessionTest : public ::testing::Test {
protected:
    // `copies` hosts for the copies, then one for the stranger; `secondInterface`: host 0
    // holds a second interface on the LAN.
    void MakeLan(int copies, bool secondInterface = false)
    {
        SimulatedLan::Options options;
        options.hosts = copies + 1;
        if (secondInterface)
            options.secondInterfaces = {{0, 0}};
        std::string why;
        m_lan = SimulatedLan::Create(options, &why);
        if (!m_lan) {
            m_skipWhy = why;
            return;
        }
        m_strangerHost = copies;
        m_stranger = std::make_unique<HostSocket>(*m_lan, m_strangerHost, HostSocket::kSessionPort);
        for (int k = 0; k < copies && m_stranger->ok(); ++k)
            ASSERT_TRUE(m_stranger->HearsFrom(k)) << "the simulated LAN does not carry host " << k << "'s broadcasts";
    }

    // A new copy for host k, shown, with a display name.
    Copy &NewCopy(int host, const std::string &name)
    {
        ModalScript script; // answers any box the window shows while it is made
        auto window = std::make_unique<CBoardDialog>();
        window->SetName(name);
        window->show();
        m_copies.push_back(std::make_unique<Copy>(Copy{host, std::move(window)}));
        EXPECT_TRUE(script.Boxes().empty());
        return *m_copies.back();
    }

    // Connect through the session dialog with `name` and `port`, inside the copy's host.
    // Returns the message boxes shown (none when the link opens).
    std::vector<ModalScript::BoxRecord> Connect(Copy &c, const QString &name, const QString &port = "1500",
                                                bool expectFailure = false)
    {
        // Each link takes the tick count as its sender id: keep them apart.
        QTest::qWait(3);
        ModalScript script;
        script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
            d.NameEdit()->setText(name);
            d.PortEdit()->setText(port);
            QTest::keyClick(d.PortEdit(), Qt::Key_Return);
        });
        if (expectFailure)
            script.Box(QMessageBox::Ok);
        m_lan->InHost(c.host, [&] { c.w().OnConnect(); });
        EXPECT_TRUE(script.Done()) << "pending steps: " << script.PendingSteps();
        EXPECT_EQ(script.Unexpected(), 0) << script.UnexpectedDescriptions().join("; ").toStdString();
        return script.Boxes();
    }

    // A new copy for host k, shown under the first letter of `name`, then in the session as
    // `name`.
    Copy &OnlineCopy(int host, const char *name)
    {
        Copy &c = NewCopy(host, std::string(1, name[0]));
        Connect(c, QString::fromUtf8(name));
        return c;
    }

    // Copies for hosts 0, 1, ... made and shown first, then each in the session under its name,
    // in turn.
    std::vector<Copy *> OnlineCopies(std::initializer_list<const char *> names)
    {
        std::vector<Copy *> copies;
        for (const char *name : names)
            copies.push_back(&NewCopy(static_cast<int>(copies.size()), std::string(1, name[0])));
        std::size_t k = 0;
        for (const char *name : names)
            Connect(*copies[k++], QString::fromUtf8(name));
        return copies;
    }

    // Leaves the session through the confirmation, answered with `answer`.
    std::vector<ModalScript::BoxRecord> Disconnect(Copy &c, QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        ModalScript script;
        script.Box(answer);
        c.w().OnConnect();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected(), 0);
        return script.Boxes();
    }

    static void LeftClick(CBoardDialog &w, int x, int y)
    {
        QTest::mouseClick(&w, Qt::LeftButton, {}, CellPoint(w, x, y));
    }
    static void RightClick(CBoardDialog &w, int x, int y)
    {
        QTest::mouseClick(&w, Qt::RightButton, {}, CellPoint(w, x, y));
    }
    static void SendChat(CBoardDialog &w, const QString &text)
    {
        w.MessageEdit().setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(&w.MessageEdit(), text);
        QTest::keyClick(&w.MessageEdit(), Qt::Key_Return);
    }

    // Lets every datagram in flight land: runs the event loop for `ms`, then until the stranger
    // has heard nothing for longer than the gaps between a change's resends (at most about 8 s
    // more), and forgets what it heard.
    void Settle(int ms = 300)
    {
        PumpFor(ms);
        if (!m_stranger)
            return;
        const int quiet = static_cast<int>(pebble::kResendAtMs.back() - pebble::kResendAtMs[1]) + 100;
        for (int round = 0; round < 8 && !m_stranger->Collect(quiet).empty(); ++round) {
        }
    }

    // The stranger's datagram, marked with a chat line, through to copy `c`: when the line
    // has arrived, everything sent before it to that copy has been handled.
    bool Flush(const Copy &c)
    {
        static int serial = 0;
        const std::string mark = "flush " + std::to_string(++serial);
        m_stranger->SendTo(c.host, Framed(kStrangerId, pebble::MSG_CHAT, ToBytes(mark)));
        return PumpUntil([&] { return LastLine(c.w()) == QString::fromStdString(mark); });
    }

    // The stranger's datagram of `type` sent to copy `c`, and handled by it (see Flush).
    bool Deliver(const Copy &c, std::int32_t type, const Bytes &payload)
    {
        return m_stranger->SendTo(c.host, Framed(kStrangerId, type, payload)) && Flush(c);
    }

    void TearDown() override
    {
        // Windows first: their links live in the namespaces that the LAN removes.
        m_copies.clear();
        m_stranger.reset();
        m_lan.reset();
    }

    std::unique_ptr<SimulatedLan> m_lan;
    std::string m_skipWhy;
    std::unique_ptr<HostSocket> m_stranger; // another program's socket, on its own host
    int m_strangerHost = -1;
    std::vector<std::unique_ptr<Copy>> m_copies;
    const std::string m_login = pebble::GetLoginName();
};

// A LAN for `copies` copies and the stranger, or the test skipped when there can be none.
#define START_LAN(...)                                                                                                 \
    do {                                                                                                               \
        MakeLan(__VA_ARGS__);                                                                                          \
        if (!m_lan)                                                                                                    \
            GTEST_SKIP() << m_skipWhy;                                                                                 \
        ASSERT_TRUE(m_stranger && m_stranger->ok());                                                                   \
        ASSERT_FALSE(HasFatalFailure());                                                                               \
    } while (0)

} // namespace

// ---------------------------------------------------------------------------------------------
// A copy on a computer with two interfaces on one LAN (wired and wireless): the others hear
// each of its messages once, and it handles each of theirs once.

TEST_F(SessionTest, ACopyWithTwoInterfacesOnOneLanSendsEachMessageOnceAndHandlesEachOnce)
{
    START_LAN(1, /*secondInterface*/ true);
    Copy &a = NewCopy(0, "a");
    // Everything the stranger hears from the copy within `ms`, by type; a board sent again
    // after a change (the same bytes as the board before it) is left out.
    Bytes lastBoard;
    const auto heard = [&](int ms) {
        std::map<std::int32_t, std::vector<Bytes>> byType;
        for (const Bytes &d : m_stranger->Collect(ms)) {
            const Heard h = Parse(d);
            if (h.sender == kStrangerId || d.size() < 10)
                continue;
            if (h.type == pebble::MSG_BOARD && std::exchange(lastBoard, h.payload) == h.payload)
                continue;
            byType[h.type].push_back(h.payload);
        }
        return byType;
    };

    EXPECT_TRUE(Connect(a, QStringLiteral("alice")).empty());
    auto joining = heard(500);
    EXPECT_EQ(joining[pebble::MSG_CHAT], std::vector<Bytes>{ToBytes(m_login + " entry as alice")});
    EXPECT_EQ(joining[pebble::MSG_JOIN], std::vector<Bytes>{ToBytes(m_login)});
    EXPECT_EQ(joining.size(), 2u);

    LeftClick(a.w(), 3, 15);
    SendChat(a.w(), QStringLiteral("hello"));
    auto changes = heard(500);
    EXPECT_EQ(changes[pebble::MSG_BOARD], std::vector<Bytes>{Snapshot(a.w().Board().Model())});
    EXPECT_EQ(changes[pebble::MSG_CHAT],
              (std::vector<Bytes>{ToBytes(Cp932("alice>○ [3][15]")), ToBytes("alice>hello")}));
    EXPECT_EQ(changes.size(), 2u);

    // The stranger's broadcasts reach the copy through both of its interfaces.
    const int linesBefore = LogLines(a.w()).size();
    ASSERT_TRUE(m_stranger->Broadcast(Framed(kStrangerId, pebble::MSG_JOIN, ToBytes("newcomer"))));
    ASSERT_TRUE(m_stranger->Broadcast(Framed(kStrangerId, pebble::MSG_CHAT, ToBytes("bob>hi"))));
    auto answers = heard(600);
    EXPECT_EQ(answers[pebble::MSG_BOARD_REPLY], std::vector<Bytes>{Snapshot(a.w().Board().Model())})
        << "one join must draw one reply";
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(LogLines(a.w()).mid(linesBefore), QStringList{QStringLiteral("bob>hi")});
}

// ---------------------------------------------------------------------------------------------
// Joining

TEST_F(SessionTest, CopyAloneKeepsItsBoardStaysUnsyncedThenANewcomerAdoptsItsBoard)
{
    START_LAN(2);
    Copy &a = NewCopy(0, "a");
    Copy &b = NewCopy(1, "b");

    // Stones placed before any session exist only here.
    LeftClick(a.w(), 3, 15);
    a.w().OnColor();
    LeftClick(a.w(), 4, 4);
    const pebble::Board boardA = a.w().Board().Model();
    ASSERT_EQ(boardA.GetCell(4, 4), pebble::CELL_BLACK);
    LeftClick(b.w(), 0, 0); // the newcomer holds a board of its own

    EXPECT_TRUE(Connect(a, QStringLiteral("alice")).empty());
    ASSERT_NE(a.w().Socket(), nullptr);
    EXPECT_EQ(ConnectIcon(a.w()), pebble::IDI_ONLINE);
    EXPECT_EQ(a.w().Name(), "alice");
    EXPECT_EQ(LastLine(a.w()), QString::fromStdString(pebble::text::FromCp932(m_login + " entry as alice")));
    PumpFor(400);
    EXPECT_TRUE(a.w().Board().Model() == boardA) << "nobody answered, so the board is its own";
    EXPECT_FALSE(a.w().Synced());

    EXPECT_TRUE(Connect(b, QStringLiteral("bob")).empty());
    ASSERT_TRUE(PumpUntil([&] { return b.w().Synced(); })) << "the newcomer never adopted a board";
    EXPECT_TRUE(b.w().Board().Model() == boardA);
    EXPECT_EQ(b.w().Board().Model().LastX(), 4) << "the marker moves to the sender's last cell";
    EXPECT_EQ(b.w().Board().Model().LastY(), 4);
    EXPECT_EQ(LabelText(b.w(), IDC_WHITE_COUNT), QStringLiteral("1"));
    EXPECT_EQ(LabelText(b.w(), IDC_BLACK_COUNT), QStringLiteral("1"));
    // The first copy heard the newcomer's entry line; it answered but adopted nothing.
    EXPECT_TRUE(PumpUntil(
        [&] { return LastLine(a.w()) == QString::fromStdString(pebble::text::FromCp932(m_login + " entry as bob")); }));
    PumpFor(200);
    EXPECT_FALSE(a.w().Synced());
    EXPECT_TRUE(a.w().Board().Model() == boardA);
}

TEST_F(SessionTest, UnsyncedCopyAdoptsTheFirstReplyAndIgnoresTheRest)
{
    START_LAN(1);
    Copy &a = OnlineCopy(0, "alice");
    Settle();
    ASSERT_FALSE(a.w().Synced());

    const pebble::Board first = BoardWith({{1, 1, 1}, {2, 2, 2}});
    const pebble::Board second = BoardWith({{9, 9, 2}});
    m_stranger->SendTo(a.host, Framed(kStrangerId, pebble::MSG_BOARD_REPLY, Snapshot(first)));
    ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD_REPLY, Snapshot(second)));
    EXPECT_TRUE(a.w().Synced());
    EXPECT_TRUE(a.w().Board().Model() == first);
    EXPECT_EQ(LabelText(a.w(), IDC_WHITE_COUNT), QStringLiteral("1"));
    EXPECT_EQ(LabelText(a.w(), IDC_BLACK_COUNT), QStringLiteral("1"));
}

TEST_F(SessionTest, BoardBeforeAnyReplyIsAppliedWithoutSyncingSoALaterReplyStillCounts)
{
    START_LAN(1);
    Copy &a = OnlineCopy(0, "alice");
    Settle();

    const pebble::Board pushed = BoardWith({{0, 18, 1}, {18, 0, 1}, {7, 7, 2}});
    ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD, Snapshot(pushed)));
    EXPECT_TRUE(a.w().Board().Model() == pushed);
    EXPECT_EQ(a.w().Board().Model().LastX(), 7);
    EXPECT_EQ(LabelText(a.w(), IDC_WHITE_COUNT), QStringLiteral("2"));
    EXPECT_EQ(LabelText(a.w(), IDC_BLACK_COUNT), QStringLiteral("1"));
    EXPECT_FALSE(a.w().Synced());

    const pebble::Board reply = BoardWith({{5, 6, 2}});
    ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD_REPLY, Snapshot(reply)));
    EXPECT_TRUE(a.w().Board().Model() == reply);
    EXPECT_TRUE(a.w().Synced());

    // Synced: a board still replaces it, a reply no longer does.
    const pebble::Board late = BoardWith({{10, 10, 1}});
    ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD_REPLY, Snapshot(late)));
    EXPECT_TRUE(a.w().Board().Model() == reply);
    ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD, Snapshot(late)));
    EXPECT_TRUE(a.w().Board().Model() == late);
    EXPECT_TRUE(a.w().Synced());
}

TEST_F(SessionTest, NewcomerAdoptsOneOfTheRepliesAndSyncedCopiesIgnoreEachOthers)
{
    START_LAN(4);
    Copy &a = NewCopy(0, "a");
    Copy &b = NewCopy(1, "b");
    Copy &c = NewCopy(2, "c");
    Copy &d = NewCopy(3, "d");
    LeftClick(a.w(), 9, 9);
    Connect(a, QStringLiteral("alice"));
    Settle();
    Connect(b, QStringLiteral("bob"));
    ASSERT_TRUE(PumpUntil([&] { return b.w().Synced(); }));
    // The third copy's join is answered by both; the first copy, still unsynced, adopts the
    // reply of the second (its own comes back to it and is dropped).
    Connect(c, QStringLiteral("carol"));
    ASSERT_TRUE(PumpUntil([&] { return c.w().Synced() && a.w().Synced(); }));
    Settle();
    const pebble::Board common = a.w().Board().Model();
    EXPECT_TRUE(b.w().Board().Model() == common);
    EXPECT_TRUE(c.w().Board().Model() == common);

    // Now the first copy alone gets another board, so the replies to the next join differ.
    const pebble::Board other = BoardWith({{1, 2, 2}, {3, 4, 1}});
    ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD, Snapshot(other)));
    ASSERT_TRUE(a.w().Board().Model() == other);

    Connect(d, QStringLiteral("dave"));
    ASSERT_TRUE(PumpUntil([&] { return d.w().Synced(); }));
    Settle(500);
    // Three replies went out: the synced copies ignored all of them.
    EXPECT_TRUE(a.w().Board().Model() == other);
    EXPECT_TRUE(b.w().Board().Model() == common);
    EXPECT_TRUE(c.w().Board().Model() == common);
    EXPECT_TRUE(d.w().Board().Model() == other || d.w().Board().Model() == common)
        << "the newcomer holds a board that nobody sent";
}

// ---------------------------------------------------------------------------------------------
// Changes reaching the others

TEST_F(SessionTest, PlacementsClearsAndChatReachEveryOtherCopyInOrder)
{
    START_LAN(3);
    const std::vector<Copy *> copies = OnlineCopies({"alice", "bob", "carol"});
    Copy &a = *copies[0], &b = *copies[1], &c = *copies[2];
    Settle(500);
    const int baseB = LogLines(b.w()).size();
    const int baseC = LogLines(c.w()).size();
    const int baseA = LogLines(a.w()).size();

    // Each change is made once the one before it has reached every copy: the lines then
    // arrive everywhere in the order they were produced.
    const auto linesAfter = [](const CBoardDialog &w, int base) { return LogLines(w).mid(base); };
    QStringList expected;  // what the copies that did not clear see
    QStringList expectedA; // the clearing copy does not log its own "All clear!"
    const auto produced = [&](const QString &line, bool loggedByA) {
        expected << line;
        if (loggedByA)
            expectedA << line;
        const bool arrived = PumpUntil([&] {
            return linesAfter(a.w(), baseA) == expectedA && linesAfter(b.w(), baseB) == expected &&
                   linesAfter(c.w(), baseC) == expected;
        });
        EXPECT_TRUE(arrived) << line.toStdString();
        EXPECT_EQ(linesAfter(a.w(), baseA), expectedA);
        EXPECT_EQ(linesAfter(b.w(), baseB), expected);
        EXPECT_EQ(linesAfter(c.w(), baseC), expected);
        return arrived;
    };

    LeftClick(a.w(), 3, 15);
    ASSERT_TRUE(produced(QStringLiteral("alice>○ [3][15]"), true));
    for (Copy *copy : {&b, &c}) {
        EXPECT_EQ(copy->w().Board().GetCell(3, 15), pebble::CELL_WHITE);
        EXPECT_EQ(LabelText(copy->w(), IDC_WHITE_COUNT), QStringLiteral("1"));
    }
    b.w().OnColor();
    LeftClick(b.w(), 4, 4);
    ASSERT_TRUE(produced(QStringLiteral("bob>● [4][4]"), true));
    RightClick(c.w(), 3, 15);
    ASSERT_TRUE(produced(QStringLiteral("carol>× [3][15]"), true));
    for (Copy *copy : {&a, &b}) {
        EXPECT_EQ(copy->w().Board().GetCell(3, 15), pebble::CELL_EMPTY);
        EXPECT_EQ(copy->w().Board().GetCell(4, 4), pebble::CELL_BLACK);
        EXPECT_EQ(LabelText(copy->w(), IDC_WHITE_COUNT), QStringLiteral("0"));
        EXPECT_EQ(LabelText(copy->w(), IDC_BLACK_COUNT), QStringLiteral("1"));
    }
    SendChat(b.w(), QStringLiteral("hello"));
    ASSERT_TRUE(produced(QStringLiteral("bob>hello"), true));
    {
        ModalScript script;
        script.Box(QMessageBox::Yes);
        QTest::mouseClick(a.w().GetDlgItem(IDC_CLEAR), Qt::LeftButton);
        EXPECT_TRUE(script.Done());
        ASSERT_EQ(script.Boxes().size(), 1u);
        EXPECT_EQ(script.Boxes()[0].text, QStringLiteral("盤上の駒を全て消去しますか?"));
    }
    ASSERT_TRUE(produced(QStringLiteral("alice>All clear!"), false));
    SendChat(c.w(), QStringLiteral("<b>x</b>"));
    ASSERT_TRUE(produced(QStringLiteral("carol><b>x</b>"), true));

    // The clear emptied every board.
    const pebble::Board empty;
    for (Copy *copy : {&a, &b, &c}) {
        EXPECT_TRUE(copy->w().Board().Model() == empty) << "host " << copy->host;
        EXPECT_EQ(LabelText(copy->w(), IDC_WHITE_COUNT), QStringLiteral("0"));
        EXPECT_EQ(LabelText(copy->w(), IDC_BLACK_COUNT), QStringLiteral("0"));
    }
}

TEST_F(SessionTest, EveryCopyHoldsTheBoardOfTheLastChangeWithItsMarker)
{
    START_LAN(3);
    const std::vector<Copy *> copies = OnlineCopies({"alice", "bob", "carol"});
    Copy &a = *copies[0], &b = *copies[1], &c = *copies[2];
    Settle(500);

    LeftClick(b.w(), 12, 3);
    ASSERT_TRUE(PumpUntil([&] {
        return LastLine(a.w()) == QStringLiteral("bob>○ [12][3]") && LastLine(c.w()) == QStringLiteral("bob>○ [12][3]");
    }));
    EXPECT_TRUE(a.w().Board().Model() == b.w().Board().Model());
    EXPECT_TRUE(c.w().Board().Model() == b.w().Board().Model());
    for (Copy *copy : {&a, &c}) {
        EXPECT_EQ(copy->w().Board().GetCell(12, 3), pebble::CELL_WHITE);
        EXPECT_EQ(copy->w().Board().Model().LastX(), 12);
        EXPECT_EQ(copy->w().Board().Model().LastY(), 3);
        EXPECT_EQ(LabelText(copy->w(), IDC_WHITE_COUNT), QStringLiteral("1"));
    }
    // A click that changes nothing sends nothing.
    const int linesA = LogLines(a.w()).size();
    LeftClick(b.w(), 12, 3);
    PumpFor(300);
    EXPECT_EQ(LogLines(a.w()).size(), linesA);
}

// ---------------------------------------------------------------------------------------------
// Leaving and coming back

TEST_F(SessionTest, DisconnectTellsTheOthersButNotTheOwnLogAndReconnectAdoptsTheirBoard)
{
    START_LAN(2);
    Copy &a = NewCopy(0, "a");
    Copy &b = NewCopy(1, "b");
    Connect(b, QStringLiteral("bob"));
    LeftClick(b.w(), 2, 2);
    Connect(a, QStringLiteral("alice"));
    ASSERT_TRUE(PumpUntil([&] { return a.w().Synced(); }));
    Settle();

    // No: the session stays.
    auto boxes = Disconnect(a, QMessageBox::No);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("通信を切断しますか?"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_NE(a.w().Socket(), nullptr);
    EXPECT_EQ(ConnectIcon(a.w()), pebble::IDI_ONLINE);
    EXPECT_TRUE(m_stranger->Collect(300).empty()) << "a refused disconnect sends nothing";

    // Yes: ">Exit" goes to the others only.
    const QStringList before = LogLines(a.w());
    const std::uint32_t idA = a.w().Socket()->InstanceId();
    boxes = Disconnect(a, QMessageBox::Yes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(a.w().Socket(), nullptr);
    EXPECT_EQ(ConnectIcon(a.w()), pebble::IDI_OFFLINE);
    EXPECT_TRUE(PumpUntil([&] { return LastLine(b.w()) == QStringLiteral("alice>Exit"); }));
    EXPECT_EQ(LogLines(a.w()), before) << "the own log does not show the exit";
    const std::vector<Bytes> heard = m_stranger->Collect(300);
    ASSERT_EQ(heard.size(), 1u) << "the exit line and nothing else";
    EXPECT_EQ(Parse(heard[0]).sender, idA);
    EXPECT_EQ(Parse(heard[0]).type, pebble::MSG_CHAT);
    EXPECT_EQ(Parse(heard[0]).payload, ToBytes("alice>Exit"));

    // Offline, a change is only logged here.
    const pebble::Board boardB = b.w().Board().Model();
    LeftClick(a.w(), 17, 17);
    EXPECT_EQ(LastLine(a.w()), QStringLiteral("alice>○ [17][17]"));
    PumpFor(300);
    EXPECT_TRUE(b.w().Board().Model() == boardB);
    EXPECT_TRUE(m_stranger->Collect(200).empty());

    // Back again: the dialog starts over at port 1500 with the box checked and the current
    // name, and the copy adopts the others' board once more.
    ModalScript script;
    SessionFields shown;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        shown = ShownFields(d);
        d.NameEdit()->setText(QStringLiteral("alice2"));
        QTest::keyClick(d.PortEdit(), Qt::Key_Return);
    });
    m_lan->InHost(a.host, [&] { a.w().OnConnect(); });
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(shown.port, QStringLiteral("1500"));
    EXPECT_EQ(shown.name, QStringLiteral("alice"));
    EXPECT_TRUE(shown.noRoute);
    ASSERT_NE(a.w().Socket(), nullptr);
    EXPECT_EQ(ConnectIcon(a.w()), pebble::IDI_ONLINE);
    EXPECT_FALSE(a.w().Board().Model() == boardB) << "the offline stone is still there before the reply";
    ASSERT_TRUE(PumpUntil([&] { return a.w().Synced(); }));
    EXPECT_TRUE(a.w().Board().Model() == boardB);
    EXPECT_TRUE(PumpUntil([&] {
        return LastLine(b.w()) == QString::fromStdString(pebble::text::FromCp932(m_login + " entry as alice2"));
    }));
}

TEST_F(SessionTest, SecondCopyOnTheSameHostAndPortCannotOpenAndStaysOfflineWithItsNewName)
{
    START_LAN(1);
    Copy &a = NewCopy(0, "a");
    Copy &second = NewCopy(0, "taro");
    Connect(a, QStringLiteral("alice"));
    Settle();

    const auto boxes = Connect(second, QStringLiteral("次郎"), QStringLiteral("1500"), /*expectFailure=*/true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot initialize socket."));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(second.w().Socket(), nullptr);
    EXPECT_EQ(ConnectIcon(second.w()), pebble::IDI_OFFLINE);
    EXPECT_EQ(second.w().Name(), Cp932("次郎"));
    EXPECT_TRUE(LogLines(second.w()).isEmpty()) << "no entry line for a session that never opened";
    EXPECT_TRUE(m_stranger->Collect(300).empty()) << "the failed copy sent nothing";

    // Its lines carry the new name, and stay on this copy.
    const int linesA = LogLines(a.w()).size();
    SendChat(second.w(), QStringLiteral("hi"));
    EXPECT_EQ(LastLine(second.w()), QStringLiteral("次郎>hi"));
    EXPECT_TRUE(m_stranger->Collect(300).empty());
    EXPECT_EQ(LogLines(a.w()).size(), linesA);

    // The first copy's session is untouched.
    ASSERT_NE(a.w().Socket(), nullptr);
    SendChat(a.w(), QStringLiteral("still here"));
    Bytes heard;
    ASSERT_TRUE(m_stranger->Await(&heard));
    EXPECT_EQ(Parse(heard).payload, ToBytes("alice>still here"));
}

TEST_F(SessionTest, ClosingTheWindowWithASessionOpenSendsNothing)
{
    START_LAN(2);
    const std::vector<Copy *> copies = OnlineCopies({"alice", "bob"});
    Copy &a = *copies[0], &b = *copies[1];
    Settle(400);
    const QStringList linesB = LogLines(b.w());

    a.w().close();
    a.window.reset();
    EXPECT_TRUE(m_stranger->Collect(500).empty());
    EXPECT_EQ(LogLines(b.w()), linesB);

    // The port is free again on that host: a new copy there opens it.
    Copy &again = NewCopy(0, "a");
    EXPECT_TRUE(Connect(again, QStringLiteral("alice")).empty());
    EXPECT_NE(again.w().Socket(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Datagrams from elsewhere

TEST_F(SessionTest, ChatTextEndsAtItsFirstZeroByteAndIsShownAsPlainText)
{
    START_LAN(1);
    Copy &a = OnlineCopy(0, "alice");
    Settle();

    struct Case {
        Bytes payload;
        QString shown;
    };
    const std::vector<Case> cases = {
        {Bytes{'a', 'b', 0, 'c', 'd'}, QStringLiteral("ab")},
        {ToBytes("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {ToBytes("<i>&amp;</i>"), QStringLiteral("<i>&amp;</i>")},
        {ToBytes(Cp932("太郎>こんにちは")), QStringLiteral("太郎>こんにちは")},
        // Bytes that code page 932 does not decode show as the replacement character.
        {Bytes{'x', 0xFF, 'y'}, QStringLiteral("x\uFFFDy")},
        {Bytes{'z', 0x82}, QStringLiteral("z\uFFFD")},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Deliver(a, pebble::MSG_CHAT, c.payload));
        const QStringList lines = LogLines(a.w());
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[lines.size() - 2], c.shown);
    }
}

TEST_F(SessionTest, UnknownTypesChangeNothingAndAreNotAnswered)
{
    START_LAN(1);
    Copy &a = NewCopy(0, "a");
    LeftClick(a.w(), 8, 8);
    Connect(a, QStringLiteral("alice"));
    Settle();
    const pebble::Board board = a.w().Board().Model();
    const QStringList lines = LogLines(a.w());
    const bool synced = a.w().Synced();

    const pebble::Board full = BoardWith({{0, 0, 2}, {1, 1, 2}, {2, 2, 1}});
    const std::int32_t types[] = {0,  1,  12,  14, 15,  16,  17,      18,      19,       20,
                                  24, 25, 100, -1, -13, -22, INT_MIN, INT_MAX, 13 + 256, 22 + 65536};
    for (const std::int32_t type : types)
        m_stranger->SendTo(a.host, Framed(kStrangerId, type, Snapshot(full)));
    // A chat line behind them all: once it is shown, every one of them has been handled.
    ASSERT_TRUE(Flush(a));
    EXPECT_TRUE(a.w().Board().Model() == board);
    QStringList expected = lines;
    expected << LastLine(a.w());
    EXPECT_EQ(LogLines(a.w()), expected);
    EXPECT_EQ(a.w().Synced(), synced);
    // None was taken for a join: nothing came back.
    for (const Bytes &heard : m_stranger->Collect(300))
        ADD_FAILURE() << "the copy answered with type " << Parse(heard).type;
}

TEST_F(SessionTest, ShortAndLongBoardPayloadsReadMissingBytesAsZero)
{
    START_LAN(1);
    Copy &a = OnlineCopy(0, "alice");
    Settle();

    // What the copy must hold: the payload's first 369 bytes, the missing ones zero.
    const auto expectedFrom = [](const Bytes &payload) {
        std::uint8_t snapshot[pebble::kSnapshotSize] = {};
        // Not memcpy: an empty payload has no data pointer to copy from.
        std::copy_n(payload.begin(), std::min(payload.size(), pebble::kSnapshotSize), snapshot);
        pebble::Board board;
        board.LoadSnapshot(snapshot);
        return board;
    };
    Bytes cellsAndHalf(pebble::kCellCount, 1); // every cell white
    cellsAndHalf.push_back(5);                 // the last-placed column's low byte only
    Bytes longer = Snapshot(BoardWith({{6, 7, 2}}));
    longer.resize(600, 0x7F);
    struct Case {
        const char *what;
        std::int32_t type;
        Bytes payload;
        int white, black, lastX, lastY;
    };
    const std::vector<Case> cases = {
        {"no payload", pebble::MSG_BOARD, Bytes{}, 0, 0, 0, 0},
        {"five black cells", pebble::MSG_BOARD, Bytes(5, 2), 0, 5, 0, 0},
        {"cells and one byte of the column", pebble::MSG_BOARD, cellsAndHalf, 361, 0, 5, 0},
        {"longer than a snapshot", pebble::MSG_BOARD, longer, 0, 1, 6, 7},
        {"short reply", pebble::MSG_BOARD_REPLY, Bytes{0, 1, 2}, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Deliver(a, c.type, c.payload)) << c.what;
        EXPECT_TRUE(a.w().Board().Model() == expectedFrom(c.payload)) << c.what;
        EXPECT_EQ(LabelText(a.w(), IDC_WHITE_COUNT), QString::number(c.white)) << c.what;
        EXPECT_EQ(LabelText(a.w(), IDC_BLACK_COUNT), QString::number(c.black)) << c.what;
        EXPECT_EQ(a.w().Board().Model().LastX(), c.lastX) << c.what;
        EXPECT_EQ(a.w().Board().Model().LastY(), c.lastY) << c.what;
        a.w().grab(); // paints the board as received
    }
    EXPECT_TRUE(a.w().Synced()) << "the short reply was a reply";
}

TEST_F(SessionTest, BoardsWithUnusualCellValuesAndMarkersArePaintedWithoutHarm)
{
    START_LAN(1);
    Copy &a = OnlineCopy(0, "alice");
    Settle();

    Bytes odd(pebble::kSnapshotSize, 0);
    odd[0] = 3;
    odd[1] = 255;
    odd[2] = 1;
    odd[pebble::kCellCount - 1] = 2;
    const std::int32_t markers[][2] = {{-1, -1}, {19, 0}, {0, 19}, {INT_MIN, INT_MAX}, {18, 18}, {100, 100}};
    for (const auto &m : markers) {
        std::memcpy(odd.data() + pebble::kCellCount, &m[0], 4);
        std::memcpy(odd.data() + pebble::kCellCount + 4, &m[1], 4);
        ASSERT_TRUE(Deliver(a, pebble::MSG_BOARD, odd));
        EXPECT_EQ(a.w().Board().GetCell(0, 1), 255);
        EXPECT_EQ(LabelText(a.w(), IDC_WHITE_COUNT), QStringLiteral("1"));
        EXPECT_EQ(LabelText(a.w(), IDC_BLACK_COUNT), QStringLiteral("1"));
        const QImage shot = a.w().grab().toImage();
        EXPECT_FALSE(shot.isNull());
    }
    // The window still works: a local change goes out as usual.
    LeftClick(a.w(), 10, 10);
    EXPECT_EQ(LastLine(a.w()), QStringLiteral("alice>○ [10][10]"));
}

// ---------------------------------------------------------------------------------------------
// One board for everyone: clicks at the same instant and boards lost on the way, on a real LAN.
// The stranger follows the plain protocol: it takes every board it hears, in order.

namespace {

// The board a copy that takes every MSG_BOARD it hears ends with, from what the stranger heard.
bool TakeBoards(const std::vector<Bytes> &heard, pebble::Board *board)
{
    bool any = false;
    for (const Bytes &d : heard) {
        const Heard h = Parse(d);
        if (h.sender != kStrangerId && h.type == pebble::MSG_BOARD) {
            board->LoadSnapshot(h.payload.data(), h.payload.size());
            any = true;
        }
    }
    return any;
}

// Runs iptables inside a host's namespace; false when it cannot (no iptables, no netfilter).
bool HostIptables(const SimulatedLan &lan, int host, std::vector<std::string> args)
{
    args.insert(args.begin(), {"netns", "exec", lan.HostNamespace(host), "iptables"});
    return SimulatedLan::Ip(args) == 0;
}

} // namespace

TEST_F(SessionTest, ClicksOnTwoCopiesInTheSameInstantEndOnOneBoardWithBothEverywhere)
{
    START_LAN(2);
    const std::vector<Copy *> copies = OnlineCopies({"alice", "bob"});
    Copy &a = *copies[0], &b = *copies[1];
    Settle(500);

    struct Case {
        const char *what;
        int ax, ay, bx, by;
        int expectA, expectB; // at a's cell and at b's cell afterwards
    };
    // White for alice, black for bob.
    b.w().OnColor();
    const Case cases[] = {
        {"two cells", 3, 4, 10, 12, pebble::CELL_WHITE, pebble::CELL_BLACK},
        {"one cell: black wins", 7, 7, 7, 7, pebble::CELL_BLACK, pebble::CELL_BLACK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both clicks are handled before either copy reads its socket.
        LeftClick(a.w(), c.ax, c.ay);
        LeftClick(b.w(), c.bx, c.by);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return a.w().Board().GetCell(c.ax, c.ay) == c.expectA &&
                       a.w().Board().GetCell(c.bx, c.by) == c.expectB && a.w().Board().Model() == b.w().Board().Model();
            },
            1000));
        pebble::Board plain;
        const std::vector<Bytes> heard = m_stranger->Collect(static_cast<int>(pebble::kResendAtMs.back()) + 300);
        ASSERT_TRUE(TakeBoards(heard, &plain));
        EXPECT_TRUE(a.w().Board().Model() == b.w().Board().Model());
        EXPECT_TRUE(plain == a.w().Board().Model()) << "a copy that takes every board ends elsewhere";
        Settle();
    }
}

TEST_F(SessionTest, ABoardLostWhileAHostDropsEverythingFor200MsArrivesWithinTwoSeconds)
{
    START_LAN(2);
    const std::vector<Copy *> copies = OnlineCopies({"alice", "bob"});
    Copy &a = *copies[0], &b = *copies[1];
    Settle(500);
    const std::vector<std::string> drop = {"INPUT", "-p", "udp", "-j", "DROP"};
    std::vector<std::string> add = {"-I"};
    add.insert(add.end(), drop.begin(), drop.end());
    if (!HostIptables(*m_lan, b.host, add))
        GTEST_SKIP() << "iptables cannot filter in the host namespace";

    LeftClick(a.w(), 9, 9);
    PumpFor(200);
    std::vector<std::string> remove = {"-D"};
    remove.insert(remove.end(), drop.begin(), drop.end());
    ASSERT_TRUE(HostIptables(*m_lan, b.host, remove));
    EXPECT_EQ(b.w().Board().GetCell(9, 9), pebble::CELL_EMPTY) << "the board went through the drop";
    EXPECT_TRUE(PumpUntil([&] { return b.w().Board().Model() == a.w().Board().Model(); }, 2000));
    EXPECT_EQ(b.w().Board().GetCell(9, 9), pebble::CELL_WHITE);
}

TEST_F(SessionTest, ChangesAtHumanPaceOnLinksThatDropTenPercentEndOnOneBoard)
{
    START_LAN(3);
    const std::vector<Copy *> copies = OnlineCopies({"alice", "bob", "carol"});
    Settle(500);
    for (Copy *c : copies)
        if (!HostIptables(*m_lan, c->host,
                          {"-I", "INPUT", "-p", "udp", "-m", "statistic", "--mode", "random", "--probability", "0.1",
                           "-j", "DROP"}))
            GTEST_SKIP() << "iptables cannot drop at random in the host namespace";

    std::mt19937 random(22);
    std::uniform_int_distribution<int> copy(0, 2);
    std::uniform_int_distribution<int> cell(0, pebble::kBoardSize - 1);
    std::uniform_int_distribution<int> pause(150, 400);
    for (int i = 0; i < 12; ++i) {
        CBoardDialog &w = copies[static_cast<std::size_t>(copy(random))]->w();
        if (random() % 3 == 0)
            RightClick(w, cell(random), cell(random));
        else
            LeftClick(w, cell(random), cell(random));
        PumpFor(pause(random));
    }
    PumpFor(2000);
    for (Copy *c : copies)
        EXPECT_TRUE(c->w().Board().Model() == copies[0]->w().Board().Model()) << "host " << c->host;
}
