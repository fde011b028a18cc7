/*
 * Makes the log's scroll bars cheaper to repaint. sliderChange skips a repaint when the Look
 * computed now matches the one last painted, and only notes the change while a Hold is alive; the
 * Hold's destructor releases both bars, which repaint only if their look moved. paintEvent records
 * the look it paints, then draws through QScrollBar under the pointer or copies a kept pixmap.
 * LayOutBarsOnlyWhenTheyComeAndGo replaces the area's relayout on range changes.
 */
#include "chat/LogScrollBar.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <utility>

CLogScrollBar::Hold::Hold(CLogScrollBar &first, CLogScrollBar &second) : m_bars{&first, &second}
{
    for (CLogScrollBar *bar : m_bars)
        bar->m_bHeld = true;
}

CLogScrollBar::Hold::~Hold()
{
    for (CLogScrollBar *bar : m_bars)
        bar->Release();
}

void CLogScrollBar::Release()
{
    m_bHeld = false;
    // exchange clears the note, so a bar released without a change asks for nothing.
    if (std::exchange(m_bChanged, false) && !ShowsCurrentLook())
        update();
}

void CLogScrollBar::sliderChange(SliderChange change)
{
    // Orientation changes and transient styles always take QScrollBar's path and repaint.
    if (change != SliderOrientationChange && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        if (m_bHeld) {
            m_bChanged = true;
            return;
        }
        // Returning here leaves out the repaint the base call would ask for.
        if (ShowsCurrentLook())
            return;
    }
    QScrollBar::sliderChange(change);
}

void CLogScrollBar::paintEvent(QPaintEvent *event)
{
    const QStyleOptionSlider option = Option();
    // Set before either path, so ShowsCurrentLook compares against what this repaint shows.
    m_shown = LookOf(option);
    // Under the pointer or while a button is down the bar shows which part the pointer is on,
    // which only QScrollBar knows.
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The trailing braces are the empty pixmap, which SameLook does not compare.
    const Picture wanted{*m_shown, option.state, option.direction, palette().cacheKey(), font(),
                         size(),   ratio,        style(),          option.upsideDown,    {}};
    auto found =
        std::find_if(m_pictures.begin(), m_pictures.end(), [&](const Picture &p) { return p.SameLook(wanted); });
    if (found == m_pictures.end()) {
        Picture picture = wanted;
        // In device pixels: 16 by 600 at ratio 1.25 gives 20 by 750.
        picture.pixmap = QPixmap((QSizeF(size()) * ratio).toSize());
        picture.pixmap.setDevicePixelRatio(ratio);
        picture.pixmap.fill(palette().color(backgroundRole()));
        // As QScrollBar paints a bar that no part is pressed or pointed at, with a painter set
        // up as for the widget.
        QPainter painter(&picture.pixmap);
        painter.setPen(palette().color(foregroundRole()));
        painter.setBrush(palette().brush(backgroundRole()));
        painter.setFont(font());
        painter.setLayoutDirection(layoutDirection());
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        // The front is the least recently shown, so it goes once four are kept.
        if (m_pictures.size() == kPictures)
            m_pictures.erase(m_pictures.begin());
        m_pictures.push_back(std::move(picture));
        found = m_pictures.end() - 1;
    } else {
        // Moves the match to the back while keeping the others' order.
        std::rotate(found, found + 1, m_pictures.end()); // the most recent last
        found = m_pictures.end() - 1;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, found->pixmap);
}

void CLogScrollBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange)
        m_pictures.clear();
    QScrollBar::changeEvent(event);
}

bool CLogScrollBar::Picture::SameLook(const Picture &o) const
{
    return look == o.look && state == o.state && direction == o.direction && palette == o.palette && font == o.font &&
           size == o.size && ratio == o.ratio && style == o.style && upsideDown == o.upsideDown;
}

QStyleOptionSlider CLogScrollBar::Option() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    return option;
}

CLogScrollBar::Look CLogScrollBar::LookOf(const QStyleOptionSlider &option) const
{
    Look look;
    const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove,
                                        QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                        QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine};
    for (std::size_t i = 0; i < look.parts.size(); ++i)
        look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
    // A range of 0 to 0 makes empty, atStart and atEnd all true.
    look.empty = option.minimum == option.maximum;
    look.atStart = option.sliderPosition == option.minimum;
    look.atEnd = option.sliderPosition == option.maximum;
    return look;
}

bool CLogScrollBar::ShowsCurrentLook() const
{
    // Before the first paint m_shown is empty, so any change repaints.
    return m_shown && *m_shown == LookOf(Option());
}

bool LayOutBarsOnlyWhenTheyComeAndGo(QAbstractScrollArea &area)
{
    // The area's reaction is its only handler of a bar's rangeChanged: it lays its children
    // out, as a layout request does. That request is posted, as the reaction was queued, and
    // the toolkit folds requests that wait together into one.
    bool found = true;
    for (QScrollBar *bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        // With a null method this removes every connection from the bar's rangeChanged to the
        // area, and fails only when there was none.
        if (!QObject::disconnect(bar, &QScrollBar::rangeChanged, &area, nullptr)) {
            found = false;
            continue;
        }
        // With bars always shown the new handler does nothing.
        QObject::connect(bar, &QScrollBar::rangeChanged, &area, [&area, bar] {
            if (bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar))
                QCoreApplication::postEvent(&area, new QEvent(QEvent::LayoutRequest));
        });
    }
    // False as soon as either bar lacked the area's connection.
    return found;
}
