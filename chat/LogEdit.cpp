#include "chat/LogEdit.h"

#include "app/Cp932Validator.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

// A scroll bar that repaints only when what it shows changes. Under a stream of lines the
// log's range and position change with every line, while the slider, held at the bottom and
// at its smallest, mostly stays where it is; a repaint of both bars cost as much as the
// log's own.
class CQuietScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // While held, changes are only noted: an addition to the log changes the range several
    // times on its way, and only where it ends counts.
    void Hold() { m_bHeld = true; }
    void Release()
    {
        m_bHeld = false;
        if (std::exchange(m_bChanged, false) && !ShowsCurrentLook())
            update();
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change != SliderOrientationChange && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            if (m_bHeld) {
                m_bChanged = true;
                return;
            }
            if (ShowsCurrentLook())
                return;
        }
        QScrollBar::sliderChange(change);
    }

    // A bar the pointer is not on is drawn as a picture kept for its look: the style fills
    // the groove with gradients, split over Qt's thread pool for a bar this tall, and the
    // waits for that pool made a repaint of the bar cost more than the rest of a frame. The
    // log's vertical bar goes back and forth between two or three looks as lines come.
    void paintEvent(QPaintEvent *event) override
    {
        const QStyleOptionSlider option = Option();
        m_shown = LookOf(option);
        // Under the pointer or while a button is down the bar shows which part the pointer is
        // on, which only QScrollBar knows.
        if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
            QScrollBar::paintEvent(event);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        const Picture wanted{*m_shown, option.state, option.direction, palette().cacheKey(), font(),
                             size(),   ratio,        style(),          option.upsideDown,    {}};
        auto found =
            std::find_if(m_pictures.begin(), m_pictures.end(), [&](const Picture &p) { return p.SameLook(wanted); });
        if (found == m_pictures.end()) {
            Picture picture = wanted;
            picture.pixmap = QPixmap((QSizeF(size()) * ratio).toSize());
            picture.pixmap.setDevicePixelRatio(ratio);
            picture.pixmap.fill(palette().color(backgroundRole()));
            // As QScrollBar paints a bar that no part is pressed or pointed at, with a
            // painter set up as for the widget.
            QPainter painter(&picture.pixmap);
            painter.setPen(palette().color(foregroundRole()));
            painter.setBrush(palette().brush(backgroundRole()));
            painter.setFont(font());
            painter.setLayoutDirection(layoutDirection());
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
            painter.end();
            if (m_pictures.size() == kPictures)
                m_pictures.erase(m_pictures.begin());
            m_pictures.push_back(std::move(picture));
            found = m_pictures.end() - 1;
        } else {
            std::rotate(found, found + 1, m_pictures.end()); // the most recent last
            found = m_pictures.end() - 1;
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, found->pixmap);
    }

    void changeEvent(QEvent *event) override
    {
        // A new style may take the old one's address.
        if (event->type() == QEvent::StyleChange)
            m_pictures.clear();
        QScrollBar::changeEvent(event);
    }

private:
    // What a change of range, position or steps can change on screen: where the parts of
    // the bar lie, and whether the bar is at either end or has no range at all.
    struct Look {
        std::array<QRect, 6> parts;
        bool empty = false, atStart = false, atEnd = false;
        bool operator==(const Look &o) const
        {
            return parts == o.parts && empty == o.empty && atStart == o.atStart && atEnd == o.atEnd;
        }
    };

    // The bar's state as QScrollBar hands it to the style when no part is pressed or pointed at.
    QStyleOptionSlider Option() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        return option;
    }

    Look LookOf(const QStyleOptionSlider &option) const
    {
        Look look;
        const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove,
                                            QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                            QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine};
        for (std::size_t i = 0; i < look.parts.size(); ++i)
            look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
        look.empty = option.minimum == option.maximum;
        look.atStart = option.sliderPosition == option.minimum;
        look.atEnd = option.sliderPosition == option.maximum;
        return look;
    }

    // The last repaint showed what the bar would show now; a repaint already asked for
    // shows the current look anyway.
    bool ShowsCurrentLook() const { return m_shown && *m_shown == LookOf(Option()); }

    // A bar as drawn, and all that drawing it depended on.
    struct Picture {
        Look look;
        QStyle::State state;
        Qt::LayoutDirection direction;
        qint64 palette;
        QFont font;
        QSize size;
        qreal ratio;
        const QStyle *style;
        bool upsideDown;
        QPixmap pixmap;
        bool SameLook(const Picture &o) const
        {
            return look == o.look && state == o.state && direction == o.direction && palette == o.palette &&
                   font == o.font && size == o.size && ratio == o.ratio && style == o.style &&
                   upsideDown == o.upsideDown;
        }
    };
    static constexpr std::size_t kPictures = 4;

    std::optional<Look> m_shown;
    std::vector<Picture> m_pictures; // the least recently shown first
    bool m_bHeld = false;
    bool m_bChanged = false;
};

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
    m_pVBar = new CQuietScrollBar(Qt::Vertical);
    m_pHBar = new CQuietScrollBar(Qt::Horizontal);
    setVerticalScrollBar(m_pVBar);
    setHorizontalScrollBar(m_pHBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area lays its children out again after every change of a bar's range, to
    // show or hide the bar; here both bars always show, yet each layout raises both bars
    // above each other, and so repaints both with the frame around them, for every line
    // added. Only a style whose bars come and go (transient bars) still needs it.
    for (QScrollBar *bar : {static_cast<QScrollBar *>(m_pVBar), static_cast<QScrollBar *>(m_pHBar)}) {
        if (disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars())))
            connect(bar, &QScrollBar::rangeChanged, this, [this] {
                if (style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, m_pVBar))
                    QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
            });
    }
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

// Lines drawn and kept beyond those of the last repaint: a window of the log shows a few dozen.
constexpr std::size_t kSavedLines = 64;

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
    ++m_paints;
    QPainter painter(viewport());
    const QRect painted = event->rect();
    painter.setClipRect(painted);
    const QColor ink = context.palette.text().color();
    painter.setPen(ink);
    // Lines are kept as pictures only on a plain ground.
    const QBrush ground = viewport()->palette().brush(viewport()->backgroundRole());
    const bool plain = ground.style() == Qt::SolidPattern && ground.isOpaque();
    const Surface surface{viewport()->width(), painter.device()->devicePixelRatioF(), ink.rgba(),
                          ground.color().rgba()};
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
                if (!plain || !DrawSavedLine(painter, surface, line, block.userState(), i, origin))
                    DrawGlyphs(painter, line, origin, painted.left(), painted.right());
            }
            const int caret = context.cursorPosition - block.position();
            if (context.cursorPosition >= 0 && caret >= 0 && caret < block.length())
                layout->drawCursor(&painter, offset, caret, cursorWidth());
        }
        offset.ry() += bounds.height();
    }
    if (m_lines.size() > kSavedLines)
        m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(),
                                     [this](const LineImage &saved) { return saved.paint != m_paints; }),
                      m_lines.end());
}

bool CLogEdit::DrawSavedLine(QPainter &painter, const Surface &surface, const QTextLine &line, int serial, int index,
                             QPointF origin)
{
    // A line is kept as a picture the width of the window, drawn on the ground; copying it
    // costs far less than drawing its glyphs. Only where the line's band falls on whole
    // pixels, so that the copy is exactly what drawing the glyphs there would give.
    const qreal top = origin.y() + line.y();
    if (serial < 0 || !IsWhole(top * surface.ratio) || !IsWhole(line.height() * surface.ratio))
        return false;
    auto saved = std::find_if(m_lines.begin(), m_lines.end(), [&](const LineImage &s) {
        return s.serial == serial && s.line == index && s.x == origin.x() && s.surface == surface;
    });
    if (saved == m_lines.end()) {
        LineImage image{serial, index, origin.x(), surface, {}, 0};
        image.pixmap = QPixmap(qRound(surface.width * surface.ratio), qRound(line.height() * surface.ratio));
        image.pixmap.setDevicePixelRatio(surface.ratio);
        image.pixmap.fill(QColor::fromRgba(surface.ground));
        QPainter draw(&image.pixmap);
        draw.setPen(painter.pen());
        draw.translate(0, -top);
        DrawGlyphs(draw, line, origin, 0, surface.width);
        m_lines.push_back(std::move(image));
        saved = m_lines.end() - 1;
    }
    saved->paint = m_paints;
    painter.drawPixmap(QPointF(0, top), saved->pixmap);
    return true;
}

void CLogEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        m_lines.clear();
    QPlainTextEdit::changeEvent(event);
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

    const struct Held {
        CQuietScrollBar *bars[2];
        ~Held()
        {
            for (CQuietScrollBar *bar : bars)
                bar->Release();
        }
    } held{{m_pVBar, m_pHBar}};
    for (CQuietScrollBar *bar : held.bars)
        bar->Hold();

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
