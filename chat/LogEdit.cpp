#include "chat/LogEdit.h"

#include "app/Cp932Validator.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

CLogEdit::CLogEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("log"));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // White like an editable field, although it is read-only. The background is fixed, so the
    // colours drawn on it are fixed with it, in every colour group: a dark theme would
    // otherwise paint its light text and selection colours on the white. Roles set on the
    // widget outlive any later change of the application's palette or style.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Highlight, QColor(0, 120, 215));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, QColor(109, 109, 109));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(109, 109, 109));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(109, 109, 109));
    setPalette(pal);
    setBackgroundVisible(false);

    // A line's layout throws its shaped glyphs away once it is laid out, so every repaint
    // would shape every visible line again: a long line of Japanese text costs milliseconds
    // each time. Lines keep their glyphs instead, from before their first layout (the
    // document reports a change to its observers before it lays the change out).
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        const QTextBlock last = document()->findBlock(from + added);
        for (QTextBlock b = document()->findBlock(from); b.isValid(); b = b.next()) {
            b.layout()->setCacheEnabled(true);
            if (b == last)
                break;
        }
    });
}

void CLogEdit::keyPressEvent(QKeyEvent *event)
{
    // The log has no use for Enter, but left alone the key would reach the window's default
    // button and send the draft waiting in the message entry.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CLogEdit::paintEvent(QPaintEvent *event)
{
    // The toolkit draws every glyph of a line although the window shows a few of them: a
    // line of 500 Japanese characters is 20 windows wide, and painting a log full of such
    // lines took milliseconds a frame. Here only the glyphs that fall into the painted
    // rectangle are drawn, and the caret as the toolkit draws it. While a selection is shown
    // (drawn in other colours), the toolkit paints.
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    if (!context.selections.isEmpty()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QRect painted = event->rect();
    painter.setClipRect(painted);
    painter.setPen(context.palette.text().color());
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= bottom; block = block.next()) {
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && bounds.bottom() >= painted.top() && bounds.top() <= painted.bottom()) {
            QTextLayout *layout = block.layout();
            const QPointF origin = offset + layout->position();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int start = line.textStart(), end = start + line.textLength();
                // One character more on each side: a glyph may reach beyond its advance.
                const int from = std::max(start, line.xToCursor(painted.left() - origin.x()) - 1);
                const int to = std::min(end, line.xToCursor(painted.right() + 1 - origin.x()) + 1);
                if (to > from)
                    for (const QGlyphRun &run : line.glyphRuns(from, to - from))
                        painter.drawGlyphRun(origin, run);
            }
            const int caret = context.cursorPosition - block.position();
            if (context.cursorPosition >= 0 && caret >= 0 && caret < block.length())
                layout->drawCursor(&painter, offset, caret, cursorWidth());
        }
        offset.ry() += bounds.height();
    }
}

int CLogEdit::LineCount() const
{
    return document()->blockCount();
}

CLogEdit &CLogEdit::AppendLine(std::string_view cp932)
{
    // Only CR LF breaks a line, as in the log's text; a lone CR or LF would otherwise start a
    // line of its own and is shown as a blank.
    QString line = FromCp932(cp932.data(), static_cast<qsizetype>(cp932.size()));
    line.replace(QLatin1String("\r\n"), QString(QChar::ParagraphSeparator));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));

    // A cursor lays out the line it lands on after every move or removal, unless it is inside
    // an edit block. For the removal that is the oldest line left, laid out in vain: shaping
    // a long line costs more than the rest of an addition.
    QTextDocument *doc = document();
    // The two oldest lines go, from the start to the first character of line 2, and two more
    // while more than 120 remain: a received line may itself hold hundreds of lines, and
    // removing only two per addition would let a peer grow the log without bound.
    int drop = 0;
    while (LineCount() - drop > kMaxLines)
        drop += 2;
    if (drop > 0) {
        QTextCursor oldest(doc);
        oldest.beginEditBlock();
        oldest.setPosition(doc->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
        oldest.endEditBlock();
    }
    QTextCursor cursor(doc->lastBlock());
    cursor.insertText(line + QLatin1Char('\n'));
    setTextCursor(cursor);
    ensureCursorVisible();
    return *this;
}
