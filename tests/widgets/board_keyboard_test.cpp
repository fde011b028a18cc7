// The board without a mouse: the keyboard cursor and its keys, placements that send and log
// exactly what the matching clicks do, the cursor drawn only while the board has the focus,
// and what assistive technology is told about the board's cells and a peer's chat lines.

#include "board/BoardAccessible.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/SessionDialog.h"
#include "support/ModalHelpers.h"
#include "support/RecordingLink.h"
#include "support/ShownWindowTest.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pebble;
using pebble::test::LinkRecorder;
using pebble::test::ModalScript;
using pebble::test::SentDatagram;

namespace {

// One key press for Press and the steps below: a key and its modifiers, with no modifier unless
// one is given.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

class BoardKeyboard : public pebble::test::ShownWindowTest {
protected:
    BoardKeyboard() : ShownWindowTest("taro") {}

    CBoardCtrl &Board() const { return window->Board(); }

    // Tab from the message entry to the board, as a user gets there.
    void TabToTheBoard()
    {
        window->MessageEdit().setFocus(Qt::OtherFocusReason);
        // Up to six tabs, stopping as soon as the board has the focus. The assertion after the
        // loop fails if the tab chain never reaches the board.
        for (int i = 0; i < 6 && QApplication::focusWidget() != &Board(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &Board());
    }

    // The key goes to whichever widget has the focus, as a user's key would, so a press after the
    // focus has moved lands on that widget and not on the board.
    void Press(const Key &k) { QTest::keyClick(QApplication::focusWidget(), k.key, k.mods); }
};

// ---------------------------------------------------------------------------------------------
// The cursor

TEST_F(BoardKeyboard, SixTabsFromTheMessageEntryReachTheBoardAfterTheConnectButton)
{
    window->MessageEdit().setFocus(Qt::OtherFocusReason);
    // The tab chain from the message entry: five tabs reach the connect button, and the sixth
    // reaches the board.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->GetDlgItem(IDC_CONNECT));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &Board());
}

TEST_F(BoardKeyboard, KeysMoveTheCursorWithinTheBoardWithoutWrappingAndTheReadoutFollows)
{
    struct Case {
        const char *what;
        std::vector<Key> keys;
        int x, y; // from (9, 9)
    };
    // Every case starts from (9, 9). For example, Home then Left goes to (0, 9) and then stays
    // there, and Alt+Left leaves the cursor at (9, 9).
    const Case cases[] = {
        {"left", {{Qt::Key_Left}}, 8, 9},
        {"right", {{Qt::Key_Right}}, 10, 9},
        {"up", {{Qt::Key_Up}}, 9, 8},
        {"down", {{Qt::Key_Down}}, 9, 10},
        {"home: the row's left end", {{Qt::Key_Home}}, 0, 9},
        {"end: the row's right end", {{Qt::Key_End}}, 18, 9},
        {"ctrl+home: the top left corner", {{Qt::Key_Home, Qt::ControlModifier}}, 0, 0},
        {"ctrl+end: the bottom right corner", {{Qt::Key_End, Qt::ControlModifier}}, 18, 18},
        {"left at the left edge stays", {{Qt::Key_Home}, {Qt::Key_Left}}, 0, 9},
        {"right at the right edge stays", {{Qt::Key_End}, {Qt::Key_Right}}, 18, 9},
        {"up at the top stays", {{Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_Up}}, 0, 0},
        {"down at the bottom stays", {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Down}}, 18, 18},
        {"keypad arrows", {{Qt::Key_Left, Qt::KeypadModifier}, {Qt::Key_Up, Qt::KeypadModifier}}, 8, 8},
        {"an alt+arrow is not the board's", {{Qt::Key_Left, Qt::AltModifier}}, 9, 9},
    };
    TabToTheBoard();
    for (const Case &c : cases) {
        // The cursor is set back to the centre, so no case starts where the one before it ended.
        Board().SetCursor(9, 9);
        for (const Key &k : c.keys)
            Press(k);
        EXPECT_EQ(Board().CursorX(), c.x) << c.what;
        EXPECT_EQ(Board().CursorY(), c.y) << c.what;
        // The readout pads both numbers to two digits, so (8, 9) reads "X:[08] y:[09]".
        EXPECT_EQ(window->PositionText(), QString::asprintf("X:[%02d] y:[%02d]", c.x, c.y)) << c.what;
        EXPECT_EQ(QApplication::focusWidget(), &Board()) << c.what << ": the focus stays on the board";
    }
    // Only the cursor moves in this test, so the log must still be empty afterwards.
    EXPECT_TRUE(pebble::test::LogLines(*window).isEmpty()) << "moving changes no cell";
}

TEST_F(BoardKeyboard, TheReadoutShowsTheCursorsCellWhenTheBoardTakesTheFocus)
{
    // The readout stays empty until the board first takes the focus. It then shows the cursor's
    // starting cell, (9, 9).
    ASSERT_TRUE(window->PositionText().isEmpty());
    TabToTheBoard();
    EXPECT_EQ(window->PositionText(), QStringLiteral("X:[09] y:[09]"));
}

// ---------------------------------------------------------------------------------------------
// Placing and erasing: the same as the clicks

// One change of a cell, by the keyboard or by the mouse.
enum class Act { Place, PlaceOther, Erase, ToggleColour };
// A ToggleColour step needs no cell and no key, because both runs do it by clicking the colour
// button. The key is read only by the keyboard run.
struct Step {
    Act act;
    int x = 0, y = 0;
    Key key{Qt::Key_unknown}; // the key that does it on the board
};

// What a window with a recorded session sent, logged and shows after `steps`, done with the
// keyboard (`byKeys`) or the mouse.
struct Outcome {
    // Only the datagrams recorded after the connection was set up.
    std::vector<SentDatagram> sent;
    // Only the lines logged by the steps, not the lines from connecting.
    QStringList lines;
    // Cell values in the order x = i % kBoardSize, y = i / kBoardSize. For example, i = kBoardSize
    // + 2 is (2, 1).
    std::array<int, kCellCount> cells{};
};

Outcome RunSteps(const std::vector<Step> &steps, bool byKeys)
{
    // A new window for each run, so the keyboard run and the mouse run start from the same state.
    auto window = std::make_unique<CBoardDialog>();
    window->SetName("taro");
    pebble::test::ShowActive(*window);
    LinkRecorder recorder(*window);
    // OnConnect opens the session dialog modally. The script fills in the name and port 1500 and
    // presses Return, which lets OnConnect return.
    ModalScript script;
    script.Dialog<CSessionDialog>([](CSessionDialog &d) {
        d.NameEdit()->setText(QStringLiteral("taro"));
        d.PortEdit()->setText(QStringLiteral("1500"));
        QTest::keyClick(d.PortEdit(), Qt::Key_Return);
    });
    window->OnConnect();
    // Fails if the session dialog never came up for the script to answer.
    EXPECT_TRUE(script.Done());
    // Drops the datagrams sent while connecting, so the comparison covers only what the steps
    // sent.
    recorder.Clear();
    const int linesBefore = pebble::test::LogLines(*window).size();

    CBoardCtrl &board = window->Board();
    for (const Step &s : steps) {
        if (s.act == Act::ToggleColour) {
            QTest::mouseClick(window->GetDlgItem(IDC_COLOR), Qt::LeftButton);
            continue;
        }
        if (byKeys) {
            // The board takes the keys only while it has the focus. SetCursor then places the
            // cursor on the step's cell, so the key acts on the same cell that the mouse run
            // clicks.
            board.setFocus(Qt::TabFocusReason);
            board.SetCursor(s.x, s.y);
            QTest::keyClick(&board, s.key.key, s.key.mods);
            continue;
        }
        const QPoint at = pebble::test::CellPoint(*window, s.x, s.y);
        if (s.act == Act::Place) {
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
        } else if (s.act == Act::Erase) {
            QTest::mouseClick(window.get(), Qt::RightButton, {}, at);
        } else {
            // The mouse form of "the other colour": the right button is held down while the left
            // button is clicked, then released. The keyboard run uses Shift+Space for this.
            QTest::mousePress(window.get(), Qt::RightButton, {}, at);
            QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(window.get(), Qt::RightButton, {}, at);
        }
    }
    Outcome out;
    out.sent = recorder.Datagrams();
    out.lines = pebble::test::LogLines(*window).mid(linesBefore);
    for (int i = 0; i < kCellCount; ++i)
        out.cells[static_cast<std::size_t>(i)] = board.GetCell(i % kBoardSize, i / kBoardSize);
    // The window is destroyed and its events are handled before the next run creates a new window.
    window.reset();
    QApplication::processEvents();
    return out;
}

TEST(BoardKeys, EveryPlacingKeySendsAndLogsExactlyWhatTheMatchingClickDoes)
{
    struct Case {
        const char *what;
        std::vector<Step> steps;
        // Each changed cell sends two datagrams and logs one line. A placement that changes
        // nothing sends and logs nothing, so twice the same white stone counts as 1.
        int changes; // cells changed: each sends a board and a line
        const char *lastLine;
    };
    const Key space{Qt::Key_Space};
    const Key enter{Qt::Key_Return};
    const Key keypadEnter{Qt::Key_Enter, Qt::KeypadModifier};
    const Key shiftSpace{Qt::Key_Space, Qt::ShiftModifier};
    const Key del{Qt::Key_Delete};
    const Key backspace{Qt::Key_Backspace};
    // With nothing selected, the colour is white. Each toggle switches the colour for the later
    // steps in the same case, and the run starts fresh for every case.
    const Case cases[] = {
        {"space places the selected white", {{Act::Place, 3, 15, space}}, 1, "taro>○ [3][15]"},
        {"enter places the selected white", {{Act::Place, 0, 0, enter}}, 1, "taro>○ [0][0]"},
        {"keypad enter places the selected white", {{Act::Place, 18, 18, keypadEnter}}, 1, "taro>○ [18][18]"},
        {"shift+space places the other colour", {{Act::PlaceOther, 4, 15, shiftSpace}}, 1, "taro>● [4][15]"},
        {"space with black selected places black",
         {{Act::ToggleColour}, {Act::Place, 5, 5, space}},
         1,
         "taro>● [5][5]"},
        {"shift+space with black selected places white",
         {{Act::ToggleColour}, {Act::PlaceOther, 5, 6, shiftSpace}},
         1,
         "taro>○ [5][6]"},
        {"space on a stone of the selected colour does nothing",
         {{Act::Place, 3, 15, space}, {Act::Place, 3, 15, space}},
         1,
         "taro>○ [3][15]"},
        {"space on a white stone with black selected turns it black",
         {{Act::Place, 7, 7, space}, {Act::ToggleColour}, {Act::Place, 7, 7, space}},
         2,
         "taro>● [7][7]"},
        {"delete empties a stone", {{Act::Place, 2, 3, space}, {Act::Erase, 2, 3, del}}, 2, "taro>× [2][3]"},
        {"backspace empties a stone",
         {{Act::PlaceOther, 2, 3, shiftSpace}, {Act::Erase, 2, 3, backspace}},
         2,
         "taro>× [2][3]"},
        {"delete on an empty cell does nothing", {{Act::Erase, 9, 9, del}}, 0, ""},
    };
    for (const Case &c : cases) {
        // The same steps run twice, once by keys and once by clicks. The datagrams, the lines and
        // the final cells must all be equal.
        const Outcome keys = RunSteps(c.steps, true);
        const Outcome clicks = RunSteps(c.steps, false);
        EXPECT_EQ(keys.sent, clicks.sent) << c.what;
        EXPECT_EQ(keys.lines, clicks.lines) << c.what;
        EXPECT_EQ(keys.cells, clicks.cells) << c.what;
        EXPECT_EQ(keys.sent.size(), static_cast<std::size_t>(2 * c.changes)) << c.what;
        EXPECT_EQ(keys.lines.size(), c.changes) << c.what;
        // A case with no change logs no lines, so its empty lastLine is never compared.
        if (!keys.lines.isEmpty()) {
            EXPECT_EQ(keys.lines.last(), QString::fromUtf8(c.lastLine)) << c.what;
        }
    }
}

TEST_F(BoardKeyboard, PlacingKeepsTheFocusOnTheBoardAndKeysOutsideItPlaceNothing)
{
    TabToTheBoard();
    Board().SetCursor(3, 15);
    Press({Qt::Key_Space});
    // Space with the default colour places white on the cursor's cell, and the board keeps the
    // focus.
    EXPECT_EQ(Board().GetCell(3, 15), CELL_WHITE);
    EXPECT_EQ(QApplication::focusWidget(), &Board());
    // Space on the connect button is the button's, not the board's.
    window->GetDlgItem(IDC_COLOR)->setFocus(Qt::TabFocusReason);
    Press({Qt::Key_Space});
    // Color() becoming 1 shows that the key reached the colour button. The log still holding a
    // single line shows that the board placed nothing more.
    EXPECT_EQ(window->Color(), 1) << "space pressed the colour button";
    EXPECT_EQ(pebble::test::LogLines(*window).size(), 1);
}

// ---------------------------------------------------------------------------------------------
// The picture

// The board control's picture as it is on the screen.
QImage Shot(CBoardCtrl &board)
{
    // Converted to RGB32 so that pixels compare equal to the RGB32 image that PaintBoard draws
    // into.
    return board.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(BoardKeyboard, TheCursorIsDrawnOnlyWhileTheBoardHasTheFocusAndOnlyOnItsCell)
{
    // Two stones are placed. The second, at (4, 4), is the last placed and carries the marker, so
    // the cursor is later drawn over the plain stone at (9, 9).
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 9, 9));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 4, 4));
    const QImage unfocused = Shot(Board());

    // Without the focus the control shows the picture, the stones and the marker alone.
    QImage painted(kBoardPixels, kBoardPixels, QImage::Format_RGB32);
    {
        QPainter painter(&painted);
        Board().PaintBoard(painter);
    }
    const QPoint origin = Board().ClientOrigin();
    EXPECT_EQ(unfocused.copy(QRect(origin, QSize(kBoardPixels, kBoardPixels))), painted);

    TabToTheBoard();
    const QImage focused = Shot(Board());
    // The cursor's square: cell (9, 9), counted in whole cells from the picture's origin.
    const QRect cursor(origin + QPoint(9 * kCellPixels, 9 * kCellPixels), QSize(kCellPixels, kCellPixels));
    const QRgb focusColour = Board().palette().color(QPalette::Highlight).rgb();
    int framePixels = 0;
    int outside = 0;
    // Counts two things: any changed pixel outside the cursor's cell, and the pixels in the focus
    // colour inside it.
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const bool differs = focused.pixel(x, y) != unfocused.pixel(x, y);
            if (cursor.contains(x, y))
                framePixels += focused.pixel(x, y) == focusColour;
            else
                outside += differs;
        }
    }
    EXPECT_EQ(outside, 0) << "the cursor changed pixels outside its cell";
    // A ring two pixels wide in an n-pixel square has n² − (n − 4)² = 8(n − 2) pixels. For a
    // 20-pixel cell that is 144.
    EXPECT_EQ(framePixels, 4 * 2 * (kCellPixels - 2)) << "a frame two pixels wide in the focus colour";

    Press({Qt::Key_Up});
    const QImage moved = Shot(Board());
    // Up moves the cursor to (9, 8). The frame leaves the old top-left pixel and appears one cell
    // higher.
    EXPECT_NE(moved.pixel(cursor.topLeft()), focusColour) << "the old cell lost the frame";
    EXPECT_EQ(moved.pixel(cursor.topLeft() - QPoint(0, kCellPixels)), focusColour) << "the new cell has it";

    window->MessageEdit().setFocus(Qt::TabFocusReason);
    // Without the focus, moving the cursor draws nothing, so the picture returns to the first
    // shot.
    Board().SetCursor(9, 9);
    EXPECT_EQ(Shot(Board()), unfocused) << "without the focus the picture is as before";
}

// ---------------------------------------------------------------------------------------------
// What assistive technology is told

// The events that carry these changes to a screen reader reach only a platform with an
// accessibility bridge; the end-to-end test reads them through AT-SPI.
class BoardSpeaks : public BoardKeyboard {
protected:
    // The board's accessible interface, which is asked for again on each call.
    QAccessibleInterface *BoardInterface() const { return QAccessible::queryAccessibleInterface(&Board()); }
    // The name of the cell a screen reader is on, or "<none>" without one.
    QString FocusedCellName() const
    {
        QAccessibleInterface *cell = BoardInterface()->focusChild();
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("<none>");
    }
};

TEST_F(BoardSpeaks, TheBoardIsATableOfNamedCellsWithNumberedRowsAndColumns)
{
    // White goes at (3, 15). OnColor then switches to black before (18, 0) is placed, giving one
    // cell of each colour and one empty cell to name.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 3, 15));
    window->OnColor();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 18, 0));
    QAccessibleInterface *board = BoardInterface();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->role(), QAccessible::Table);
    QAccessibleTableInterface *table = board->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 19);
    EXPECT_EQ(table->columnCount(), 19);
    // One child for every cell: 19 × 19 = 361.
    EXPECT_EQ(board->childCount(), 361);
    EXPECT_EQ(table->rowDescription(15), QStringLiteral("15行"));
    EXPECT_EQ(table->columnDescription(3), QStringLiteral("3列"));

    struct Case {
        int x, y;
        const char *name;
    };
    for (const Case c : {Case{3, 15, "3列 15行 白"}, Case{18, 0, "18列 0行 黒"}, Case{0, 18, "0列 18行 空"}}) {
        // cellAt takes the row first, so the cell at x, y is asked for as (y, x).
        QAccessibleInterface *cell = table->cellAt(c.y, c.x);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(cell->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(cell->parent(), board);
        // The child index must agree both ways with CellChildIndex.
        EXPECT_EQ(board->indexOfChild(cell), CellChildIndex(c.x, c.y));
        EXPECT_EQ(board->child(CellChildIndex(c.x, c.y)), cell);
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), c.x);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), c.y);
        // Hit testing at the centre of a cell's rectangle returns that same cell.
        EXPECT_EQ(board->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    }
    // The first row and the first child index past the end both give null.
    EXPECT_EQ(table->cellAt(19, 0), nullptr);
    EXPECT_EQ(board->child(361), nullptr);
}

TEST_F(BoardSpeaks, TheCursorsCellIsTheFocusedOneAndItsNameFollowsAChangeByAnyone)
{
    // Before the board has the focus, no cell is focused.
    EXPECT_EQ(FocusedCellName(), QStringLiteral("<none>")) << "no cell has the focus without the board";
    TabToTheBoard();
    EXPECT_EQ(FocusedCellName(), QStringLiteral("9列 9行 空"));
    QAccessibleInterface *middle = BoardInterface()->child(CellChildIndex(9, 9));
    EXPECT_TRUE(middle->state().focused);

    Press({Qt::Key_Left});
    EXPECT_EQ(FocusedCellName(), QStringLiteral("8列 9行 空"));
    // Only one cell is focused at a time. Moving the cursor takes the state from the old cell and
    // gives it to the new one.
    EXPECT_FALSE(middle->state().focused);
    EXPECT_TRUE(BoardInterface()->child(CellChildIndex(8, 9))->state().focused);

    Press({Qt::Key_Space});
    // Placing a stone changes the focused cell's name to the new colour.
    EXPECT_EQ(FocusedCellName(), QStringLiteral("8列 9行 白"));

    // A peer's board that turns the cell black.
    std::array<std::uint8_t, kSnapshotSize> snapshot{};
    Board().SaveSnapshot(snapshot.data());
    // The snapshot keeps cells by column, at x * kBoardSize + y, so this index is the cursor's
    // cell (8, 9). Loading it stands for a board received from a peer.
    snapshot[8 * kBoardSize + 9] = CELL_BLACK;
    Board().LoadSnapshot(snapshot.data(), snapshot.size());
    EXPECT_EQ(FocusedCellName(), QStringLiteral("8列 9行 黒"));

    window->MessageEdit().setFocus(Qt::TabFocusReason);
    // When the focus leaves the board, no cell is focused, and (8, 9) loses its focused state.
    EXPECT_EQ(FocusedCellName(), QStringLiteral("<none>"));
    EXPECT_FALSE(BoardInterface()->child(CellChildIndex(8, 9))->state().focused);
}

TEST_F(BoardSpeaks, APeersChatLineIsShownByTheLogsNoticeAndTheLogIsNamed)
{
    CLogEdit &log = window->Log();
    // The log has a fixed accessible name for a screen reader.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&log)->text(QAccessible::Name), QStringLiteral("チャット"));
    QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(log.Notice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::Notification);
    // The notice is a separate accessible object under the window, next to the log, with no
    // visible size.
    EXPECT_EQ(notice->parent(), QAccessible::queryAccessibleInterface(window.get()))
        << "a sibling of the log in the window";
    EXPECT_TRUE(log.Notice()->size().isEmpty()) << "it draws nothing";

    log.AppendPeerLine("jiro>\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"); // こんにちは
    // The notice and the log must both hold the same text for a peer's line.
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("jiro>こんにちは"));
    EXPECT_EQ(pebble::test::LastLine(*window), QStringLiteral("jiro>こんにちは"));
    // AppendLine, which is used for the user's own lines, leaves the notice unchanged.
    log.AppendLine("taro>own line");
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("jiro>こんにちは"))
        << "the user's own lines are not announced";
    log.AppendPeerLine("saburo>a\r\nb");
    // The CR LF inside a peer's line becomes a single space in the notice.
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("saburo>a b"));
}

TEST_F(BoardKeyboard, TheReadoutSaysItShowsNoCellBeforeTheFirstMove)
{
    QAccessibleInterface *readout = QAccessible::queryAccessibleInterface(window->GetDlgItem(IDC_POSITION));
    // Before the board has first taken the focus, the readout's accessible name says that no
    // position is shown. Afterwards it carries the readout's text.
    EXPECT_EQ(readout->text(QAccessible::Name), QStringLiteral("ポインタの位置: なし"));
    TabToTheBoard();
    EXPECT_EQ(readout->text(QAccessible::Name), QStringLiteral("ポインタの位置: X:[09] y:[09]"));
}

TEST(BoardCellNames, SayColumnRowAndWhatTheCellShows)
{
    struct Case {
        int value;
        const char *name;
    };
    // 3 and 4 come only from a peer's snapshot and show the marked stones; 5 and above show
    // nothing.
    for (const Case c : {Case{0, "3列 15行 空"}, Case{1, "3列 15行 白"}, Case{2, "3列 15行 黒"}, Case{3, "3列 15行 白"},
                         Case{4, "3列 15行 黒"}, Case{5, "3列 15行 空"}}) {
        // Value 0 and values 5 and above read as empty. Values 1 and 3 read as white, and 2 and 4
        // as black.
        EXPECT_EQ(BoardCellName(3, 15, c.value), QString::fromUtf8(c.name)) << c.value;
    }
}

} // namespace
