// The main window among the desktop's conventions: the keys of the board file commands, the
// names, descriptions and tooltips that assistive technology and the user read, and the request
// for attention when something from a peer arrives while the window is not active.

#include "board/BoardCtrl.h"
#include "net/Datagram.h"
#include "support/ModalHelpers.h"
#include "support/ShownWindowTest.h"
#include "ui/BoardDialog.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

using namespace pebble;
using pebble::test::AnswerModal;
using pebble::test::ModalSeen;
using pebble::test::WatchForWindow;

namespace {

class Desktop : public pebble::test::ShownWindowTest {};

// ---------------------------------------------------------------------------------------------
// Keys of the board file commands

struct KeyCase {
    const char *label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int focus; // control id that has the focus
    bool opens;
    QFileDialog::AcceptMode mode;
};

std::ostream &operator<<(std::ostream &os, const KeyCase &c)
{
    return os << c.label;
}

class FileCommandKeys : public Desktop, public ::testing::WithParamInterface<KeyCase> {};

} // namespace

// Each case gives a control the focus and presses the key. A file dialog that opens has its accept
// mode recorded and is then cancelled. Any other modal is closed without its mode being recorded.
// The window must still be shown afterwards, and the board must equal a default-constructed Board,
// because cancelling must leave nothing behind.
TEST_P(FileCommandKeys, OpenTheCommandsFileDialogFromAnyControl)
{
    const KeyCase &c = GetParam();
    QWidget *focus = window->GetDlgItem(c.focus);
    ASSERT_NE(focus, nullptr);
    focus->setFocus(Qt::TabFocusReason);
    // Defaults to AcceptOpen, but it is compared with c.mode only when the case expects a dialog,
    // so the default never decides a case that opens nothing.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString title;
    const ModalSeen seen = AnswerModal([&] { QTest::keyClick(focus, c.key, c.modifiers); },
                                       [&](QWidget *modal) {
                                           if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                                               mode = dialog->acceptMode();
                                               // Rejecting cancels the command, so nothing is
                                               // loaded into the board or written.
                                               dialog->reject();
                                           } else {
                                               // seen.className still records this modal, so an
                                               // opening case that brings up something other than a
                                               // file dialog fails on the class check.
                                               modal->close();
                                           }
                                       });
    // Ctrl+S alone and a plain O must bring up no modal at all; a plain O is meant to go into the
    // control as typed text.
    EXPECT_EQ(seen.came, c.opens);
    if (c.opens) {
        EXPECT_EQ(seen.className, QStringLiteral("QFileDialog"));
        EXPECT_EQ(mode, c.mode);
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Board().Model(), pebble::Board()) << "a cancelled command changed the board";
}

// The lambda names each instance after its label, so every label must be a valid test name and
// differ from the others.
INSTANTIATE_TEST_SUITE_P(
    Table, FileCommandKeys,
    ::testing::Values(
        KeyCase{"CtrlOInTheMessageEntryLoads", Qt::Key_O, Qt::ControlModifier, IDC_MESSAGE, true,
                QFileDialog::AcceptOpen},
        KeyCase{"CtrlOInTheLogLoads", Qt::Key_O, Qt::ControlModifier, IDC_LOG, true, QFileDialog::AcceptOpen},
        KeyCase{"CtrlOOnTheColourButtonLoads", Qt::Key_O, Qt::ControlModifier, IDC_COLOR, true,
                QFileDialog::AcceptOpen},
        KeyCase{"CtrlShiftSInTheMessageEntrySaves", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, IDC_MESSAGE,
                true, QFileDialog::AcceptSave},
        KeyCase{"CtrlShiftSInTheLogSaves", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, IDC_LOG, true,
                QFileDialog::AcceptSave},
        KeyCase{"CtrlSAloneOpensNothing", Qt::Key_S, Qt::ControlModifier, IDC_MESSAGE, false, QFileDialog::AcceptOpen},
        KeyCase{"PlainOIsTyped", Qt::Key_O, Qt::NoModifier, IDC_MESSAGE, false, QFileDialog::AcceptOpen}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.label); });

// The system menu is opened at the window's top-left corner and found as the active popup. The
// texts, shortcuts and shortcut visibility of its non-separator entries are copied before it is
// closed. The checks then read those copies.
TEST_F(Desktop, WindowMenuShowsTheKeysBesideTheUnchangedEntries)
{
    struct Entry {
        QString text;
        QKeySequence keys;
        bool keysShown = false;
    };
    std::vector<Entry> entries;
    const bool came = WatchForWindow(
        [&] { window->ShowSystemMenu(window->mapToGlobal(QPoint(0, 0))); },
        []() -> QWidget * { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
        [&](QWidget *popup) {
            for (QAction *action : static_cast<QMenu *>(popup)->actions())
                if (!action->isSeparator())
                    entries.push_back({action->text(), action->shortcut(), action->isShortcutVisibleInContextMenu()});
            popup->close();
        },
        [](QWidget *popup) { popup->close(); }, 5000);
    ASSERT_TRUE(came);
    // Separators are skipped, so the indices below count entries only: entries[2] is load, [3] is
    // save-as, [4] is the version entry.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].text, QStringLiteral("Load..."));
    EXPECT_EQ(entries[2].keys, QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(entries[2].keysShown);
    EXPECT_EQ(entries[3].text, QStringLiteral("Save as..."));
    EXPECT_EQ(entries[3].keys, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_TRUE(entries[3].keysShown);
    EXPECT_TRUE(entries[4].keys.isEmpty()) << "the version entry has no key";
}

// Ctrl+O pressed inside the usage dialog must not stack a file dialog on top of it. The 50 ms wait
// gives a file dialog time to appear before the check.
TEST_F(Desktop, TheKeysDoNothingWhileADialogOfTheWindowIsUp)
{
    int fileDialogs = 0;
    const ModalSeen seen = AnswerModal([&] { window->OnSysCommand(IDM_VERSION); },
                                       [&](QWidget *modal) {
                                           QTest::keyClick(modal, Qt::Key_O, Qt::ControlModifier);
                                           QTest::qWait(50);
                                           if (qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                                               ++fileDialogs;
                                           if (auto *dialog = qobject_cast<QDialog *>(modal))
                                               dialog->reject();
                                       });
    ASSERT_TRUE(seen.came);
    EXPECT_EQ(seen.className, QStringLiteral("CUsageDialog"));
    EXPECT_EQ(fileDialogs, 0);
    // After the usage dialog is rejected, no modal may be left open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Accessible names, descriptions and tooltips

namespace {

// A widget without an accessible interface keeps the empty strings and NoRole, so any case
// expecting a name or a role fails rather than passing by default.
struct Described {
    QString name;
    QString description;
    QAccessible::Role role = QAccessible::NoRole;
};

Described Accessible(QWidget *widget)
{
    Described d;
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget)) {
        d.name = iface->text(QAccessible::Name);
        d.description = iface->text(QAccessible::Description);
        d.role = iface->role();
    }
    return d;
}

// tooltip is set only for the clickable controls, whose tooltip must repeat the accessible
// description word for word.
struct ControlCase {
    int id;
    const char *name;
    const char *description;
    QAccessible::Role role;
    bool tooltip; // the tooltip says what the description says
};

} // namespace

// Each failure message carries the control id. The ASSERT on a missing control ends the test at
// the first absent control.
TEST_F(Desktop, EveryIconControlTheBoardTheLogTheCountsAndTheReadoutAreNamedAndDescribed)
{
    // The expected texts are read with fromUtf8, so this source must stay UTF-8 encoded for the
    // comparisons to hold.
    const ControlCase cases[] = {
        {IDC_COLOR, "駒の色: 白", "配置する駒の色を変更します。いまは白を配置します。", QAccessible::Button, true},
        {IDC_CLEAR, "全消去", "盤上の駒を全て消去します。", QAccessible::Button, true},
        {IDC_CONNECT, "接続: 未接続", "ネットワークに接続します。いまは接続していません。", QAccessible::Button, true},
        {IDC_SEND, "送信", "メッセージを送信します。", QAccessible::Button, true},
        {IDC_LOGO, "Pebblecast", "クリックすると使用方法とバージョン情報を表示します。", QAccessible::Graphic, true},
        {IDC_BOARD, "盤",
         "左クリックで駒を配置し、右クリックで駒を消去します。矢印キーでマスを選び、スペースキーかEnterキーで"
         "選んだ色の駒を、Shift+スペースキーでもう一方の色の駒を配置し、DeleteキーかBackSpaceキーで駒を消去します。",
         QAccessible::Table, false},
        {IDC_LOG, "チャット", "メッセージと盤の変更の記録です。", QAccessible::EditableText, false},
        {IDC_BLACK_COUNT, "黒の駒の数: 0", "盤上の黒の駒の数です。", QAccessible::StaticText, false},
        {IDC_WHITE_COUNT, "白の駒の数: 0", "盤上の白の駒の数です。", QAccessible::StaticText, false},
        {IDC_POSITION, "ポインタの位置: なし", "マウスポインタの下にあるマスの列と行です。", QAccessible::StaticText,
         false},
    };
    for (const ControlCase &c : cases) {
        QWidget *control = window->GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        const Described d = Accessible(control);
        EXPECT_EQ(d.name, QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(d.description, QString::fromUtf8(c.description)) << c.id;
        EXPECT_EQ(d.role, c.role) << c.id;
        if (c.tooltip) {
            EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.description)) << c.id;
        }
    }
}

// The button toggles between two colours. After each of the three clicks, its accessible name, its
// description and its tooltip must all name the colour it now places.
TEST_F(Desktop, TheColourButtonSaysWhichColourItPlacesAfterEveryClick)
{
    auto *colour = static_cast<QPushButton *>(window->GetDlgItem(IDC_COLOR));
    for (const char *expected : {"黒", "白", "黒"}) {
        QTest::mouseClick(colour, Qt::LeftButton);
        const Described d = Accessible(colour);
        EXPECT_EQ(d.name, QStringLiteral("駒の色: ") + QString::fromUtf8(expected));
        EXPECT_TRUE(d.description.contains(QStringLiteral("いまは") + QString::fromUtf8(expected)))
            << d.description.toStdString();
        EXPECT_EQ(colour->toolTip(), d.description);
    }
    // Three toggles from the start give an odd count, which must leave Color() at 1.
    EXPECT_EQ(window->Color(), 1);
}

// Two stones are placed with the initial colour, the colour is toggled with OnColor, and one more
// stone is placed. That gives counts of 2 and 1. Moving the pointer onto cell (3, 15) first gives
// the position readout a cell to name.
TEST_F(Desktop, TheCountsAndTheReadoutNameWhatTheyShow)
{
    QTest::mouseMove(window.get(), pebble::test::CellPoint(*window, 3, 15));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 3, 15));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 4, 15));
    window->OnColor();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, pebble::test::CellPoint(*window, 5, 15));
    EXPECT_EQ(Accessible(window->GetDlgItem(IDC_WHITE_COUNT)).name, QStringLiteral("白の駒の数: 2"));
    EXPECT_EQ(Accessible(window->GetDlgItem(IDC_BLACK_COUNT)).name, QStringLiteral("黒の駒の数: 1"));
    // The readout's accessible name must be the fixed prefix followed by exactly the text
    // PositionText() shows.
    EXPECT_EQ(Accessible(window->GetDlgItem(IDC_POSITION)).name,
              QStringLiteral("ポインタの位置: ") + window->PositionText());
    EXPECT_TRUE(window->PositionText().startsWith(QStringLiteral("X:[0"))) << window->PositionText().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Attention

namespace {

// A window of another program, as far as the main window can tell: a top-level window that is
// not a dialog of it.
class OtherWindow {
public:
    // Showing a separate top-level widget gives the test something to move activation to, so the
    // main window can be made inactive.
    OtherWindow()
    {
        m_widget.resize(100, 100);
        m_widget.show();
    }
    // The wait result is ignored here; the tests assert afterwards that the main window really
    // lost activation.
    void Activate()
    {
        m_widget.activateWindow();
        (void)QTest::qWaitForWindowActive(&m_widget, 2000);
    }

private:
    // Held by value, so the widget is destroyed when the OtherWindow goes out of scope at the end
    // of the test.
    QWidget m_widget;
};

// Feeds the payload straight into OnPeerMessage, with no network involved. The length comes from
// strlen, so the terminator is not part of the payload.
void Chat(CBoardDialog &window, const char *line)
{
    window.OnPeerMessage(MSG_CHAT, reinterpret_cast<const std::uint8_t *>(line), std::strlen(line));
}

// The zeroed snapshot has its first byte set to CELL_BLACK, so that the board it carries is not
// the empty one.
void SendBoard(CBoardDialog &window, std::int32_t type)
{
    std::uint8_t snapshot[kSnapshotSize] = {};
    snapshot[0] = CELL_BLACK;
    window.OnPeerMessage(type, snapshot, sizeof snapshot);
}

// A failing ASSERT here returns only from this helper, and the calling test goes on.
void ActivateAgain(CBoardDialog &window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
}

} // namespace

// The flood of 2000 chat lines plus a board must raise exactly one request. The count rises again
// only after the window has been active in between and then lost activation.
TEST_F(Desktop, APeersChatLineOrBoardAsksForAttentionOnceWhileTheWindowIsNotActive)
{
    Chat(*window, "bob>while active");
    SendBoard(*window, MSG_BOARD);
    // While the window is active, neither chat nor a board raises a request.
    EXPECT_EQ(window->AttentionRequests(), 0) << "an active window needs no attention";

    OtherWindow other;
    other.Activate();
    ASSERT_FALSE(window->windowHandle()->isActive());
    for (int i = 0; i < 2000; ++i)
        Chat(*window, "bob>flood");
    SendBoard(*window, MSG_BOARD);
    EXPECT_EQ(window->AttentionRequests(), 1) << "once until the window is active again";

    ActivateAgain(*window);
    // A chat line arriving while the window is active adds nothing, so the count stays at 1.
    Chat(*window, "bob>seen");
    EXPECT_EQ(window->AttentionRequests(), 1);

    other.Activate();
    SendBoard(*window, MSG_BOARD);
    EXPECT_EQ(window->AttentionRequests(), 2) << "a board from a peer asks again";

    ActivateAgain(*window);
    other.Activate();
    // A reply the window adopts counts as a board from a peer, just like MSG_BOARD.
    SendBoard(*window, MSG_BOARD_REPLY);
    EXPECT_EQ(window->AttentionRequests(), 3) << "an adopted reply is a board from a peer";
}

// The first reply arrives while the window is active and is adopted, so it raises nothing. After
// that, with the window inactive, a join, a second reply and a datagram of type 14 must all leave
// the count at zero.
TEST_F(Desktop, NothingAsksForAttentionThatDoesNotReachTheUser)
{
    OtherWindow other;
    SendBoard(*window, MSG_BOARD_REPLY); // adopted while active: the copy is synced now
    other.Activate();
    const char join[] = "bob";
    // The length is 3, the bytes of "bob" without the terminator.
    window->OnPeerMessage(MSG_JOIN, reinterpret_cast<const std::uint8_t *>(join), 3);
    SendBoard(*window, MSG_BOARD_REPLY); // a reply after the first is ignored
    window->OnPeerMessage(14, reinterpret_cast<const std::uint8_t *>(join), 3);
    EXPECT_EQ(window->AttentionRequests(), 0);
}

TEST_F(Desktop, ADialogOfTheWindowCountsAsTheWindowBeingActive)
{
    // Starts at -1, so if the modal handler never runs, the final check fails instead of reading a
    // stale zero.
    int requests = -1;
    const ModalSeen seen = AnswerModal([&] { window->OnSysCommand(IDM_VERSION); },
                                       [&](QWidget *modal) {
                                           (void)QTest::qWaitForWindowActive(modal, 2000);
                                           // The chat line arrives while the usage dialog, not the
                                           // main window, holds activation. It must not raise a
                                           // request.
                                           Chat(*window, "bob>while the usage dialog is up");
                                           requests = window->AttentionRequests();
                                           static_cast<QDialog *>(modal)->reject();
                                       });
    ASSERT_TRUE(seen.came);
    EXPECT_EQ(requests, 0);
}
