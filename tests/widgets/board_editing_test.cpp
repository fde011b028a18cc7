// Editing the board with the mouse and the two board buttons, as the user does it: real clicks
// on the main window, the counts, the announcement lines in the log, the pointer readout,
// the colour button, Clear with its confirmation, and the focus after every click.

#include "app/FramePacer.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "res/Icons.h"
#include "support/ModalHelpers.h"
#include "support/ShownWindowTest.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace pebble;
using pebble::test::AnswerModal;
using pebble::test::ModalSeen;
using pebble::test::PressButton;

namespace {

class BoardEditing : public pebble::test::ShownWindowTest {
protected:
    BoardEditing() : ShownWindowTest("taro") {}

    CBoardCtrl &Board() const { return window->Board(); }
    QWidget *Item(int id) const { return window->GetDlgItem(id); }
    QString Text(int id) const { return pebble::test::LabelText(*window, id); }
    QString WhiteCount() const { return Text(IDC_WHITE_COUNT); }
    QString BlackCount() const { return Text(IDC_BLACK_COUNT); }

    // The window point over the board control's client pixel (px, py).
    QPoint AtPixel(int px, int py) const { return pebble::test::BoardPoint(*window, px, py); }
    // The window point at the middle of cell (x, y).
    QPoint AtCell(int x, int y) const { return pebble::test::CellPoint(*window, x, y); }

    void LeftClick(QPoint at) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, at); }
    void RightClick(QPoint at) { QTest::mouseClick(window.get(), Qt::RightButton, {}, at); }
    // Holds the right button at `at`, clicks the left one there, then lets the right one go.
    void LeftClickWithTheRightHeld(QPoint at)
    {
        QTest::mousePress(window.get(), Qt::RightButton, {}, at);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(window.get(), Qt::RightButton, {}, at);
    }

    // Clicks Clear and answers the confirmation it asks by clicking `answer`.
    ModalSeen ClickClear(QMessageBox::StandardButton answer)
    {
        return AnswerModal([&] { QTest::mouseClick(Item(IDC_CLEAR), Qt::LeftButton); }, PressButton(answer));
    }

    // The log's lines of text (without the empty one after the last break).
    QStringList LogLines() const { return pebble::test::LogLines(*window); }
};

// ---------------------------------------------------------------------------------------------
// Placing, recolouring, erasing

TEST_F(BoardEditing, LeftClickOnAnEmptyCellPlacesTheSelectedWhiteStoneCountsAndLogsIt)
{
    LeftClick(AtCell(3, 15));
    EXPECT_EQ(Board().GetCell(3, 15), CELL_WHITE);
    EXPECT_EQ(Board().Model().LastX(), 3);
    EXPECT_EQ(Board().Model().LastY(), 15);
    EXPECT_EQ(WhiteCount(), QStringLiteral("1"));
    EXPECT_EQ(BlackCount(), QStringLiteral("0"));
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("taro>○ [3][15]")});
}

TEST_F(BoardEditing, EveryPixelOfACellPlacesOnThatCell)
{
    struct Case {
        int px, py, x, y;
    };
    for (const Case c : {Case{0, 0, 0, 0}, Case{19, 19, 0, 0}, Case{20, 0, 1, 0}, Case{379, 0, 18, 0},
                         Case{0, 379, 0, 18}, Case{379, 379, 18, 18}, Case{65, 301, 3, 15}}) {
        LeftClick(AtPixel(c.px, c.py));
        EXPECT_EQ(Board().GetCell(c.x, c.y), CELL_WHITE) << c.px << "," << c.py;
        EXPECT_EQ(Board().Model().LastX(), c.x);
        EXPECT_EQ(Board().Model().LastY(), c.y);
    }
    EXPECT_EQ(WhiteCount(), QStringLiteral("6")) << "(0,0) was clicked twice";
    EXPECT_EQ(LogLines().size(), 6);
}

TEST_F(BoardEditing, LeftClickWithBlackSelectedPlacesBlackAndLogsTheBlackSymbol)
{
    QTest::mouseClick(Item(IDC_COLOR), Qt::LeftButton);
    ASSERT_EQ(window->Color(), 1);
    LeftClick(AtCell(0, 18));
    EXPECT_EQ(Board().GetCell(0, 18), CELL_BLACK);
    EXPECT_EQ(WhiteCount(), QStringLiteral("0"));
    EXPECT_EQ(BlackCount(), QStringLiteral("1"));
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("taro>● [0][18]")});
}

TEST_F(BoardEditing, LeftClickOnAWhiteStoneWithBlackSelectedTurnsItBlack)
{
    LeftClick(AtCell(5, 5));
    LeftClick(AtCell(6, 5));
    ASSERT_EQ(WhiteCount(), QStringLiteral("2"));
    QTest::mouseClick(Item(IDC_COLOR), Qt::LeftButton);
    LeftClick(AtCell(5, 5));
    EXPECT_EQ(Board().GetCell(5, 5), CELL_BLACK);
    EXPECT_EQ(WhiteCount(), QStringLiteral("1"));
    EXPECT_EQ(BlackCount(), QStringLiteral("1"));
    EXPECT_EQ(LogLines().last(), QStringLiteral("taro>● [5][5]"));
    EXPECT_EQ(Board().Model().LastX(), 5);
}

TEST_F(BoardEditing, LeftClickOnACellThatAlreadyHoldsTheColourDoesNothing)
{
    LeftClick(AtCell(9, 9));
    LeftClick(AtCell(10, 10));
    ASSERT_EQ(LogLines().size(), 2);
    LeftClick(AtCell(9, 9));
    EXPECT_EQ(LogLines().size(), 2) << "a click that changes nothing logs nothing";
    EXPECT_EQ(WhiteCount(), QStringLiteral("2"));
    EXPECT_EQ(Board().Model().LastX(), 10) << "the last-placed cell stays";
}

TEST_F(BoardEditing, LeftClickWhileTheRightButtonIsHeldPlacesTheOtherColour)
{
    const QPoint white = AtCell(4, 4);
    // With white selected: hold the right button (over an empty cell: erases nothing), then
    // press the left one.
    LeftClickWithTheRightHeld(white);
    EXPECT_EQ(Board().GetCell(4, 4), CELL_BLACK);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("taro>● [4][4]")});

    // With black selected it places white.
    QTest::mouseClick(Item(IDC_COLOR), Qt::LeftButton);
    const QPoint other = AtCell(7, 8);
    LeftClickWithTheRightHeld(other);
    EXPECT_EQ(Board().GetCell(7, 8), CELL_WHITE);
    EXPECT_EQ(LogLines().last(), QStringLiteral("taro>○ [7][8]"));
}

TEST_F(BoardEditing, RightClickOnAStoneErasesItAndLeavesNoMarkedStone)
{
    LeftClick(AtCell(3, 15));
    LeftClick(AtCell(4, 15));
    RightClick(AtCell(4, 15));
    EXPECT_EQ(Board().GetCell(4, 15), CELL_EMPTY);
    EXPECT_EQ(Board().GetCell(3, 15), CELL_WHITE);
    EXPECT_EQ(WhiteCount(), QStringLiteral("1"));
    EXPECT_EQ(LogLines().last(), QStringLiteral("taro>× [4][15]"));
    // The erased cell is the last-placed one; it holds no stone, so no stone is marked.
    EXPECT_EQ(Board().Model().LastX(), 4);
    EXPECT_EQ(Board().GetCell(Board().Model().LastX(), Board().Model().LastY()), CELL_EMPTY);
}

TEST_F(BoardEditing, RightClickOnAnEmptyCellDoesNothingAndOpensNoMenu)
{
    RightClick(AtCell(2, 2));
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the window menu opened over the board";
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(Board().Model(), pebble::Board());
}

TEST_F(BoardEditing, ClickOnTheFrameLeftOrAboveThePictureChangesCellZero)
{
    const int frame = Board().ClientOrigin().x();
    ASSERT_GT(frame, 0);
    LeftClick(AtPixel(-1, 15 * 20 + 5)); // left frame, row 15
    EXPECT_EQ(Board().GetCell(0, 15), CELL_WHITE);
    EXPECT_EQ(LogLines().last(), QStringLiteral("taro>○ [0][15]"));
    LeftClick(AtPixel(7 * 20 + 5, -frame)); // top frame, column 7
    EXPECT_EQ(Board().GetCell(7, 0), CELL_WHITE);
    LeftClick(AtPixel(-frame, -frame)); // top left corner of the frame
    EXPECT_EQ(Board().GetCell(0, 0), CELL_WHITE);
}

TEST_F(BoardEditing, ClickOnTheFrameRightOrBelowThePictureChangesNothing)
{
    const int frame = Board().ClientOrigin().x();
    for (const QPoint &at :
         {AtPixel(380, 100), AtPixel(379 + frame, 100), AtPixel(100, 380), AtPixel(100, 379 + frame)}) {
        LeftClick(at);
        RightClick(at);
    }
    EXPECT_EQ(Board().Model(), pebble::Board());
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(BoardEditing, CountsFollowEveryChange)
{
    for (int x = 0; x < 5; ++x)
        LeftClick(AtCell(x, 0));
    QTest::mouseClick(Item(IDC_COLOR), Qt::LeftButton);
    for (int x = 0; x < 3; ++x)
        LeftClick(AtCell(x, 1));
    EXPECT_EQ(WhiteCount(), QStringLiteral("5"));
    EXPECT_EQ(BlackCount(), QStringLiteral("3"));
    RightClick(AtCell(0, 0));
    RightClick(AtCell(0, 1));
    EXPECT_EQ(WhiteCount(), QStringLiteral("4"));
    EXPECT_EQ(BlackCount(), QStringLiteral("2"));
    int white = 0;
    int black = 0;
    Board().CountStones(white, black);
    EXPECT_EQ(white, 4);
    EXPECT_EQ(black, 2);
}

// Boards from a peer while the window holds a frame back: their counts wait for that frame,
// and are current once it is painted or as soon as anything else arrives. The window's frames
// run on a clock that only the test moves, so a frame lasts exactly as long as the test says,
// however fast the machine is.
TEST_F(BoardEditing, CountsOfBoardsReceivedWhileAFrameIsHeldBackFollowThatFrameOrTheNextMessage)
{
    const auto now = std::make_shared<qint64>(0);
    CFramePacer &pacer = window->Pacer();
    pacer.SetClock([now] { return *now; });
    // Moves the clock on by `ms`, then lets an event through, which lets a frame go if it is due.
    auto pass = [&](qint64 ms) {
        *now += ms;
        QCoreApplication::postEvent(window.get(), new QEvent(QEvent::User));
        QApplication::processEvents();
    };
    std::vector<std::uint8_t> board(kSnapshotSize, 0);
    auto receive = [&](int whites) {
        std::fill(board.begin(), board.begin() + kCellCount, std::uint8_t(CELL_EMPTY));
        std::fill(board.begin(), board.begin() + whites, std::uint8_t(CELL_WHITE));
        window->OnPeerMessage(MSG_BOARD, board.data(), board.size());
    };
    const std::string line = "bob>hi";
    struct Case {
        const char *then;
        int first, last; // white stones of the two boards received
    };
    for (const Case &c : {Case{"a chat line", 5, 7}, Case{"the frame", 9, 11}, Case{"a click", 13, 15}}) {
        SCOPED_TRACE(c.then);
        pass(3 * kFrameMs);            // a frame held back is let go,
        QApplication::processEvents(); // painted,
        ASSERT_FALSE(pacer.Held());
        *now += 3 * kFrameMs; // and over
        const QString before = WhiteCount();
        // A repaint now starts a frame; one asked for within it is held back.
        window->update();
        QApplication::processEvents();
        ASSERT_FALSE(pacer.Held());
        window->update();
        QApplication::processEvents();
        ASSERT_TRUE(pacer.Held());
        receive(c.first);
        receive(c.last);
        EXPECT_EQ(WhiteCount(), before) << "the labels changed within a held-back frame";
        EXPECT_TRUE(window->CountsDue());
        if (c.then == std::string("a chat line")) {
            window->OnPeerMessage(MSG_CHAT, reinterpret_cast<const std::uint8_t *>(line.data()), line.size());
            EXPECT_EQ(WhiteCount(), QString::number(c.last));
        } else if (c.then == std::string("the frame")) {
            pass(kFrameMs - 1);
            EXPECT_TRUE(pacer.Held());
            EXPECT_EQ(WhiteCount(), before) << "a millisecond before the frame is due";
            pass(1);
            EXPECT_FALSE(pacer.Held());
            EXPECT_EQ(WhiteCount(), QString::number(c.last));
        } else {
            LeftClick(AtCell(18, 18)); // one more white stone
            EXPECT_EQ(WhiteCount(), QString::number(c.last + 1));
        }
        EXPECT_FALSE(window->CountsDue());
        EXPECT_EQ(BlackCount(), QStringLiteral("0"));
    }
}

// Boards from a peer between two frames, before any frame is held back: the labels change at
// most once between two frames, for the first board at once and for the last one by the next
// frame.
TEST_F(BoardEditing, CountsOfTheFirstBoardAfterAFrameShowAtOnceAndTheLastOnesByTheNextFrame)
{
    ASSERT_TRUE(window->isVisible());
    std::vector<std::uint8_t> board(kSnapshotSize, 0);
    auto receive = [&](int whites) {
        std::fill(board.begin(), board.begin() + kCellCount, std::uint8_t(CELL_EMPTY));
        std::fill(board.begin(), board.begin() + whites, std::uint8_t(CELL_WHITE));
        window->OnPeerMessage(MSG_BOARD, board.data(), board.size());
    };
    QTest::qWait(3 * kFrameMs);
    receive(4);
    EXPECT_EQ(WhiteCount(), QStringLiteral("4")) << "the first board after a frame";
    receive(6);
    receive(8);
    EXPECT_EQ(WhiteCount(), QStringLiteral("4")) << "the labels changed twice between two frames";
    QTest::qWait(3 * kFrameMs);
    EXPECT_EQ(WhiteCount(), QStringLiteral("8")) << "the next frame";
    receive(3);
    EXPECT_EQ(WhiteCount(), QStringLiteral("3")) << "the first board after that frame";
}

TEST_F(BoardEditing, AnEmptyDisplayNameStillGivesTheLine)
{
    window->SetName("");
    LeftClick(AtCell(1, 2));
    EXPECT_EQ(LogLines().last(), QStringLiteral(">○ [1][2]"));
}

TEST_F(BoardEditing, AJapaneseDisplayNameAppearsDecodedInTheLine)
{
    window->SetName("\x82\xBD\x82\xEB\x82\xA4"); // たろう
    LeftClick(AtCell(18, 0));
    EXPECT_EQ(LogLines().last(), QStringLiteral("たろう>○ [18][0]"));
}

// ---------------------------------------------------------------------------------------------
// Pointer readout

TEST_F(BoardEditing, PointerReadoutShowsTheCellUnderThePointer)
{
    EXPECT_TRUE(window->PositionText().isEmpty()) << "empty until the pointer first moves over the board";
    QTest::mouseMove(window.get(), AtCell(3, 15));
    EXPECT_EQ(window->PositionText(), QStringLiteral("X:[03] y:[15]"));
    EXPECT_EQ(static_cast<QLabel *>(Item(IDC_POSITION))->text(), QStringLiteral("X:[03] y:[15]"));

    struct Case {
        QPoint at;
        const char *text;
    };
    const int frame = Board().ClientOrigin().x();
    for (const Case &c : {Case{AtPixel(0, 0), "X:[00] y:[00]"}, Case{AtPixel(379, 379), "X:[18] y:[18]"},
                          Case{AtPixel(-1, 219), "X:[00] y:[10]"},
                          // the readout has no range check: the frame right of pixel 379 reads 19
                          Case{AtPixel(379 + frame, 0), "X:[19] y:[00]"}}) {
        QTest::mouseMove(window.get(), c.at);
        EXPECT_EQ(window->PositionText(), QString::fromLatin1(c.text));
    }
}

TEST_F(BoardEditing, PointerReadoutKeepsItsLastTextWhenThePointerLeavesTheBoard)
{
    QTest::mouseMove(window.get(), AtCell(12, 7));
    ASSERT_EQ(window->PositionText(), QStringLiteral("X:[12] y:[07]"));
    QTest::mouseMove(window.get(), Item(IDC_LOG)->geometry().center());
    QTest::mouseMove(window.get(), QPoint(2, 2));
    QTest::qWait(20);
    EXPECT_EQ(window->PositionText(), QStringLiteral("X:[12] y:[07]"));
}

// ---------------------------------------------------------------------------------------------
// Colour button

TEST_F(BoardEditing, ColourButtonTogglesTheColourAndItsIcon)
{
    QPushButton *colour = static_cast<QPushButton *>(Item(IDC_COLOR));
    ASSERT_EQ(colour->property("iconId").toInt(), pebble::IDI_WHITE);
    const QImage whiteIcon = colour->icon().pixmap(32, 32).toImage();
    QTest::mouseClick(colour, Qt::LeftButton);
    EXPECT_EQ(window->Color(), 1);
    EXPECT_EQ(colour->property("iconId").toInt(), pebble::IDI_BLACK);
    EXPECT_NE(colour->icon().pixmap(32, 32).toImage(), whiteIcon) << "the button shows another picture";
    QTest::mouseClick(colour, Qt::LeftButton);
    EXPECT_EQ(window->Color(), 0);
    EXPECT_EQ(colour->property("iconId").toInt(), pebble::IDI_WHITE);
    EXPECT_EQ(colour->icon().pixmap(32, 32).toImage(), whiteIcon);
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(Board().Model(), pebble::Board());
}

// ---------------------------------------------------------------------------------------------
// Clear

TEST_F(BoardEditing, ClearAnsweredYesEmptiesTheBoardAndLogsNothing)
{
    LeftClick(AtCell(1, 1));
    QTest::mouseClick(Item(IDC_COLOR), Qt::LeftButton);
    LeftClick(AtCell(2, 2));
    ASSERT_EQ(LogLines().size(), 2);
    const ModalSeen box = ClickClear(QMessageBox::Yes);
    ASSERT_TRUE(box.came);
    EXPECT_EQ(box.className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(box.text, QStringLiteral("盤上の駒を全て消去しますか?"));
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.icon, QMessageBox::Warning) << "the exclamation icon";
    EXPECT_EQ(box.title, QStringLiteral("board_editing_test")) << "captioned with the executable's name";

    EXPECT_EQ(Board().Model(), pebble::Board()) << "all cells empty, no last-placed cell";
    EXPECT_EQ(WhiteCount(), QStringLiteral("0"));
    EXPECT_EQ(BlackCount(), QStringLiteral("0"));
    EXPECT_EQ(LogLines().size(), 2) << "Clear adds no line to the own log";
}

TEST_F(BoardEditing, ClearAnsweredNoChangesNothing)
{
    LeftClick(AtCell(1, 1));
    LeftClick(AtCell(2, 1));
    const pebble::Board before = Board().Model();
    const ModalSeen box = ClickClear(QMessageBox::No);
    ASSERT_TRUE(box.came);
    EXPECT_EQ(box.text, QStringLiteral("盤上の駒を全て消去しますか?"));
    EXPECT_EQ(Board().Model(), before);
    EXPECT_EQ(WhiteCount(), QStringLiteral("2"));
    EXPECT_EQ(LogLines().size(), 2);
}

TEST_F(BoardEditing, ClearOfAnEmptyBoardStillAsks)
{
    const ModalSeen box = ClickClear(QMessageBox::Yes);
    EXPECT_TRUE(box.came);
    EXPECT_EQ(Board().Model(), pebble::Board());
}

TEST_F(BoardEditing, ClearKeepsTheSelectedColour)
{
    QTest::mouseClick(Item(IDC_COLOR), Qt::LeftButton);
    ClickClear(QMessageBox::Yes);
    LeftClick(AtCell(0, 0));
    EXPECT_EQ(Board().GetCell(0, 0), CELL_BLACK);
}

// ---------------------------------------------------------------------------------------------
// Logo and focus

TEST_F(BoardEditing, ClickOnTheLogoOpensTheUsageDialogThenFocusesTheMessageEntry)
{
    Item(IDC_LOG)->setFocus();
    const ModalSeen dialog = AnswerModal([&] { LeftClick(Item(IDC_LOGO)->geometry().center()); },
                                         [](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
    ASSERT_TRUE(dialog.came);
    EXPECT_EQ(dialog.className, QStringLiteral("CUsageDialog"));
    EXPECT_EQ(dialog.title, QStringLiteral("Version Info..."));
    // The window may not be active again yet; the entry is the one it gives the focus to.
    EXPECT_EQ(window->focusWidget(), Item(IDC_MESSAGE));
    EXPECT_EQ(Board().Model(), pebble::Board());
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(BoardEditing, EveryClickOnTheWindowMovesTheFocusToTheMessageEntry)
{
    struct Case {
        const char *what;
        QPoint at;
        Qt::MouseButton button;
    };
    const QWidget *countLabel = Item(IDC_WHITE_COUNT);
    for (const Case &c : {Case{"board, left", AtCell(3, 3), Qt::LeftButton},
                          Case{"board, left, no change", AtCell(3, 3), Qt::LeftButton},
                          Case{"board, right", AtCell(3, 3), Qt::RightButton},
                          Case{"board, right on empty", AtCell(3, 3), Qt::RightButton},
                          Case{"bare surface", QPoint(2, 2), Qt::LeftButton},
                          Case{"count", countLabel->geometry().center(), Qt::LeftButton}}) {
        Item(IDC_LOG)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), Item(IDC_LOG));
        QTest::mouseClick(window.get(), c.button, {}, c.at);
        EXPECT_EQ(QApplication::focusWidget(), Item(IDC_MESSAGE)) << c.what;
        EXPECT_EQ(window->focusWidget(), Item(IDC_MESSAGE)) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// The draft in the message entry

TEST_F(BoardEditing, ATypedDraftSurvivesPlacingErasingAndClearing)
{
    QTest::keyClicks(&window->MessageEdit(), QStringLiteral("draft"));
    LeftClick(AtCell(3, 3));
    ASSERT_EQ(Board().GetCell(3, 3), CELL_WHITE);
    EXPECT_EQ(window->MessageEdit().text(), QStringLiteral("draft"));
    RightClick(AtCell(3, 3));
    EXPECT_EQ(window->MessageEdit().text(), QStringLiteral("draft"));
    ClickClear(QMessageBox::Yes);
    EXPECT_EQ(window->MessageEdit().text(), QStringLiteral("draft"));
    // and the typing goes on where it stopped
    QTest::keyClicks(&window->MessageEdit(), QStringLiteral("!"));
    EXPECT_EQ(window->MessageEdit().text(), QStringLiteral("draft!"));
    EXPECT_EQ(WhiteCount(), QStringLiteral("0"));
}

// ---------------------------------------------------------------------------------------------
// The board control on its own

TEST(BoardControl, RefusesEveryChangeUntilTheWindowBindsIt)
{
    CBoardCtrl board;
    EXPECT_EQ(board.SetCell(0, 0, CELL_WHITE), 0);
    EXPECT_EQ(board.SetCellAtPoint(10, 10, CELL_WHITE), 0);
    EXPECT_EQ(board.GetCell(0, 0), CELL_EMPTY);
    board.Attach();
    EXPECT_EQ(board.SetCell(0, 0, CELL_WHITE), 1);
}

TEST(BoardControl, SetCellAtPointTruncatesTowardZero)
{
    struct Case {
        int px, py, x, y, changed;
    };
    for (const Case c : {Case{379, 0, 18, 0, 1}, Case{380, 0, 19, 0, 0}, Case{-1, -19, 0, 0, 1}, Case{-20, 0, -1, 0, 0},
                         Case{0, 399, 0, 19, 0}, Case{60, 300, 3, 15, 1}}) {
        CBoardCtrl board;
        board.Attach();
        EXPECT_EQ(board.SetCellAtPoint(c.px, c.py, CELL_BLACK), c.changed) << c.px << "," << c.py;
        if (c.changed) {
            EXPECT_EQ(board.GetCell(c.x, c.y), CELL_BLACK);
        } else {
            EXPECT_EQ(board.Model(), Board());
        }
    }
}

} // namespace
