// The main window as the user meets it: its caption, size and layout, the tab order and the
// first focus, the control hit test, Esc that never closes it, and the window menu with the
// commands it dispatches.

#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/PeerSocket.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "support/ModalHelpers.h"
#include "support/ShownWindowTest.h"
#include "ui/BoardDialog.h"
#include "ui/UsageDialog.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using pebble::test::AnswerModal;
using pebble::test::ModalSeen;
using pebble::test::WatchForWindow;

namespace {

// How long a modal window or popup may stay before it is closed, so that a test never hangs.
constexpr int kModalTimeoutMs = 5000;

// The window menu as it stood when it popped up: its entries (separators as "-"), with the
// command of each.
struct MenuSeen {
    // Set only when the window menu actually popped up; the other two fields stay empty otherwise.
    bool came = false;
    QStringList entries;
    // Index-aligned with entries: a separator gets 0 so that commands[i] always belongs to
    // entries[i].
    std::vector<unsigned> commands;
};

// Runs `trigger`, which should pop up the window menu; reads it, then lets `choose` act on it
// (pick an entry or close it). A popup left open is closed after the timeout.
MenuSeen ReadMenu(const std::function<void()> &trigger, const std::function<void(QMenu *)> &choose)
{
    // The finder yields the active popup only when it is a QMenu, so the reader never runs on a
    // different kind of popup; a popup still open when the timeout ends is closed.
    MenuSeen seen;
    seen.came = WatchForWindow(
        trigger, []() -> QWidget * { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
        [&](QWidget *popup) {
            // The finder only ever returns a QMenu pointer, so this cast matches what was found.
            auto *menu = static_cast<QMenu *>(popup);
            for (QAction *action : menu->actions()) {
                // Keeps the text before the first tab, dropping any shortcut text shown after it,
                // so "Close\tAlt+F4" is recorded as "Close".
                seen.entries << (action->isSeparator() ? QStringLiteral("-") : action->text().section('\t', 0, 0));
                seen.commands.push_back(action->isSeparator() ? 0u : action->data().toUInt());
            }
            // Runs only after every entry has been read, so choosing an entry (which closes the
            // menu) cannot cut the reading short.
            choose(menu);
        },
        [](QWidget *popup) { popup->close(); }, kModalTimeoutMs,
        /*lingerMs=*/1000); // a popup opened by an event (not by a blocking call) comes afterwards
    return seen;
}

// Clicks the first non-separator entry whose text starts with the prefix, with a real mouse click
// at the centre of its geometry, so the menu's own click handling is exercised rather than a
// direct trigger.
void ChooseEntry(QMenu *menu, const QString &startsWith)
{
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->text().startsWith(startsWith)) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    // No entry matched: close the menu so that the caller does not sit out the whole timeout.
    menu->close();
}

// Helpers over the window the base fixture shows; each test starts from a fresh window.
class MainWindow : public pebble::test::ShownWindowTest {
protected:
    // Looks a control up by its template id, as the production code does.
    QWidget *Item(int id) const { return window->GetDlgItem(id); }
    QPoint Center(int id) const { return Item(id)->geometry().center(); }
    // A window point over the board picture's pixel (px, py).
    QPoint BoardPixel(int px, int py) const { return pebble::test::BoardPoint(*window, px, py); }
    // The static texts without an id, found by their text.
    QLabel *LabelWithText(const QString &text) const
    {
        // The first label whose text equals the given one exactly; nullptr when none does, which
        // the tests assert against before using it.
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->text() == text)
                return label;
        return nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// Caption, size, layout

TEST_F(MainWindow, IsCaptionedPebblecastWithAFixedSizeAndNoMaximiseBox)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pebblecast"));
    // DuSize converts dialog units to pixels, so the expected size follows the font the window
    // uses.
    EXPECT_EQ(window->size(), DuSize(361, 265));
    // Equal minimum and maximum sizes are what make the window unresizable.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull()) << "the application icon";
}

// One row of the dialog template: a control id and its rectangle, converted with DuRect before
// comparing.
struct Placement {
    int id;
    int x, y, w, h; // dialog units
};

// Combines the shown-window fixture with a Placement parameter, so each template row runs against
// its own fresh window.
class MainWindowControl : public MainWindow, public ::testing::WithParamInterface<Placement> {};

TEST_P(MainWindowControl, StandsAtItsTemplatePlace)
{
    const Placement p = GetParam();
    QWidget *control = Item(p.id);
    ASSERT_NE(control, nullptr) << p.id;
    EXPECT_TRUE(control->isVisible());
    const QRect place = DuRect(p.x, p.y, p.w, p.h);
    // The position readout alone is compared by origin and height, and only a lower bound on its
    // width.
    if (p.id == IDC_POSITION) {
        // The readout may reach to the window's edge so that its text is not cut off.
        EXPECT_EQ(control->geometry().topLeft(), place.topLeft());
        EXPECT_EQ(control->height(), place.height());
        EXPECT_GE(control->width(), place.width());
    } else {
        EXPECT_EQ(control->geometry(), place) << p.id;
    }
    // Even the widened readout must lie wholly inside the window.
    EXPECT_TRUE(window->rect().contains(control->geometry())) << p.id;
}

INSTANTIATE_TEST_SUITE_P(
    Template, MainWindowControl,
    ::testing::Values(Placement{IDC_MESSAGE, 225, 210, 105, 15}, Placement{IDC_SEND, 335, 210, 20, 15},
                      Placement{IDC_CLEAR, 270, 230, 40, 30}, Placement{IDC_LOG, 225, 30, 130, 175},
                      Placement{IDC_BLACK_COUNT, 275, 15, 15, 10}, Placement{IDC_COLOR, 225, 230, 40, 30},
                      Placement{IDC_WHITE_COUNT, 300, 15, 15, 10}, Placement{IDC_LOGO, 225, 3, 37, 21},
                      Placement{IDC_CONNECT, 315, 230, 40, 30}, Placement{IDC_POSITION, 320, 15, 35, 8}));

TEST_F(MainWindow, ShowsTheBoardPictureUnscaledAtTheBoardControlsClientOriginAtTheLeft)
{
    QWidget *board = Item(IDC_BOARD);
    ASSERT_NE(board, nullptr);
    // The board sits 5 dialog units in from the left and the top; its contents rectangle is the
    // 380 by 380 pixel picture.
    EXPECT_EQ(board->pos(), QPoint(DuX(5), DuY(5)));
    EXPECT_EQ(board->contentsRect().size(), QSize(380, 380)) << "the client area is the picture";
    // ClientOrigin is the offset of the picture inside the board's frame; it is positive because
    // the frame surrounds the picture.
    EXPECT_EQ(window->Board().ClientOrigin(), board->contentsRect().topLeft());
    EXPECT_GT(window->Board().ClientOrigin().x(), 0) << "the sunken frame lies around the picture";
    EXPECT_TRUE(window->rect().contains(board->geometry()));
    // Everything else stands to its right.
    for (int id : {IDC_LOG, IDC_MESSAGE, IDC_SEND, IDC_CLEAR, IDC_COLOR, IDC_CONNECT, IDC_LOGO, IDC_BLACK_COUNT,
                   IDC_WHITE_COUNT, IDC_POSITION})
        EXPECT_GE(Item(id)->x(), board->geometry().right()) << id;
}

TEST_F(MainWindow, KeepsTheRightColumnInItsOrderFromTopToBottom)
{
    // These three labels have no id, so they are found by their text.
    QLabel *heading = LabelWithText(QStringLiteral("UDP Winsock sample"));
    QLabel *b = LabelWithText(QStringLiteral("B"));
    QLabel *w = LabelWithText(QStringLiteral("W"));
    ASSERT_TRUE(heading && b && w);
    EXPECT_EQ(heading->geometry(), DuRect(265, 5, 90, 8));
    EXPECT_EQ(b->geometry(), DuRect(265, 15, 8, 10));
    EXPECT_EQ(w->geometry(), DuRect(290, 15, 8, 10));

    const QRect logo = Item(IDC_LOGO)->geometry();
    const QRect log = Item(IDC_LOG)->geometry();
    const QRect message = Item(IDC_MESSAGE)->geometry();
    const QRect send = Item(IDC_SEND)->geometry();
    const QRect colour = Item(IDC_COLOR)->geometry();
    const QRect clear = Item(IDC_CLEAR)->geometry();
    const QRect connect = Item(IDC_CONNECT)->geometry();

    // Logo and heading side by side at the top.
    EXPECT_LT(logo.right(), heading->x());
    // The counts row: B, black count, W, white count, pointer readout, left to right, under
    // the heading and above the log.
    const std::vector<QRect> row{b->geometry(), Item(IDC_BLACK_COUNT)->geometry(), w->geometry(),
                                 Item(IDC_WHITE_COUNT)->geometry(), Item(IDC_POSITION)->geometry()};
    // Checks adjacent pairs only; the i + 1 < size bound keeps the unsigned index from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < row.size(); ++i)
        EXPECT_LE(row[i].right(), row[i + 1].left()) << i;
    for (const QRect &r : row) {
        EXPECT_GT(r.top(), heading->geometry().bottom());
        // Each member of the counts row must lie strictly between the heading and the log.
        EXPECT_LT(r.bottom(), log.top());
    }
    // Then the log, then the message entry with the send button to its right, then the
    // buttons colour, clear, connect.
    EXPECT_LT(logo.bottom(), log.top());
    EXPECT_LT(log.bottom(), message.top());
    EXPECT_EQ(send.top(), message.top());
    EXPECT_LT(message.right(), send.left());
    EXPECT_LT(message.bottom(), colour.top());
    EXPECT_EQ(colour.top(), clear.top());
    EXPECT_EQ(clear.top(), connect.top());
    EXPECT_LT(colour.right(), clear.left());
    EXPECT_LT(clear.right(), connect.left());
}

TEST_F(MainWindow, StartsWithCountsZeroAnEmptyReadoutAndTheOfflineAndWhiteIcons)
{
    EXPECT_EQ(static_cast<QLabel *>(Item(IDC_BLACK_COUNT))->text(), QStringLiteral("0"));
    EXPECT_EQ(static_cast<QLabel *>(Item(IDC_WHITE_COUNT))->text(), QStringLiteral("0"));
    EXPECT_TRUE(window->PositionText().isEmpty());
    EXPECT_TRUE(window->MessageEdit().text().isEmpty());
    EXPECT_EQ(window->Color(), 0);
    // The current icon of each button is read from its iconId property, so the icon choice is
    // checked by id, not by comparing pixels.
    EXPECT_EQ(Item(IDC_COLOR)->property("iconId").toInt(), pebble::IDI_WHITE);
    EXPECT_EQ(Item(IDC_CLEAR)->property("iconId").toInt(), pebble::IDI_CLEAR);
    EXPECT_EQ(Item(IDC_SEND)->property("iconId").toInt(), pebble::IDI_SEND);
    EXPECT_EQ(Item(IDC_CONNECT)->property("iconId").toInt(), pebble::IDI_OFFLINE);
    for (int id : {IDC_COLOR, IDC_CLEAR, IDC_SEND, IDC_CONNECT})
        EXPECT_FALSE(static_cast<QPushButton *>(Item(id))->icon().isNull()) << id;
    EXPECT_TRUE(static_cast<QPushButton *>(Item(IDC_SEND))->isDefault());
    EXPECT_EQ(window->Socket(), nullptr);
    // Six matches the byte limit of the session dialog's name field.
    EXPECT_LE(window->Name().size(), 6u);
}

TEST_F(MainWindow, EveryTextHasRoomForItsWidestContent)
{
    struct Case {
        QLabel *label;
        QString widest;
    };
    auto *position = static_cast<QLabel *>(Item(IDC_POSITION));
    auto *black = static_cast<QLabel *>(Item(IDC_BLACK_COUNT));
    auto *white = static_cast<QLabel *>(Item(IDC_WHITE_COUNT));
    // The widest texts are the readout with two-digit coordinates and three-digit counts.
    for (const Case &c :
         {Case{position, QStringLiteral("X:[18] y:[18]")}, Case{black, QStringLiteral("361")},
          Case{white, QStringLiteral("361")},
          Case{LabelWithText(QStringLiteral("UDP Winsock sample")), QStringLiteral("UDP Winsock sample")},
          Case{LabelWithText(QStringLiteral("B")), QStringLiteral("B")},
          Case{LabelWithText(QStringLiteral("W")), QStringLiteral("W")}}) {
        ASSERT_NE(c.label, nullptr);
        // Width measured with the label's own font and compared against its contents rectangle,
        // which excludes the frame and margins.
        const int needed = c.label->fontMetrics().horizontalAdvance(c.widest);
        EXPECT_LE(needed, c.label->contentsRect().width())
            << c.widest.toStdString() << " is cut off: needs " << needed << " pixels";
    }
}

// ---------------------------------------------------------------------------------------------
// Focus and tab order

TEST_F(MainWindow, StartsWithTheFocusInTheMessageEntry)
{
    EXPECT_EQ(QApplication::focusWidget(), Item(IDC_MESSAGE));
}

TEST_F(MainWindow, TabVisitsMessageSendClearLogColourConnectBoardAndBackToMessage)
{
    // Starts from the message entry; each Tab must land on the next control of the list, and the
    // last Tab wraps back to the message entry.
    Item(IDC_MESSAGE)->setFocus();
    const std::vector<int> order{IDC_SEND, IDC_CLEAR, IDC_LOG, IDC_COLOR, IDC_CONNECT, IDC_BOARD, IDC_MESSAGE};
    for (int id : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), Item(id)) << "expected control " << id;
    }
    // and back again with Shift+Tab
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), Item(*it)) << "expected control " << *it;
    }
}

// ---------------------------------------------------------------------------------------------
// HitTestControl

TEST_F(MainWindow, HitTestFindsEachControlAtItsCentreWithTheCentreInClientCoordinates)
{
    for (int id : {IDC_BOARD, IDC_LOG, IDC_MESSAGE, IDC_SEND, IDC_CLEAR, IDC_BLACK_COUNT, IDC_COLOR, IDC_CONNECT,
                   IDC_WHITE_COUNT, IDC_LOGO, IDC_POSITION}) {
        QWidget *control = Item(id);
        const QPoint point = control->geometry().center();
        // The sentinel shows that HitTestControl actually wrote the point; it would survive only
        // if the call left it untouched.
        QPoint client(-999, -999);
        EXPECT_EQ(window->HitTestControl(point, &client), id);
        // the same point, seen from the control's client area
        EXPECT_EQ(client, control->mapFrom(window.get(), point) - control->contentsRect().topLeft()) << id;
        // Passing no result point must still give the same id.
        EXPECT_EQ(window->HitTestControl(point), id) << "without a result point";
    }
}

TEST_F(MainWindow, HitTestCountsTheBoardsFrameAsTheBoardWithCoordinatesOutsideThePicture)
{
    const QRect board = Item(IDC_BOARD)->geometry();
    // The frame width is taken from the client origin's x, which assumes equal frame widths on
    // every side.
    const int frame = window->Board().ClientOrigin().x();
    struct Case {
        QPoint point;
        QPoint client;
    };
    for (const Case c :
         {Case{board.topLeft(), QPoint(-frame, -frame)},
          Case{board.topLeft() + QPoint(frame - 1, 200), QPoint(-1, 200 - frame)}, Case{BoardPixel(0, 0), QPoint(0, 0)},
          Case{BoardPixel(379, 379), QPoint(379, 379)}, Case{board.bottomRight(), QPoint(379 + frame, 379 + frame)}}) {
        QPoint client;
        EXPECT_EQ(window->HitTestControl(c.point, &client), IDC_BOARD) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(client, c.client) << c.point.x() << "," << c.point.y();
    }
    // right and bottom edges lie outside
    EXPECT_NE(window->HitTestControl(board.topRight() + QPoint(1, 0)), IDC_BOARD);
    EXPECT_NE(window->HitTestControl(board.bottomLeft() + QPoint(0, 1)), IDC_BOARD);
}

TEST_F(MainWindow, HitTestAnswersZeroForTheBareSurfaceAndTheLabelsWithoutIdAndLeavesTheResult)
{
    // Points on the bare surface, over the labels without an id, and well outside the window.
    const std::vector<QPoint> points{
        QPoint(1, 1),                                                             // window corner, left of the board
        window->rect().bottomRight(),                                             // window corner
        Item(IDC_BOARD)->geometry().topRight() + QPoint(1, 0),                    // between board and log
        LabelWithText(QStringLiteral("B"))->geometry().center(),                  // "B"
        LabelWithText(QStringLiteral("W"))->geometry().center(),                  // "W"
        LabelWithText(QStringLiteral("UDP Winsock sample"))->geometry().center(), // heading
        QPoint(-5, -5),
        QPoint(10000, 10000)};
    for (const QPoint &point : points) {
        // Sentinel: a miss must answer 0 and leave the point as it was.
        QPoint client(123, 456);
        EXPECT_EQ(window->HitTestControl(point, &client), 0) << point.x() << "," << point.y();
        EXPECT_EQ(client, QPoint(123, 456)) << "result point changed for a miss";
    }
}

// Ids as the comment below gives them: board 1000, log 1001, readout 1020.
TEST_F(MainWindow, HitTestGivesTheLowestIdWhereControlsOverlap)
{
    // Lay the pointer readout (1020) and the log (1001) over the board (1000).
    QWidget *position = Item(IDC_POSITION);
    QWidget *log = Item(IDC_LOG);
    const QPoint over = BoardPixel(100, 100);
    position->setGeometry(QRect(over - QPoint(5, 5), QSize(20, 20)));
    // The readout overlaps the board here, yet the board's lower id wins.
    EXPECT_EQ(window->HitTestControl(over), IDC_BOARD);
    log->setGeometry(QRect(over - QPoint(10, 10), QSize(40, 40)));
    EXPECT_EQ(window->HitTestControl(over), IDC_BOARD);
    // Away from the board, the log wins over the readout.
    log->move(10, Item(IDC_BOARD)->geometry().bottom() + 1);
    position->move(log->pos());
    // With only log (1001) and readout (1020) under the point, the lower id, the log, wins.
    EXPECT_EQ(window->HitTestControl(log->geometry().center()), IDC_LOG);
}

// ---------------------------------------------------------------------------------------------
// Esc

TEST_F(MainWindow, EscWithTheFocusInAnyControlNeitherClosesTheWindowNorChangesAnything)
{
    QSignalSpy finished(window.get(), &QDialog::finished);
    // A draft in the entry and the starting colour, both checked at the end, show that Esc changed
    // nothing.
    window->MessageEdit().setText(QStringLiteral("draft"));
    for (int id : {IDC_MESSAGE, IDC_SEND, IDC_CLEAR, IDC_LOG, IDC_COLOR, IDC_CONNECT}) {
        Item(id)->setFocus();
        QTest::keyClick(Item(id), Qt::Key_Escape);
        // A second Esc goes to whatever has the focus after the first one, in case the first one
        // moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(window->isVisible()) << "Esc in control " << id << " closed the window";
    }
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Lets any queued close or finish request run before visibility is checked.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(window->MessageEdit().text(), QStringLiteral("draft"));
    EXPECT_EQ(window->Color(), 0);
}

TEST_F(MainWindow, EscDoesNotEndTheWindowWhileItRunsModally)
{
    // Hidden first so that exec() shows the window again and runs it modally in its own event
    // loop.
    window->hide();
    int result = -1;
    // Queued with a zero delay, so it runs inside the event loop that exec() starts below.
    QTimer::singleShot(0, [&] {
        QTest::keyClick(&window->MessageEdit(), Qt::Key_Escape);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTimer::singleShot(50, [&] {
            // Recorded 50 ms after the Esc presses, then the window is rejected so that exec()
            // returns.
            result = window->isVisible() ? 1 : 0;
            window->reject(); // the close box
        });
    });
    // Ends the modal loop if the timers above never get to reject it; the result then stays -1 and
    // the test fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { window->reject(); });
    watchdog.start(kModalTimeoutMs);
    window->exec();
    EXPECT_EQ(result, 1) << "Esc ended the modal main window";
}

TEST_F(MainWindow, EscClosesTheUsageDialog)
{
    const ModalSeen seen = AnswerModal([&] { window->OnSysCommand(IDM_VERSION); },
                                       [](QWidget *modal) {
                                           // Esc goes to the widget that has the focus in the
                                           // dialog, or to the dialog itself if none has.
                                           QWidget *target = modal->focusWidget() ? modal->focusWidget() : modal;
                                           QTest::keyClick(target, Qt::Key_Escape);
                                       });
    ASSERT_TRUE(seen.came);
    EXPECT_EQ(seen.className, QStringLiteral("CUsageDialog"));
    // No modal widget left active means Esc really closed the dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the usage dialog is still open";
    EXPECT_TRUE(window->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Window menu

TEST_F(MainWindow, WindowMenuListsTheStandardEntriesThenLoadSaveAndVersion)
{
    const MenuSeen menu =
        ReadMenu([&] { window->ShowSystemMenu(window->mapToGlobal(QPoint(0, 0))); }, [](QMenu *m) { m->close(); });
    ASSERT_TRUE(menu.came);
    EXPECT_EQ(menu.entries,
              QStringList({"Minimize", "Close", "-", "Load...", "Save as...", "-", "Version info. (&A)..."}));
    // Entries 2 and 5 are separators with command 0; the three commands after them belong to Load,
    // Save as and Version.
    ASSERT_EQ(menu.commands.size(), 7u);
    EXPECT_EQ(menu.commands[3], 0x30u);
    EXPECT_EQ(menu.commands[4], 0x20u);
    EXPECT_EQ(menu.commands[6], 0x10u);
}

TEST_F(MainWindow, RightClickOnTheBareSurfaceOpensTheWindowMenu)
{
    // (2, 2) lies on the bare window surface, left of and above the board.
    const MenuSeen menu = ReadMenu([&] { QTest::mouseClick(window.get(), Qt::RightButton, {}, QPoint(2, 2)); },
                                   [](QMenu *m) { m->close(); });
    ASSERT_TRUE(menu.came);
    EXPECT_EQ(menu.entries.size(), 7);
}

TEST_F(MainWindow, ShiftF10AndTheMenuKeyInTheMessageEntryOpenTheWindowMenu)
{
    for (const auto &[key, mods] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                    std::pair{Qt::Key_Menu, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
        const MenuSeen menu =
            ReadMenu([&, key = key, mods = mods] { QTest::keyClick(&window->MessageEdit(), key, mods); },
                     [](QMenu *m) { m->close(); });
        ASSERT_TRUE(menu.came) << key;
        // QStringList::value gives an empty string for a missing index, so a short menu fails this
        // check instead of reading out of range.
        EXPECT_EQ(menu.entries.value(3), QStringLiteral("Load...")) << key;
    }
}

TEST_F(MainWindow, VersionEntryOfTheMenuOpensTheUsageDialog)
{
    ModalSeen dialog;
    // The trigger itself is wrapped in AnswerModal, so the usage dialog opened by choosing the
    // Version entry is found and accepted while the menu is being handled.
    const MenuSeen menu = ReadMenu(
        [&] {
            dialog = AnswerModal([&] { window->ShowSystemMenu(window->mapToGlobal(QPoint(0, 0))); },
                                 [](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
        },
        [](QMenu *m) { ChooseEntry(m, QStringLiteral("Version")); });
    ASSERT_TRUE(menu.came);
    EXPECT_TRUE(dialog.came);
    EXPECT_EQ(dialog.className, QStringLiteral("CUsageDialog"));
    EXPECT_EQ(dialog.title, QStringLiteral("Version Info..."));
}

struct CommandCase {
    unsigned command;
    // An empty string means the command must open no modal window.
    const char *opens; // class name of the modal window, or "" for none
};

class MainWindowCommand : public MainWindow, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MainWindowCommand, IsDispatchedOnItsValueMaskedWith0xFFF0)
{
    const CommandCase c = GetParam();
    // Every modal window is cancelled: a dialog is rejected, anything else is closed.
    const ModalSeen seen = AnswerModal([&] { window->OnSysCommand(c.command); },
                                       [](QWidget *modal) {
                                           if (auto *dialog = qobject_cast<QDialog *>(modal))
                                               dialog->reject();
                                           else
                                               modal->close();
                                       });
    // Checks the first character, so the empty string gives the no-modal case.
    if (*c.opens == '\0') {
        EXPECT_FALSE(seen.came) << "command " << c.command << " opened " << seen.className.toStdString();
    } else {
        ASSERT_TRUE(seen.came) << "command " << c.command;
        EXPECT_EQ(seen.className.toStdString(), c.opens);
    }
    EXPECT_TRUE(window->isVisible());
    // Since every modal was cancelled, the board model must still equal a default-built Board.
    EXPECT_EQ(window->Board().Model(), pebble::Board()) << "a cancelled command changed the board";
}

// With the low four bits masked off, 0x13 and 0x1F act as 0x10 (usage dialog), 0x2A as 0x20 and
// 0x3F as 0x30 (file dialogs), and 0x0F as 0x00, which opens nothing, like 0x40.
INSTANTIATE_TEST_SUITE_P(Commands, MainWindowCommand,
                         ::testing::Values(CommandCase{0x10, "CUsageDialog"}, CommandCase{0x13, "CUsageDialog"},
                                           CommandCase{0x1F, "CUsageDialog"}, CommandCase{0x20, "QFileDialog"},
                                           CommandCase{0x2A, "QFileDialog"}, CommandCase{0x30, "QFileDialog"},
                                           CommandCase{0x3F, "QFileDialog"}, CommandCase{0x40, ""},
                                           CommandCase{0x00, ""}, CommandCase{0x0F, ""}));

TEST_F(MainWindow, CloseEntryEndsTheWindowAndMinimizeMinimisesIt)
{
    QSignalSpy finished(window.get(), &QDialog::finished);
    ReadMenu([&] { window->ShowSystemMenu(window->mapToGlobal(QPoint(0, 0))); },
             [](QMenu *m) { ChooseEntry(m, QStringLiteral("Minimize")); });
    // Gives the window time to take the minimized state before it is checked.
    QTest::qWait(20);
    EXPECT_TRUE(window->isMinimized());
    // Minimizing must not end the dialog.
    EXPECT_EQ(finished.count(), 0);

    // Restored first so that the menu pops up over a normal window.
    window->showNormal();
    ReadMenu([&] { window->ShowSystemMenu(window->mapToGlobal(QPoint(0, 0))); },
             [](QMenu *m) { ChooseEntry(m, QStringLiteral("Close")); });
    ASSERT_EQ(finished.count(), 1);
    // The one finished signal carries Rejected, the result of Cancel.
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ClosingTheWindowEndsItWithCancel)
{
    QSignalSpy finished(window.get(), &QDialog::finished);
    // Closing must end the window exactly once, with Rejected as for Cancel.
    window->close(); // the close box, Alt+F4
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
}

} // namespace
