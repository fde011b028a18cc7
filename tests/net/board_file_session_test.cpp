// Board files with a session open: what the other copies receive from a load and a save. Every
// socket here is made inside a host namespace of a simulated LAN.

#include "board/BoardCtrl.h"
#include "files/BoardFile.h"
#include "files/BoardFileCommands.h"
#include "net/BoardSync.h"
#include "net/PeerSocket.h"
#include "net/SessionDialog.h"
#include "support/EventLoop.h"
#include "support/ModalHelpers.h"
#include "support/SimulatedLan.h"
#include "ui/BoardDialog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pebble;
using pebble::test::ModalScript;
using pebble::test::PumpFor;
using pebble::test::PumpUntil;
using pebble::test::SimulatedLan;

namespace {

constexpr int kPort = 1500;

// Another copy on the LAN that only listens.
struct Listener final : CPeerOwner {
    struct Message {
        std::int32_t type;
        std::vector<std::uint8_t> payload;
    };
    // Keeps its own copy of each payload along with the type, so the tests can inspect messages
    // after the call returns.
    void OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size) override
    {
        messages.push_back({type, std::vector<std::uint8_t>(payload, payload + size)});
    }
    // Each matching message adds one, because the comparison result converts to 0 or 1.
    int Count(std::int32_t type) const
    {
        int n = 0;
        for (const Message &m : messages)
            n += m.type == type;
        return n;
    }
    std::vector<Message> messages;
};

// A failed assertion ends only this helper; the failure is still recorded on the running test.
void WriteBytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

// Each line is 19 '0' characters plus CRLF, so 21 bytes. Nineteen lines make a whole empty board
// of 399 bytes, and eighteen make a file one line short.
std::string ZeroLines(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(19, '0') + "\r\n";
    return out;
}

class BoardFileSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::string why;
        SimulatedLan::Options options;
        options.hosts = 2;
        m_lan = SimulatedLan::Create(options, &why);
        if (!m_lan)
            GTEST_SKIP() << "no simulated LAN: " << why;
        m_window = std::make_unique<CBoardDialog>();
        m_window->show();
        // The window opens its session in host 0 through its own dialog, with the defaults.
        ModalScript script;
        // The script is armed before OnConnect, which is what shows the session dialog; it is
        // answered with accept.
        script.Dialog<CSessionDialog>([](CSessionDialog &d) { d.accept(); });
        m_lan->InHost(0, [&] { m_window->OnConnect(); });
        ASSERT_TRUE(script.WaitDone(5000));
        ASSERT_EQ(script.Unexpected(), 0) << script.UnexpectedDescriptions().join(QLatin1Char(';')).toStdString();
        ASSERT_NE(m_window->Socket(), nullptr);
        // The listening peer is opened in host 1, apart from the window's host 0, so it hears the
        // window the way another machine would.
        m_peer = std::make_unique<CPeerSocket>(&m_listener, pebble::kMaxUdpPayload, 0x7E57u);
        ASSERT_EQ(m_lan->InHost(1, [&] { return m_peer->Open(kPort, 1); }), 1);
        // Let anything the window sent on opening go by before counting.
        PumpFor(300);
        m_listener.messages.clear();
    }
    // The sockets made inside the LAN's hosts are closed before the LAN itself is destroyed.
    void TearDown() override
    {
        m_peer.reset();
        m_window.reset();
        m_lan.reset();
    }

    // The window's board as kSnapshotSize bytes, compared with the start of each board payload.
    std::vector<std::uint8_t> Snapshot() const
    {
        std::vector<std::uint8_t> out(kSnapshotSize);
        m_window->Board().SaveSnapshot(out.data());
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatedLan> m_lan;
    std::unique_ptr<CBoardDialog> m_window;
    Listener m_listener;
    std::unique_ptr<CPeerSocket> m_peer;
};

} // namespace

TEST_F(BoardFileSessionTest, ACompleteLoadSendsTheNewBoardAndItsResendsButNoChatLine)
{
    // The white stone at (0,0) makes the load actually change the board. The file then sets (4,7)
    // to '2', which must read back as CELL_BLACK.
    m_window->Board().SetCell(0, 0, CELL_WHITE);
    std::string bytes = ZeroLines(19);
    bytes[BoardFileOffset(4, 7)] = '2';
    const QString file = m_dir.filePath(QStringLiteral("one.pbl"));
    WriteBytes(file, bytes);

    LoadBoardFromPath(*m_window, file);
    ASSERT_TRUE(PumpUntil([&] { return m_listener.Count(MSG_BOARD) >= 1; }, 3000)) << "the peer got no board";
    // Waits past the last resend time plus 300 ms, so a late extra message would be counted too.
    PumpFor(static_cast<int>(kResendAtMs.back()) + 300); // the resends, and anything more, arrive now
    ASSERT_EQ(m_listener.messages.size(), 1u + kResendAtMs.size()) << "only the board and its resends, no chat line";
    for (const auto &message : m_listener.messages) {
        EXPECT_EQ(message.type, MSG_BOARD);
        // A payload may be longer than the snapshot, so only its first kSnapshotSize bytes are
        // compared.
        ASSERT_GE(message.payload.size(), kSnapshotSize);
        EXPECT_EQ(std::vector<std::uint8_t>(message.payload.begin(), message.payload.begin() + kSnapshotSize),
                  Snapshot());
    }
    EXPECT_EQ(m_window->Board().GetCell(4, 7), CELL_BLACK);
}

TEST_F(BoardFileSessionTest, ALoadThatChangesNothingStillSendsTheBoard)
{
    const QString file = m_dir.filePath(QStringLiteral("empty_board.pbl"));
    // The board is already empty and so is the file, yet exactly one MSG_BOARD is still expected.
    WriteBytes(file, ZeroLines(19));
    LoadBoardFromPath(*m_window, file);
    EXPECT_TRUE(PumpUntil([&] { return m_listener.Count(MSG_BOARD) == 1; }, 3000));
}

TEST_F(BoardFileSessionTest, ABadFileSendsNothing)
{
    const QString file = m_dir.filePath(QStringLiteral("short.pbl"));
    WriteBytes(file, ZeroLines(18));
    ModalScript script;
    // The load of the short file raises one box, which is answered with Ok.
    script.Box(QMessageBox::Ok); // "I/O Error"
    LoadBoardFromPath(*m_window, file);
    ASSERT_TRUE(script.WaitDone(5000));
    // A full second allows any late message to reach the listener before it is checked.
    PumpFor(1000);
    EXPECT_TRUE(m_listener.messages.empty()) << m_listener.messages.size() << " messages reached the peer";
}

TEST_F(BoardFileSessionTest, SavingSendsNothing)
{
    m_window->Board().SetCell(2, 2, CELL_WHITE);
    // The stone makes the saved board non-empty. Both the silence toward the peer and the file's
    // existence are checked afterwards.
    SaveBoardToPath(*m_window, m_dir.filePath(QStringLiteral("saved.pbl")));
    PumpFor(1000);
    EXPECT_TRUE(m_listener.messages.empty());
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("saved.pbl"))));
}
