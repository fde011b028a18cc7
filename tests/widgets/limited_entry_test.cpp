// The two byte-limited entries, the main window's message entry (50 bytes of code page 932)
// and the session dialog's name field (6 bytes): what each takes of an insertion, by every way
// text comes in (typed key by key, several characters from one key, pasted with the keyboard
// or the context menu, dropped, committed by an input method with or without a preedit, over a
// selection or a range the input method replaces). An insertion that does not fit is cut to its
// longest leading part that fits, ending on a whole character; one that holds a character code
// page 932 cannot encode is refused whole.

#include "app/Cp932.h"
#include "chat/LogEdit.h"
#include "net/SessionDialog.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using pebble::test::LogLines;

namespace {

enum class Field { Message, Name };
enum class How {
    Typed,           // one key press per character
    OneKey,          // one key press delivering all the characters
    Pasted,          // Ctrl+V
    MenuPasted,      // the Paste entry of the field's context menu
    Dropped,         // dropped at the end of the text
    Committed,       // an input method commits it at once
    PreeditCommitted // an input method shows it as preedit first, then commits it
};

struct Insertion {
    const char *label;
    Field field;
    QString before;
    int selStart;  // cursor position, or start of the selection; -1: the end of the text
    int selLength; // 0: no selection
    QString inserted;
    How how;
    QString after;
    int bytes;            // code page 932 bytes of `after`
    int replaceStart = 0; // the range around the cursor that a commit replaces
    int replaceLength = 0;
};

std::ostream &operator<<(std::ostream &os, const Insertion &i)
{
    return os << i.label;
}

int Cp932Bytes(const QString &text)
{
    const auto bytes = pebble::text::ToCp932(text.toStdString());
    return bytes ? static_cast<int>(bytes->size()) : -1;
}

void SendKeyText(QWidget *field, const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
}

void SendInputMethod(QWidget *field, const QString &preedit, const QString &commit, int start = 0, int length = 0)
{
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit, start, length);
    QApplication::sendEvent(field, &event);
}

// Opens the field's context menu with the mouse and chooses Paste.
bool PasteFromContextMenu(QLineEdit *field)
{
    const QPoint at(4, field->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
    QApplication::sendEvent(field, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    QAction *paste = nullptr;
    for (QAction *action : menu->actions())
        if (action->text().startsWith(QLineEdit::tr("&Paste")))
            paste = action;
    if (paste)
        paste->trigger();
    menu->close();
    return paste != nullptr;
}

void Drop(QLineEdit *field, const QString &text)
{
    QMimeData data;
    data.setText(text);
    // The toolkit hands a drop only to a widget that took the drag when it entered.
    const QPoint at(field->width() - 2, field->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
}

class LimitedEntry : public ::testing::TestWithParam<Insertion> {
protected:
    QLineEdit *Open(Field field)
    {
        if (field == Field::Message) {
            window = std::make_unique<CBoardDialog>();
            window->show();
            return &window->MessageEdit();
        }
        dialog = std::make_unique<CSessionDialog>();
        dialog->show();
        return dialog->NameEdit();
    }

    std::unique_ptr<CBoardDialog> window;
    std::unique_ptr<CSessionDialog> dialog;
};

} // namespace

TEST_P(LimitedEntry, TakesTheLongestLeadingPartThatFits)
{
    const Insertion &i = GetParam();
    QLineEdit *field = Open(i.field);
    field->setText(i.before);
    field->setFocus(Qt::OtherFocusReason);
    const int start = i.selStart < 0 ? static_cast<int>(i.before.size()) : i.selStart;
    if (i.selLength > 0)
        field->setSelection(start, i.selLength);
    else
        field->setCursorPosition(start);

    switch (i.how) {
    case How::Typed:
        for (const QChar ch : i.inserted)
            SendKeyText(field, QString(ch));
        break;
    case How::OneKey: SendKeyText(field, i.inserted); break;
    case How::Pasted:
        QApplication::clipboard()->setText(i.inserted);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        break;
    case How::MenuPasted:
        QApplication::clipboard()->setText(i.inserted);
        ASSERT_TRUE(PasteFromContextMenu(field)) << "the context menu offers Paste";
        break;
    case How::Dropped: Drop(field, i.inserted); break;
    case How::Committed: SendInputMethod(field, QString(), i.inserted, i.replaceStart, i.replaceLength); break;
    case How::PreeditCommitted:
        SendInputMethod(field, i.inserted, QString());
        EXPECT_EQ(field->text(), i.before.left(start) + i.before.mid(start + i.selLength))
            << "a preedit is not yet part of the text";
        SendInputMethod(field, QString(), i.inserted, i.replaceStart, i.replaceLength);
        break;
    }

    EXPECT_EQ(field->text(), i.after);
    EXPECT_EQ(Cp932Bytes(field->text()), i.bytes);
    EXPECT_LE(Cp932Bytes(field->text()), i.field == Field::Message ? 50 : 6);
}

namespace {

const QString k48a(48, QLatin1Char('a'));
const QString k40a(40, QLatin1Char('a'));
const QString k24A(24, QChar(0x3042));                             // あ x 24: 48 bytes
const QString k49 = QString(24, QChar(0x3042)) + QLatin1Char('x'); // 49 bytes

} // namespace

INSTANTIATE_TEST_SUITE_P(
    NameField, LimitedEntry,
    ::testing::Values(
        Insertion{"TypedStopsAtTheThirdDoubleByteCharacter", Field::Name, "", -1, 0, "太郎花子", How::Typed, "太郎花",
                  6},
        Insertion{"TypedDoubleByteCharacterWithOneByteLeftChangesNothing", Field::Name, "abcde", -1, 0, "太",
                  How::Typed, "abcde", 5},
        Insertion{"TypedHalfWidthKatakanaTakesTheLastByte", Field::Name, "abcde", -1, 0, "ｱ", How::Typed, "abcdeｱ", 6},
        Insertion{"OneKeyDeliveringFourCharactersIsCut", Field::Name, "", -1, 0, "太郎花子", How::OneKey, "太郎花", 6},
        Insertion{"PasteIsCutToThreeDoubleByteCharacters", Field::Name, "", -1, 0, "太郎花子", How::Pasted, "太郎花",
                  6},
        Insertion{"PasteFillsTheLastTwoBytes", Field::Name, "abcd", -1, 0, "太郎", How::Pasted, "abcd太", 6},
        Insertion{"PasteWhoseFirstCharacterDoesNotFitChangesNothing", Field::Name, "abcde", -1, 0, "太f", How::Pasted,
                  "abcde", 5},
        Insertion{"PasteNeverEndsInHalfADoubleByteCharacter", Field::Name, "abcd", -1, 0, "ｱ太", How::Pasted, "abcdｱ",
                  5},
        Insertion{"PastedHalfWidthKatakanaAreOneByteEach", Field::Name, "", -1, 0, "ﾀﾛｳﾀﾛｳﾀ", How::Pasted, "ﾀﾛｳﾀﾛｳ", 6},
        Insertion{"PasteInTheMiddleKeepsTheTextAfterTheCursor", Field::Name, "abcd", 2, 0, "太郎", How::Pasted,
                  "ab太cd", 6},
        Insertion{"PasteOverASelectionHasItsRoom", Field::Name, "太郎花", 1, 1, "ｱｲｳ", How::Pasted, "太ｱｲ花", 6},
        Insertion{"PasteWithACharacterCodePage932CannotEncodeIsRefusedWhole", Field::Name, "ab", -1, 0, "c한d",
                  How::Pasted, "ab", 2},
        Insertion{"ContextMenuPasteIsCut", Field::Name, "a", -1, 0, "太郎花子", How::MenuPasted, "a太郎", 5},
        Insertion{"DropIsCut", Field::Name, "ab", -1, 0, "太郎花子", How::Dropped, "ab太郎", 6},
        Insertion{"InputMethodCommitIsCut", Field::Name, "ab", -1, 0, "太郎花子", How::Committed, "ab太郎", 6},
        Insertion{"InputMethodCommitAfterPreeditIsCut", Field::Name, "太郎", -1, 0, "花子", How::PreeditCommitted,
                  "太郎花", 6},
        Insertion{"InputMethodCommitOverASelectionHasItsRoom", Field::Name, "太郎花", 1, 2, "ﾀﾛｳﾊﾅｺ", How::Committed,
                  "太ﾀﾛｳﾊ", 6},
        Insertion{"InputMethodCommitReplacingTheCharacterBeforeTheCursorHasItsRoom", Field::Name, "太郎花", -1, 0,
                  "ﾀﾛｳﾊﾅ", How::Committed, "太郎ﾀﾛ", 6, -1, 1},
        Insertion{"InputMethodCommitThatDoesNotFitAtAllChangesNothing", Field::Name, "abcde", -1, 0, "太",
                  How::PreeditCommitted, "abcde", 5},
        Insertion{"InputMethodCommitWithACharacterCodePage932CannotEncodeIsRefusedWhole", Field::Name, "ab", -1, 0,
                  "c😀", How::Committed, "ab", 2},
        // Control characters never enter: a line break becomes a space, the others are dropped;
        // a character whose bytes read back as another one is refused like one without bytes.
        Insertion{"PastedNulIsDropped", Field::Name, "", -1, 0, QString::fromUtf8("ab\0cd", 5), How::Pasted, "abcd", 4},
        Insertion{"PastedLineBreakBecomesASpace", Field::Name, "", -1, 0, "ab\r\ncd", How::Pasted, "ab cd", 5},
        Insertion{"DroppedLineBreakBecomesASpace", Field::Name, "a", -1, 0, "b\nc", How::Dropped, "ab c", 4},
        Insertion{"PasteWithAYenSignIsRefusedWhole", Field::Name, "ab", -1, 0, "¥1", How::Pasted, "ab", 2},
        Insertion{"TypedWaveDashChangesNothing", Field::Name, "ab", -1, 0, "〜", How::Typed, "ab", 2},
        Insertion{"InputMethodCommitOfAWaveDashIsRefused", Field::Name, "ab", -1, 0, "〜", How::Committed, "ab", 2}),
    [](const ::testing::TestParamInfo<Insertion> &info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    MessageEntry, LimitedEntry,
    ::testing::Values(
        Insertion{"PasteTakesOneDoubleByteCharacterIntoTheLastTwoBytes", Field::Message, k48a, -1, 0, "あいう",
                  How::Pasted, k48a + "あ", 50},
        Insertion{"PasteWhoseFirstCharacterNeedsTwoBytesWithOneLeftChangesNothing", Field::Message, k49, -1, 0, "あｱ",
                  How::Pasted, k49, 49},
        Insertion{"PastedHalfWidthKatakanaFillTheLastTwoBytes", Field::Message, k24A, -1, 0, "ｱｲｳ", How::Pasted,
                  k24A + "ｱｲ", 50},
        Insertion{"PasteOfSixtyBytesIsCutToFifty", Field::Message, "", -1, 0, QString(60, QLatin1Char('x')),
                  How::Pasted, QString(50, QLatin1Char('x')), 50},
        Insertion{"InputMethodCommitIsCutToTheFiftiethByte", Field::Message, k40a, -1, 0, "今日は良い天気ですね",
                  How::Committed, k40a + "今日は良い", 50},
        Insertion{"InputMethodCommitAfterPreeditIsCut", Field::Message, k48a, -1, 0, "ですね", How::PreeditCommitted,
                  k48a + "で", 50},
        Insertion{"InputMethodCommitThatDoesNotFitAtAllChangesNothing", Field::Message, k49, -1, 0, "ですね",
                  How::PreeditCommitted, k49, 49},
        Insertion{"TypedHalfWidthKatakanaTakesTheFiftiethByte", Field::Message, k49, -1, 0, "ｱｲ", How::Typed, k49 + "ｱ",
                  50},
        Insertion{"ContextMenuPasteIsCut", Field::Message, k48a, -1, 0, "xyz", How::MenuPasted, k48a + "xy", 50},
        // The drop point lies where the scrolled text puts it; the result does not depend on it.
        Insertion{"DropIsCut", Field::Message, k48a, -1, 0, "aaa", How::Dropped, QString(50, QLatin1Char('a')), 50},
        Insertion{"PastedCrLfBecomesOneSpace", Field::Message, "", -1, 0, "hi\r\nmallory>x", How::Pasted,
                  "hi mallory>x", 12},
        Insertion{"PastedNulIsDroppedAndWhatFollowsKept", Field::Message, "", -1, 0, QString::fromUtf8("abc\0def", 7),
                  How::Pasted, "abcdef", 6},
        Insertion{"PastedBreakCountsAsTheSpaceItBecomes", Field::Message, k48a, -1, 0, "x\ny", How::Pasted, k48a + "x ",
                  50},
        Insertion{"PastedControlsAloneChangeNothing", Field::Message, "ab", -1, 0, "\x01\x1b\x7f", How::Pasted, "ab",
                  2},
        Insertion{"ContextMenuPastedBreakBecomesASpace", Field::Message, "a", -1, 0, "b\nc", How::MenuPasted, "ab c",
                  4},
        Insertion{"InputMethodCommittedTabIsDropped", Field::Message, "a", -1, 0, "b\tc", How::Committed, "abc", 3},
        Insertion{"PastedWaveDashIsRefusedWhole", Field::Message, "", -1, 0, "a〜b", How::Pasted, "", 0},
        Insertion{"PastedYenSignIsRefusedWhole", Field::Message, "x", -1, 0, "¥100", How::Pasted, "x", 1}),
    [](const ::testing::TestParamInfo<Insertion> &info) { return std::string(info.param.label); });

// What the entry shows after a paste is what goes out and what the log shows: a paste cut to the
// limit, and a pasted line break, which cannot start a line under another name in anyone's log.
TEST(LimitedMessageEntry, SendsAPasteAsShown)
{
    struct Case {
        const char *what;
        QString pasted;
        QString shown;
    };
    const Case cases[] = {
        {"cut to 50 bytes", QString(30, QChar(0x5B57)), QString(25, QChar(0x5B57))}, // 字 x 30: 60 bytes
        {"a line break", QStringLiteral("hi\r\nmallory>x"), QStringLiteral("hi mallory>x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CBoardDialog window;
        window.SetName("Taro");
        window.show();
        QLineEdit &entry = window.MessageEdit();
        entry.setFocus(Qt::OtherFocusReason);
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(&entry, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(entry.text(), c.shown);
        QTest::keyClick(&entry, Qt::Key_Return);
        EXPECT_EQ(LogLines(window), QStringList{QStringLiteral("Taro>") + c.shown});
    }
}
