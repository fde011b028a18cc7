// Every datagram the main window sends, byte for byte, with a recording link in place of the
// socket: opening and leaving a session, editing, chat, clear, load and the answer to a join.
// The same commands on a real simulated LAN are in tests/net.

#include "app/LoginName.h"
#include "board/BoardCtrl.h"
#include "files/BoardFileCommands.h"
#include "net/Datagram.h"
#include "net/SessionDialog.h"
#include "res/Icons.h"
#include "support/ModalHelpers.h"
#include "support/RecordingLink.h"
#include "support/ShownWindowTest.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace pebble;
using pebble::test::LinkRecorder;
using pebble::test::ModalScript;
using pebble::test::SentDatagram;

namespace {

const std::string kWhite = "\x81\x9B";
const std::string kBlack = "\x81\x9C";
const std::string kErased = "\x81\x7E";

class SessionLink : public pebble::test::ShownWindowTest {
protected:
    SessionLink() : ShownWindowTest("taro") {}

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        // The recorder is built on the window that the base SetUp makes, so it has to come after
        // that call.
        recorder = std::make_unique<LinkRecorder>(*window);
    }
    void TearDown() override
    {
        // The recorder is released before the base class tears down the window it was built on.
        recorder.reset();
        ShownWindowTest::TearDown();
    }

    // Opens a session through the dialog with `name`, `port` and the no-routing box as given;
    // returns the boxes shown.
    std::vector<ModalScript::BoxRecord> Connect(const QString &name, const QString &port = "1500", bool noRoute = true,
                                                bool expectFailure = false)
    {
        ModalScript script;
        script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
            d.NameEdit()->setText(name);
            d.PortEdit()->setText(port);
            d.NoRouteBox()->setChecked(noRoute);
            // Return in the port field accepts the dialog, so OnConnect goes on with the values
            // set above.
            QTest::keyClick(d.PortEdit(), Qt::Key_Return);
        });
        // A failed open shows one error box, and the script answers it with Ok.
        if (expectFailure)
            script.Box(QMessageBox::Ok);
        window->OnConnect();
        EXPECT_TRUE(script.Done()) << "pending steps: " << script.PendingSteps();
        EXPECT_EQ(script.Unexpected(), 0);
        return script.Boxes();
    }

    std::vector<ModalScript::BoxRecord> Answer(const std::function<void()> &command, QMessageBox::StandardButton answer)
    {
        ModalScript script;
        script.Box(answer);
        command();
        EXPECT_TRUE(script.Done());
        return script.Boxes();
    }

    void Click(Qt::MouseButton button, int x, int y)
    {
        QTest::mouseClick(window.get(), button, {}, pebble::test::CellPoint(*window, x, y));
    }

    std::string Snapshot() const
    {
        // A snapshot is kSnapshotSize bytes. The first 361 are the cells of the 19 by 19 board.
        std::array<std::uint8_t, kSnapshotSize> bytes{};
        window->Board().SaveSnapshot(bytes.data());
        return std::string(bytes.begin(), bytes.end());
    }

    static SentDatagram Chat(const std::string &line) { return {MSG_CHAT, line}; }

    const std::vector<SentDatagram> &Sent() const { return recorder->Datagrams(); }

    std::unique_ptr<LinkRecorder> recorder;
};

} // namespace

TEST_F(SessionLink, OpeningSendsTheEntryLineThenAJoinWithTheLoginName)
{
    // The no-routing box is unchecked here, so the open below is expected as port 1777 with 0 as
    // its second value.
    Connect("jiro", "1777", false);
    const std::string login = GetLoginName();
    // The entry line names the login and the new name, and the join carries only the login name.
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{Chat(login + " entry as jiro"), {MSG_JOIN, login}}));
    ASSERT_EQ(recorder->Log().opens.size(), 1u);
    EXPECT_EQ(recorder->Log().opens[0], std::make_pair(1777, 0));
    EXPECT_EQ(recorder->Log().alive, 1);
    EXPECT_EQ(window->Link() != nullptr, true);
}

TEST_F(SessionLink, AFailedOpenSendsNothingDeletesTheLinkAndKeepsTheNewName)
{
    // With the open result set to 0, the open fails. The name from the dialog is still kept
    // afterwards.
    recorder->SetOpenResult(0);
    const auto boxes = Connect("jiro", "1500", true, true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot initialize socket."));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(recorder->Log().alive, 0);
    EXPECT_EQ(window->Link(), nullptr);
    EXPECT_EQ(window->Name(), "jiro");
}

TEST_F(SessionLink, EachChangedCellSendsTheWholeBoardThenItsLineAndAnUnchangedCellNothing)
{
    Connect("jiro");
    recorder->Clear();

    // Each placement is expected as two datagrams: the whole board after the change, then a chat
    // line with the kWhite, kBlack or kErased bytes and the cell as [x][y].
    Click(Qt::LeftButton, 3, 15);
    const std::string afterWhite = Snapshot();
    Click(Qt::LeftButton, 3, 15); // already white: nothing
    // OnColor switches the colour, so the next left click places black.
    window->OnColor();
    Click(Qt::LeftButton, 0, 18);
    const std::string afterBlack = Snapshot();
    // The right button erases a cell whatever the current colour is.
    Click(Qt::RightButton, 3, 15);
    const std::string afterErase = Snapshot();
    Click(Qt::RightButton, 10, 10); // already empty: nothing

    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{{MSG_BOARD, afterWhite},
                                                 Chat("jiro>" + kWhite + " [3][15]"),
                                                 {MSG_BOARD, afterBlack},
                                                 Chat("jiro>" + kBlack + " [0][18]"),
                                                 {MSG_BOARD, afterErase},
                                                 Chat("jiro>" + kErased + " [3][15]")}));
    ASSERT_EQ(afterErase.size(), kSnapshotSize);
    EXPECT_EQ(static_cast<unsigned char>(afterErase[361]), 3) << "the erased cell is the last-placed one";
}

TEST_F(SessionLink, ATypedLineGoesOutAsSentAndAnEmptyEntrySendsNothing)
{
    Connect("jiro");
    recorder->Clear();
    // Nothing is typed yet, so nothing may go out.
    window->OnSend(); // empty entry
    QTest::keyClicks(&window->MessageEdit(), QStringLiteral("  hello "));
    QTest::keyClick(&window->MessageEdit(), Qt::Key_Return);
    // The two characters leave as four bytes: the chat line is sent in the message field's byte
    // encoding, not as UTF-8.
    window->MessageEdit().setText(QStringLiteral("碁盤"));
    window->OnSend();
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{Chat("jiro>  hello "), Chat("jiro>\x8C\xE9\x94\xD5")}));
}

TEST_F(SessionLink, ClearSendsTheEmptyBoardThenAllClearAndACancelledClearNothing)
{
    Connect("jiro");
    Click(Qt::LeftButton, 4, 7);
    recorder->Clear();

    // Answering No to the confirmation box sends nothing.
    Answer([&] { window->OnClear(); }, QMessageBox::No);
    EXPECT_TRUE(Sent().empty());

    Answer([&] { window->OnClear(); }, QMessageBox::Yes);
    std::string empty(kSnapshotSize, '\0');
    // A cleared board is all zero cells, but the eight bytes after the cells are not zero. The
    // test pins them as shown.
    empty.replace(361, 8, std::string("\x64\0\0\0\x64\0\0\0", 8));
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{{MSG_BOARD, empty}, Chat("jiro>All clear!")}));
}

TEST_F(SessionLink, ACompleteLoadSendsTheBoardOnceAndAFailedLoadNothing)
{
    Connect("jiro");
    recorder->Clear();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.pbl"));
    const QString shortFile = dir.filePath(QStringLiteral("short.pbl"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int y = 0; y < 19; ++y)
            f.write(y == 7 ? "0000200000000000000\r\n" : "0000000000000000000\r\n");
        QFile s(shortFile);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        // Only two rows, and the second is four characters long: the load fails with a box and
        // sends nothing.
        s.write("0000000000000000000\r\n0001\r\n");
    }
    Answer([&] { LoadBoardFromPath(*window, shortFile); }, QMessageBox::Ok);
    EXPECT_TRUE(Sent().empty());

    LoadBoardFromPath(*window, good);
    // A complete load sends the loaded board once, as a plain board datagram and with no chat
    // line.
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{{MSG_BOARD, Snapshot()}}));
    EXPECT_EQ(window->Board().GetCell(4, 7), CELL_BLACK);
}

TEST_F(SessionLink, AJoinIsAnsweredWithTheOwnBoardAsAReplyInEitherState)
{
    Connect("jiro");
    Click(Qt::LeftButton, 9, 9);
    recorder->Clear();
    const std::string login = "hanako";
    // A join from a peer is answered with the own board as MSG_BOARD_REPLY, not as MSG_BOARD.
    window->OnPeerMessage(MSG_JOIN, reinterpret_cast<const std::uint8_t *>(login.data()), login.size());
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{{MSG_BOARD_REPLY, Snapshot()}}));

    // Synced by a reply, the copy still answers the next join.
    std::array<std::uint8_t, kSnapshotSize + 2> reply{};
    // Cells are stored column by column: index 5 * 19 + 6 = 101 is GetCell(5, 6), as the check at
    // the end of the test confirms.
    reply[5 * 19 + 6] = CELL_BLACK;
    window->OnPeerMessage(MSG_BOARD_REPLY, reply.data(), reply.size());
    ASSERT_TRUE(window->Synced());
    recorder->Clear();
    // Even a join with no payload at all is answered.
    window->OnPeerMessage(MSG_JOIN, nullptr, 0);
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{{MSG_BOARD_REPLY, Snapshot()}}));
    EXPECT_EQ(window->Board().GetCell(5, 6), CELL_BLACK);
}

TEST_F(SessionLink, LeavingSendsTheExitLineOnlyAfterYesAndDeletesTheLink)
{
    Connect("jiro");
    recorder->Clear();
    // With a session open, OnConnect asks before leaving. No keeps the link alive and sends
    // nothing.
    Answer([&] { window->OnConnect(); }, QMessageBox::No);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(recorder->Log().alive, 1);

    Answer([&] { window->OnConnect(); }, QMessageBox::Yes);
    // Yes sends one exit line, then deletes the link and sets the connect button's icon back to
    // offline.
    EXPECT_EQ(Sent(), (std::vector<SentDatagram>{Chat("jiro>Exit")}));
    EXPECT_EQ(recorder->Log().alive, 0);
    EXPECT_EQ(window->Link(), nullptr);
    EXPECT_EQ(window->GetDlgItem(IDC_CONNECT)->property("iconId").toInt(), pebble::IDI_OFFLINE);
}

TEST_F(SessionLink, ClosingTheWindowWithASessionOpenSendsNothing)
{
    Connect("jiro");
    recorder->Clear();
    // Closing the window deletes the link, but unlike leaving it sends no exit line.
    window->reject();
    window.reset();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(recorder->Log().alive, 0);
}

TEST_F(SessionLink, NothingIsSentOfflineAndNoLinkIsMade)
{
    // Offline, every command that would send something instead does its local work only, and no
    // link is ever created.
    Click(Qt::LeftButton, 1, 1);
    window->MessageEdit().setText(QStringLiteral("hi"));
    window->OnSend();
    Answer([&] { window->OnClear(); }, QMessageBox::Yes);
    window->OnPeerMessage(MSG_JOIN, nullptr, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(recorder->Log().links, 0);
}
