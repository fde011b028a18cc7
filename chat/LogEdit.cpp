#include "chat/LogEdit.h"

#include "app/Cp932Validator.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

CLogEdit::CLogEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("log"));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // White like an editable field, although it is read-only.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setBackgroundVisible(false);
}

int CLogEdit::LineCount() const { return document()->blockCount(); }

CLogEdit &CLogEdit::AppendLine(std::string_view cp932)
{
    // Only CR LF breaks a line, as in the log's text; a lone CR or LF would otherwise start a
    // line of its own and is shown as a blank.
    QString line = FromCp932(cp932.data(), static_cast<qsizetype>(cp932.size()));
    line.replace(QLatin1String("\r\n"), QString(QChar::ParagraphSeparator));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));

    QTextCursor cursor(document());
    // The two oldest lines go, from the start to the first character of line 2, and two more
    // while more than 120 remain: a received line may itself hold hundreds of lines, and
    // removing only two per addition would let a peer grow the log without bound.
    int drop = 0;
    while (LineCount() - drop > kMaxLines)
        drop += 2;
    if (drop > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + QLatin1Char('\n'));
    setTextCursor(cursor);
    ensureCursorVisible();
    return *this;
}
