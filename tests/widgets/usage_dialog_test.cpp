// The usage and version dialog: what it shows and how it closes.

#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "res/Artwork.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "support/ModalHelpers.h"
#include "ui/BoardDialog.h"
#include "ui/UsageDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

QStringList Texts(const QWidget &dialog)
{
    // Only non-empty label texts are kept, and they are sorted so that two dialogs compare equal
    // whatever order their children are in.
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    texts.sort();
    return texts;
}

// Runs the dialog modally; `act` runs once it is up. Returns the dialog's result, or -1 when it
// had to be closed by the watchdog.
int RunModal(CUsageDialog &dialog, const std::function<void()> &act)
{
    bool watchdog = false;
    // A zero timeout fires only once exec() below is running its event loop, so `act` meets the
    // dialog already shown.
    QTimer::singleShot(0, &dialog, act);
    // If `act` fails to close the dialog within 5 seconds, this closes it so the test cannot hang.
    // The flag tells that case apart from a result the dialog gave itself.
    QTimer::singleShot(5000, &dialog, [&] {
        watchdog = true;
        dialog.done(-1);
    });
    const int result = dialog.exec();
    return watchdog ? -1 : result;
}

// An action for RunModal: presses `key` on the widget with the keyboard focus (the dialog
// itself when none has it).
std::function<void()> PressOnFocus(CUsageDialog &dialog, Qt::Key key)
{
    return [&dialog, key] {
        // The key goes to the focused widget, as a real key press would, so the test sees whatever
        // the default button and Esc handling do there.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
        QTest::keyClick(target, key);
    };
}

// Runs `trigger`; reads the texts of the usage dialog it opens and closes it.
QStringList ReadUsageDialog(const std::function<void()> &trigger)
{
    QStringList texts;
    // Used both after the texts are read and as the action when no dialog turns up in time.
    const auto reject = [](QWidget *dialog) { static_cast<CUsageDialog *>(dialog)->reject(); };
    // The finder accepts only an active modal widget that is a CUsageDialog. Any other window
    // yields null.
    pebble::test::WatchForWindow(
        trigger, []() -> QWidget * { return qobject_cast<CUsageDialog *>(QApplication::activeModalWidget()); },
        [&](QWidget *dialog) {
            texts = Texts(*dialog);
            reject(dialog);
        },
        reject, /*timeoutMs=*/5000);
    return texts;
}

TEST(UsageDialog, IsCaptionedVersionInfoWithAFixedSize)
{
    CUsageDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Version Info..."));
    // DuSize converts dialog units to pixels, so the size is checked in the same units the
    // template uses.
    EXPECT_EQ(dialog.size(), DuSize(170, 169));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(UsageDialog, ExplainsTheThreeButtonsUnderAGroupBoxHeading)
{
    CUsageDialog dialog;
    const QStringList texts = Texts(dialog);
    for (const char *text :
         {"配置する駒の色を変更します。", "盤上の駒を全て消去します。", "ネットワークに接続します。"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    const auto groups = dialog.findChildren<QGroupBox *>();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first()->title(), QStringLiteral("使用方法"));
    EXPECT_EQ(groups.first()->geometry(), DuRect(5, 5, 160, 115));
}

TEST(UsageDialog, ShowsEachIconBesideItsExplanation)
{
    CUsageDialog dialog;
    struct Row {
        int iconId;
        const char *text;
        const char *pictureName; // what the icon shows
    };
    for (const Row row :
         {Row{pebble::IDI_WHITE, "配置する駒の色を変更します。", "マウスと白い駒の絵"},
          Row{pebble::IDI_CLEAR, "盤上の駒を全て消去します。", "拭き取る手の絵"},
          Row{pebble::IDI_ONLINE, "ネットワークに接続します。", "ネットワークケーブルのつながったコンピュータの絵"}}) {
        // The expected picture is the same icon rendered at 32 by 32, which the label's pixmap
        // must match pixel for pixel.
        const QImage expected = LoadIcon(row.iconId).pixmap(32, 32).toImage();
        ASSERT_FALSE(expected.isNull()) << row.iconId;
        const QLabel *icon = nullptr;
        const QLabel *text = nullptr;
        for (const QLabel *label : dialog.findChildren<QLabel *>()) {
            // The label's image is converted to the expected image's format first, so that only
            // the pixels, not the storage format, decide the match.
            if (!label->pixmap().isNull() && label->pixmap().toImage().convertToFormat(expected.format()) == expected)
                icon = label;
            if (label->text() == QString::fromUtf8(row.text))
                text = label;
        }
        ASSERT_TRUE(icon && text) << row.iconId;
        // The icon must end left of its text, and their tops may differ by at most one pixel.
        EXPECT_LT(icon->geometry().right(), text->geometry().left()) << row.iconId;
        EXPECT_LT(std::abs(icon->geometry().top() - text->geometry().top()), 2) << row.iconId;
        // To assistive technology: the picture is named after what it shows and labelled by the
        // explanation beside it.
        QAccessibleInterface *picture = QAccessible::queryAccessibleInterface(const_cast<QLabel *>(icon));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->text(QAccessible::Name), QString::fromUtf8(row.pictureName));
        // The buddy link lets the explanation label the picture. The relations loop below checks
        // that assistive technology reports exactly that.
        EXPECT_EQ(text->buddy(), icon) << row.iconId;
        QAccessibleInterface *label = QAccessible::queryAccessibleInterface(const_cast<QLabel *>(text));
        bool labelled = false;
        for (const auto &[other, relation] : picture->relations(QAccessible::Label))
            labelled = labelled || (other == label && relation == QAccessible::Label);
        EXPECT_TRUE(labelled) << row.iconId << ": the explanation does not label the picture";
    }
}

TEST(UsageDialog, HasTwoCreditLinesAndADefaultOkButtonThatIsTheOnlyTabStop)
{
    CUsageDialog dialog;
    int credits = 0;
    // The two credit lines are found by their template rectangles, and only labels with text are
    // counted.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->geometry() == DuRect(5, 125, 160, 8) || label->geometry() == DuRect(5, 135, 160, 8))
            credits += label->text().isEmpty() ? 0 : 1;
    EXPECT_EQ(credits, 2);
    const auto buttons = dialog.findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(buttons.first()->isDefault());
    EXPECT_EQ(buttons.first()->geometry(), DuRect(105, 150, 60, 15));
    // Every child other than the OK button must be left out of the tab chain, so Tab can reach
    // only OK.
    for (const QWidget *child : dialog.findChildren<QWidget *>()) {
        if (child != buttons.first()) {
            EXPECT_FALSE(child->focusPolicy() & Qt::TabFocus) << child->metaObject()->className();
        }
    }
}

TEST(UsageDialog, ClosesWithEsc)
{
    CUsageDialog dialog;
    const int result = RunModal(dialog, PressOnFocus(dialog, Qt::Key_Escape));
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(UsageDialog, ClosesWithEnterAndWithTheOkButton)
{
    {
        CUsageDialog dialog;
        // Return closes with Accepted because OK is the default button.
        const int result = RunModal(dialog, PressOnFocus(dialog, Qt::Key_Return));
        EXPECT_EQ(result, QDialog::Accepted);
    }
    {
        CUsageDialog dialog;
        const int result =
            RunModal(dialog, [&] { QTest::mouseClick(dialog.findChild<QPushButton *>(), Qt::LeftButton); });
        EXPECT_EQ(result, QDialog::Accepted);
    }
}

TEST(UsageDialog, FromTheLogoTheMenuAndF1ShowsTheSameContentAndLeavesTheWindowAsItWas)
{
    CBoardDialog window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList fromLogo = ReadUsageDialog(
        [&] { QTest::mouseClick(&window, Qt::LeftButton, {}, window.GetDlgItem(IDC_LOGO)->geometry().center()); });
    const QStringList fromMenu = ReadUsageDialog([&] { window.OnSysCommand(IDM_VERSION); });
    // F1, wherever the focus is, also on the board.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The board has the focus here, to show that F1 reaches the window's shortcut even from the
    // board.
    window.Board().setFocus(Qt::TabFocusReason);
    const QStringList fromF1 = ReadUsageDialog([&] { QTest::keyClick(&window.Board(), Qt::Key_F1); });
    EXPECT_FALSE(fromLogo.isEmpty());
    EXPECT_EQ(fromLogo, fromMenu);
    EXPECT_EQ(fromLogo, fromF1);
    // After three openings, the colour, the board, the log and the window's visibility must all be
    // as they were at start.
    EXPECT_EQ(window.Color(), 0);
    EXPECT_EQ(window.Board().Model(), pebble::Board());
    EXPECT_TRUE(window.Log().toPlainText().isEmpty());
    EXPECT_TRUE(window.isVisible());
}

} // namespace
