// The real session settings dialog, driven with keyboard input: what it shows when it opens,
// its tab order, the validation of its fields (one message, the field focused with its text
// selected, the dialog still open), the name field's byte limit, and Cancel.

#include "app/Cp932.h"
#include "net/PeerSocket.h"
#include "net/SessionDialog.h"
#include "res/Icons.h"
#include "support/ModalHelpers.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using pebble::test::Cp932;
using pebble::test::ModalScript;
using pebble::test::SessionFields;
using pebble::test::ShownFields;

namespace {

const QString kNotAnInteger = QStringLiteral("正の整数を入力してください。");
const QString kBadRange = QStringLiteral("1500 から 2000 までの整数を入力してください。");
const QString kNameTooLong = QStringLiteral("6 文字以内で入力してください。");

QString ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The widget with the keyboard focus, which must lie in the dialog. The offscreen platform has
// no window manager to hand activation back to the dialog when a message box over it closes;
// the dialog is activated here as a window manager would, and its focus child then takes the
// keyboard focus.
QWidget *Focused(QDialog &dialog)
{
    if (!dialog.isActiveWindow()) {
        dialog.activateWindow();
        (void)QTest::qWaitForWindowActive(&dialog, 2000);
    }
    QWidget *focus = QApplication::focusWidget();
    return focus && dialog.isAncestorOf(focus) ? focus : nullptr;
}

// Types `text` into a widget, one key press per character. Characters beyond Latin-1 (kana,
// kanji) arrive as key events carrying the character, as a keyboard layout delivers them.
void Type(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Replaces the whole text of a field with `text`, typed key by key.
void TypeInto(QLineEdit *field, const QString &text)
{
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    Type(field, text);
}

// Replaces the whole text of a field with `text` through the clipboard (Ctrl+A, Ctrl+V).
void PasteInto(QLineEdit *field, const QString &text)
{
    QApplication::clipboard()->setText(text);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// What a refused OK left behind, read while the dialog is still open.
struct AfterRefusal {
    bool visible = false;
    QString focused;
    QString text;
    QString selected;
    bool allSelected = false;
};

AfterRefusal Inspect(CSessionDialog &d, QLineEdit *field)
{
    AfterRefusal r;
    r.visible = d.isVisible();
    QWidget *f = Focused(d);
    r.focused = f ? f->objectName() : QStringLiteral("<none>");
    r.text = field->text();
    r.selected = field->selectedText();
    r.allSelected = field->text().isEmpty() || (field->selectionStart() == 0 && r.selected == field->text());
    return r;
}

// The steps that follow a refused OK: the message box answered, then what the dialog shows
// read into `after` (with `field` the one that was refused) and the dialog cancelled.
void InspectAfterRefusal(ModalScript &script, AfterRefusal &after, QLineEdit *(CSessionDialog::*field)() const)
{
    script.Box(QMessageBox::Ok);
    script.Dialog<CSessionDialog>([&after, field](CSessionDialog &d) {
        after = Inspect(d, (d.*field)());
        d.reject();
    });
}

class SessionDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg.m_nPort = 1500;
        dlg.m_strName = Cp932("太郎");
        dlg.m_bNoRoute = 1;
    }

    // What `field` holds once `enter` has put text into it in the running dialog, which is then
    // cancelled.
    QString EnteredText(QLineEdit *(CSessionDialog::*field)() const, const std::function<void(QLineEdit *)> &enter)
    {
        ModalScript script;
        QString text;
        script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
            enter((d.*field)());
            text = (d.*field)()->text();
            d.reject();
        });
        dlg.exec();
        return text;
    }

    CSessionDialog dlg;
};

} // namespace

TEST_F(SessionDialogTest, OpensWithPort1500TheCurrentNameTheBoxCheckedAndFocusInThePort)
{
    ModalScript script;
    SessionFields shown;
    QString focused;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        shown = ShownFields(d);
        QWidget *f = Focused(d);
        focused = f ? f->objectName() : QString();
        d.reject();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(shown.port, QStringLiteral("1500"));
    EXPECT_EQ(shown.name, QStringLiteral("太郎"));
    EXPECT_TRUE(shown.noRoute);
    EXPECT_EQ(focused, QStringLiteral("port"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Session"));
    EXPECT_EQ(script.Unexpected(), 0);
}

TEST_F(SessionDialogTest, ShowsAnUncheckedBoxWhenThePresetSaysSo)
{
    dlg.m_bNoRoute = 0;
    ModalScript script;
    std::optional<bool> checked;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        checked = d.NoRouteBox()->isChecked();
        QTest::keyClick(Focused(d), Qt::Key_Return);
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    ASSERT_TRUE(checked.has_value());
    EXPECT_FALSE(*checked);
    EXPECT_EQ(dlg.m_bNoRoute, 0);
}

TEST_F(SessionDialogTest, TabVisitsPortOkCancelNameAndBoxInTemplateOrder)
{
    ModalScript script;
    QStringList visited;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        for (int i = 0; i < 6; ++i) {
            QWidget *f = Focused(d);
            visited << (f ? f->objectName() : QStringLiteral("<none>"));
            QTest::keyClick(f ? f : &d, Qt::Key_Tab);
        }
        d.reject();
    });
    dlg.exec();
    EXPECT_EQ(visited, (QStringList{"port", "ok", "cancel", "name", "noRoute", "port"}));
}

// ---------------------------------------------------------------------------------------------
// The port field

namespace {

struct PortEntry {
    const char *label;
    QString text;
    bool paste;         // false: typed key by key
    QString message;    // empty: accepted
    std::uint32_t port; // when accepted
};

std::ostream &operator<<(std::ostream &os, const PortEntry &e)
{
    return os << e.label;
}

class PortEntryTest : public SessionDialogTest, public ::testing::WithParamInterface<PortEntry> {};

} // namespace

TEST_P(PortEntryTest, IsAcceptedOrRefusedWithOneMessageAndTheFieldSelected)
{
    const PortEntry &e = GetParam();
    ModalScript script;
    AfterRefusal after;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        if (e.paste)
            PasteInto(d.PortEdit(), e.text);
        else
            TypeInto(d.PortEdit(), e.text);
        ASSERT_EQ(d.PortEdit()->text(), e.text) << "the field did not take the entry";
        // Leave the focus elsewhere, so that the refusal has to bring it back.
        d.NameEdit()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.NameEdit(), Qt::Key_Return);
    });
    if (!e.message.isEmpty()) {
        InspectAfterRefusal(script, after, &CSessionDialog::PortEdit);
    }
    const int result = dlg.exec();
    EXPECT_TRUE(script.WaitDone(2000));
    EXPECT_EQ(script.Unexpected(), 0) << script.UnexpectedDescriptions().join("; ").toStdString();

    if (e.message.isEmpty()) {
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_TRUE(script.Boxes().empty());
        EXPECT_EQ(dlg.m_nPort, e.port);
        EXPECT_EQ(dlg.m_strName, Cp932("太郎"));
        EXPECT_EQ(dlg.m_bNoRoute, 1);
        return;
    }
    EXPECT_EQ(result, QDialog::Rejected) << "only Cancel may close it after a refusal";
    ASSERT_EQ(script.Boxes().size(), 1u) << "the message appears exactly once";
    const auto &box = script.Boxes().front();
    EXPECT_EQ(box.text, e.message);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.title, ApplicationTitle());
    EXPECT_FALSE(box.title.isEmpty());
    EXPECT_TRUE(after.visible) << "the dialog stays open";
    EXPECT_EQ(after.focused, QStringLiteral("port"));
    EXPECT_EQ(after.text, e.text);
    EXPECT_TRUE(after.allSelected) << "selected: \"" << after.selected.toStdString() << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, PortEntryTest,
                         ::testing::Values(PortEntry{"Empty", QString(), false, kNotAnInteger, 0},
                                           PortEntry{"Blanks", QStringLiteral("   "), true, kNotAnInteger, 0},
                                           PortEntry{"PlusSignAlone", QStringLiteral("+"), true, kNotAnInteger, 0},
                                           PortEntry{"MinusSignAlone", QStringLiteral("-"), true, kNotAnInteger, 0},
                                           PortEntry{"Negative", QStringLiteral("-1500"), true, kNotAnInteger, 0},
                                           PortEntry{"Letters", QStringLiteral("15a0"), true, kNotAnInteger, 0},
                                           PortEntry{"Below", QStringLiteral("1499"), false, kBadRange, 0},
                                           PortEntry{"Lowest", QStringLiteral("1500"), false, QString(), 1500},
                                           PortEntry{"Highest", QStringLiteral("2000"), false, QString(), 2000},
                                           PortEntry{"Above", QStringLiteral("2001"), false, kBadRange, 0},
                                           PortEntry{"Beyond32Bits", QStringLiteral("4294967296"), false, kBadRange, 0},
                                           PortEntry{"PlusSignBeforeDigits", QStringLiteral("+1600"), true, QString(),
                                                     1600},
                                           PortEntry{"BlanksAround", QStringLiteral(" 1700\t"), true, QString(), 1700}),
                         [](const ::testing::TestParamInfo<PortEntry> &info) { return std::string(info.param.label); });

TEST_F(SessionDialogTest, PortFieldRefusesTypedCharactersOtherThanDigits)
{
    // Full-width digits are digits to Unicode, but not to a number field.
    const QString text = EnteredText(&CSessionDialog::PortEdit,
                                     [](QLineEdit *field) { TypeInto(field, QStringLiteral("-1+6 a0.0１５")); });
    EXPECT_EQ(text, QStringLiteral("1600"));
}

TEST_F(SessionDialogTest, AfterARefusalACorrectedPortIsAccepted)
{
    ModalScript script;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        TypeInto(d.PortEdit(), QStringLiteral("2001"));
        QTest::keyClick(d.PortEdit(), Qt::Key_Return);
    });
    script.Box(QMessageBox::Ok);
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        // The text is selected, so typing replaces it.
        Type(Focused(d), QStringLiteral("1999"));
        QTest::keyClick(Focused(d), Qt::Key_Return);
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nPort, 1999u);
    EXPECT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Unexpected(), 0);
}

TEST_F(SessionDialogTest, ABadPortIsReportedAloneAndTheNameIsNotChecked)
{
    ModalScript script;
    AfterRefusal after;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        TypeInto(d.PortEdit(), QStringLiteral("99"));
        // A name the field would not take by typing; only the port's message may appear.
        d.NameEdit()->setText(QStringLiteral("abcdefgh"));
        QTest::keyClick(d.PortEdit(), Qt::Key_Return);
    });
    InspectAfterRefusal(script, after, &CSessionDialog::PortEdit);
    dlg.exec();
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, kBadRange);
    EXPECT_EQ(after.focused, QStringLiteral("port"));
    EXPECT_EQ(script.Unexpected(), 0);
}

// ---------------------------------------------------------------------------------------------
// The name field

namespace {

struct NameEntry {
    const char *label;
    QString typed;
    QString shown; // what the field holds afterwards
};

std::ostream &operator<<(std::ostream &os, const NameEntry &e)
{
    return os << e.label;
}

class NameEntryTest : public SessionDialogTest, public ::testing::WithParamInterface<NameEntry> {};

} // namespace

TEST_P(NameEntryTest, TakesAtMostSixBytesAndIsAcceptedAsShown)
{
    const NameEntry &e = GetParam();
    ModalScript script;
    QString shown;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        TypeInto(d.NameEdit(), e.typed);
        shown = d.NameEdit()->text();
        QTest::keyClick(d.NameEdit(), Qt::Key_Return);
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(shown, e.shown);
    EXPECT_EQ(dlg.m_strName, Cp932(e.shown.toUtf8().constData()));
    EXPECT_LE(dlg.m_strName.size(), 6u);
    EXPECT_TRUE(script.Boxes().empty()) << "the length message does not appear in normal use";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameEntryTest,
    ::testing::Values(
        NameEntry{"SixSingleBytes", QStringLiteral("abcdef"), QStringLiteral("abcdef")},
        NameEntry{"SeventhByteRefused", QStringLiteral("abcdefg"), QStringLiteral("abcdef")},
        NameEntry{"ThreeDoubleByteCharacters", QStringLiteral("太郎花"), QStringLiteral("太郎花")},
        NameEntry{"FourthDoubleByteCharacterRefused", QStringLiteral("太郎花子"), QStringLiteral("太郎花")},
        // Five bytes, then a double-byte character would make seven: refused; a single byte
        // still fits.
        NameEntry{"DoubleByteCharacterAsSixthAndSeventhByteRefused", QStringLiteral("abcde太f"),
                  QStringLiteral("abcdef")},
        NameEntry{"MixedWidthsUpToSixBytes", QStringLiteral("a太郎b花"), QStringLiteral("a太郎b")},
        NameEntry{"HalfWidthKatakanaAreOneByteEach", QStringLiteral("ﾀﾛｳﾀﾛｳﾀ"), QStringLiteral("ﾀﾛｳﾀﾛｳ")},
        NameEntry{"BlanksOnly", QStringLiteral("   "), QStringLiteral("   ")},
        NameEntry{"WithTheLineSeparator", QStringLiteral("a>b"), QStringLiteral("a>b")},
        // Hangul has no code page 932 form: the field refuses it.
        NameEntry{"CharacterWithoutCodePage932FormRefused", QStringLiteral("a한b"), QStringLiteral("ab")}),
    [](const ::testing::TestParamInfo<NameEntry> &info) { return std::string(info.param.label); });

TEST_F(SessionDialogTest, PastedNameIsLimitedToSixBytesToo)
{
    const QString shown =
        EnteredText(&CSessionDialog::NameEdit, [](QLineEdit *field) { PasteInto(field, QStringLiteral("太郎花子")); });
    EXPECT_LE(pebble::text::ToCp932(shown.toStdString()).value_or("1234567").size(), 6u) << shown.toStdString();
}

TEST_F(SessionDialogTest, EmptyNameKeepsTheDialogOpenWithoutAMessage)
{
    ModalScript script(/*unexpectedGraceMs=*/300);
    bool visibleAfterOk = false;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        TypeInto(d.NameEdit(), QString());
        QTest::keyClick(d.NameEdit(), Qt::Key_Return);
        // Long enough for a message box to appear and be counted as unexpected.
        QTest::qWait(600);
        visibleAfterOk = d.isVisible();
        d.reject();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(visibleAfterOk);
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(script.Unexpected(), 0);
}

TEST_F(SessionDialogTest, NameTooLongForTheFieldIsReportedWithTheNameSelected)
{
    // The field refuses a seventh byte from the keyboard; this covers the check behind it,
    // for text set by other means.
    ModalScript script;
    AfterRefusal after;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        d.NameEdit()->setText(QStringLiteral("abcdefg"));
        QTest::keyClick(d.PortEdit(), Qt::Key_Return);
    });
    InspectAfterRefusal(script, after, &CSessionDialog::NameEdit);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, kNameTooLong);
    EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(after.visible);
    EXPECT_EQ(after.focused, QStringLiteral("name"));
    EXPECT_EQ(after.selected, QStringLiteral("abcdefg"));
    EXPECT_EQ(dlg.m_strName, Cp932("太郎")) << "a refused OK leaves the members alone";
}

// ---------------------------------------------------------------------------------------------
// Closing without OK

TEST_F(SessionDialogTest, CheckBoxIsReadWhenOkIsPressed)
{
    ModalScript script;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        d.NoRouteBox()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.NoRouteBox(), Qt::Key_Space);
        d.findChild<QPushButton *>(QStringLiteral("ok"))->click();
    });
    ASSERT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_bNoRoute, 0);
}

TEST_F(SessionDialogTest, CancelAndEscapeEndWithoutReadingTheFields)
{
    for (const bool escape : {false, true}) {
        ModalScript script;
        script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
            TypeInto(d.NameEdit(), QStringLiteral("jiro"));
            TypeInto(d.PortEdit(), QStringLiteral("1777"));
            if (escape)
                QTest::keyClick(d.PortEdit(), Qt::Key_Escape);
            else
                d.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected) << (escape ? "Esc" : "Cancel");
        EXPECT_EQ(dlg.m_nPort, 1500u);
        EXPECT_EQ(dlg.m_strName, Cp932("太郎"));
        EXPECT_TRUE(script.Boxes().empty());
    }
}

TEST(SessionDialogFromMainWindow, CancelLeavesTheDisplayNameAndTheCopyOffline)
{
    ModalScript script; // first, so that any box the window shows is answered
    CBoardDialog window;
    window.SetName("taro");
    window.show();
    SessionFields shown;
    script.Dialog<CSessionDialog>([&](CSessionDialog &d) {
        shown = ShownFields(d);
        TypeInto(d.NameEdit(), QStringLiteral("jiro"));
        d.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    });
    window.OnConnect();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(shown.port, QStringLiteral("1500"));
    EXPECT_EQ(shown.name, QStringLiteral("taro"));
    EXPECT_TRUE(shown.noRoute);
    EXPECT_EQ(window.Name(), "taro");
    EXPECT_EQ(window.Socket(), nullptr);
    QWidget *connect = window.GetDlgItem(IDC_CONNECT);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->property("iconId").toInt(), pebble::IDI_OFFLINE);
    EXPECT_TRUE(script.Boxes().empty());
}
