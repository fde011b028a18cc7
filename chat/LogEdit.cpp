// The chat log, CLogEdit: a read-only, unwrapped QPlainTextEdit that keeps its newest 120 lines
// (AddLine) and has a screen reader speak a peer's lines (CLogNotice). That is all it does. The
// rest of this file makes it cheap enough for a peer that floods it with the longest lines
// (1,014 bytes, 200 a second; docs/performance.md), where the toolkit alone spends milliseconds
// on each line and each frame. Three things are kept:
//
// - Shaped glyphs, in each line's QTextLayout, whose cache is switched on for every line as it
//   comes in: the toolkit would otherwise throw them away once the line is laid out, and shape
//   every line in view again in every repaint. They go with the line, or when the toolkit lays
//   the line out again (a new font).
// - Pictures of lines (CLinePictures, chat/LinePictures.h): a line in view is drawn once onto a
//   picture the width of the window, and later repaints copy it. Only on a plain ground, where
//   the line falls on whole device pixels, and while nothing is selected; elsewhere its glyphs
//   are drawn. A picture is named by the serial its line got when added (the block's user
//   state) and by everything else its drawing depended on; a repaint that leaves more than 64
//   drops those it did not show.
// - Pictures of the scroll bars (CLogScrollBar, chat/LogScrollBar.h): at most four a bar,
//   dropped when the style changes. The bars also repaint only when what they show changes, and
//   are held while a line is added, as the range changes several times on the way.
//
// And work that is not done at all: glyphs outside the painted rectangle are not drawn
// (DrawGlyphs); the scroll area does not lay out its always-shown bars after every change of
// range (LayOutBarsOnlyWhenTheyComeAndGo); an addition moves no cursor outside an edit block,
// so that no line is laid out in vain.

#include "chat/LogEdit.h"

#include "app/Cp932Validator.h"
#include "chat/LogScrollBar.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Screen readers speak a notification when it is shown, wherever the focus is; the log has
// no other way to be heard without the focus (a line added to its text is spoken only while
// it has the focus). The notice has no size, so it draws nothing.
class CLogNotice final : public QWidget {
    Q_OBJECT
public:
    explicit CLogNotice(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("logNotice"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
    }
};

QAccessibleInterface *NoticeAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("QWidget") && qobject_cast<CLogNotice *>(object))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

CLogEdit::CLogEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("log"));
    static const bool noticeAccessible = (QAccessible::installFactory(NoticeAccessible), true);
    Q_UNUSED(noticeAccessible);
    m_pNotice = new CLogNotice(parent ? parent : this);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    m_pVBar = new CLogScrollBar(Qt::Vertical);
    m_pHBar = new CLogScrollBar(Qt::Horizontal);
    setVerticalScrollBar(m_pVBar);
    setHorizontalScrollBar(m_pHBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LayOutBarsOnlyWhenTheyComeAndGo(*this);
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

namespace {

// Draws the glyphs of `line` that fall between `left` and `right` (viewport coordinates) with
// the painter's pen. One character more on each side: a glyph may reach beyond its advance.
void DrawGlyphs(QPainter &painter, const QTextLine &line, QPointF origin, qreal left, qreal right)
{
    const int start = line.textStart(), end = start + line.textLength();
    const int from = std::max(start, line.xToCursor(left - origin.x()) - 1);
    const int to = std::min(end, line.xToCursor(right + 1 - origin.x()) + 1);
    if (to > from)
        for (const QGlyphRun &run : line.glyphRuns(from, to - from))
            painter.drawGlyphRun(origin, run);
}

bool IsWhole(qreal v)
{
    return std::abs(v - std::round(v)) < 1e-6;
}

} // namespace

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
    const QColor ink = context.palette.text().color();
    painter.setPen(ink);
    // Lines are kept as pictures only on a plain ground.
    const QBrush ground = viewport()->palette().brush(viewport()->backgroundRole());
    const bool plain = ground.style() == Qt::SolidPattern && ground.isOpaque();
    CLinePictures::Key key;
    key.width = viewport()->width();
    key.ratio = painter.device()->devicePixelRatioF();
    key.ink = ink.rgba();
    key.ground = ground.color().rgba();
    key.font = document()->defaultFont();
    QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= bottom; block = block.next()) {
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && bounds.bottom() >= painted.top() && bounds.top() <= painted.bottom()) {
            QTextLayout *layout = block.layout();
            const QPointF origin = offset + layout->position();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qreal top = origin.y() + line.y();
                if (top > painted.bottom() || top + line.height() < painted.top())
                    continue;
                // A picture is copied only where the line's band falls on whole pixels, so
                // that the copy is exactly what drawing the glyphs there would give.
                key.serial = block.userState();
                key.line = i;
                key.x = origin.x();
                key.height = line.height();
                if (plain && key.serial >= 0 && IsWhole(top * key.ratio) && IsWhole(key.height * key.ratio)) {
                    const QPixmap &picture = m_pictures.Picture(key, [&](QPainter &draw) {
                        draw.translate(0, -top);
                        DrawGlyphs(draw, line, origin, 0, key.width);
                    });
                    painter.drawPixmap(QPointF(0, top), picture);
                } else {
                    DrawGlyphs(painter, line, origin, painted.left(), painted.right());
                }
            }
            const int caret = context.cursorPosition - block.position();
            if (context.cursorPosition >= 0 && caret >= 0 && caret < block.length())
                layout->drawCursor(&painter, offset, caret, cursorWidth());
        }
        offset.ry() += bounds.height();
    }
    m_pictures.EndRepaint();
}

int CLogEdit::LineCount() const
{
    return document()->blockCount();
}

CLogEdit &CLogEdit::AppendPeerLine(std::string_view cp932)
{
    const QString line = AddLine(cp932);
    // The name is set even when no screen reader listens: that costs less than the line's
    // layout, and a reader started later finds the last line there.
    m_pNotice->setAccessibleName(QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QAccessibleEvent shown(m_pNotice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    return *this;
}

CLogEdit &CLogEdit::AppendLine(std::string_view cp932)
{
    AddLine(cp932);
    return *this;
}

QString CLogEdit::AddLine(std::string_view cp932)
{
    // Only CR LF breaks a line, as in the log's text; a lone CR or LF would otherwise start a
    // line of its own and is shown as a blank.
    QString line = FromCp932(cp932.data(), static_cast<qsizetype>(cp932.size()));
    line.replace(QLatin1String("\r\n"), QString(QChar::ParagraphSeparator));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));

    const CLogScrollBar::Hold held(*m_pVBar, *m_pHBar);

    QTextDocument *doc = document();
    // The two oldest lines go, from the start to the first character of line 2, and two more
    // while more than 120 remain: a received line may itself hold hundreds of lines, and
    // removing only two per addition would let a peer grow the log without bound.
    int drop = 0;
    while (LineCount() - drop > kMaxLines)
        drop += 2;
    if (drop > 0) {
        // A cursor lays out the line it lands on after every move or removal, unless it is
        // inside an edit block; here that is the oldest line left, laid out in vain: shaping
        // a long line costs more than the rest of an addition.
        QTextCursor oldest(doc);
        oldest.beginEditBlock();
        oldest.setPosition(doc->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
        oldest.endEditBlock();
    }
    // The new lines take the last block, which is always empty, and the ones after it. The
    // cursor is made there rather than moved there, for the same reason.
    const int first = doc->blockCount() - 1;
    QTextCursor cursor(doc->lastBlock());
    cursor.insertText(line + QLatin1Char('\n'));
    for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b != doc->lastBlock(); b = b.next()) {
        b.setUserState(m_nextSerial);
        m_nextSerial = m_nextSerial == INT_MAX ? 0 : m_nextSerial + 1;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
    return line;
}

#include "LogEdit.moc"
