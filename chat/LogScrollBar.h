#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <QStyle>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QStyleOptionSlider;

// The chat log's scroll bar: it repaints only when what it shows changes, and shows a bar the
// pointer is not on as a copy of a picture it keeps.
//
// Under a stream of lines the log's range and position change with every line, while the
// slider, held at the bottom and at its smallest, mostly stays where it is; a repaint of both
// bars cost as much as the log's own. And the style fills the groove with gradients, split
// over Qt's thread pool for a bar this tall: the waits for that pool made a repaint of the bar
// cost more than the rest of a frame.
//
// The pictures: at most four, the least recently shown dropped first (the log's vertical bar
// goes back and forth between two or three looks as lines come). Each is named by everything
// drawing it depended on (the parts' places, state, palette, font, size, pixel ratio, style),
// so none can be shown for a bar that looks otherwise; they are all dropped when the style
// changes, since a new style may take the old one's address.
class CLogScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // While a bar is held, changes are only noted: an addition to the log changes the range
    // several times on its way, and only where it ends counts.
    class Hold {
    public:
        Hold(CLogScrollBar &first, CLogScrollBar &second);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        CLogScrollBar *m_bars[2];
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What a change of range, position or steps can change on screen: where the parts of the
    // bar lie, and whether the bar is at either end or has no range at all.
    struct Look {
        std::array<QRect, 6> parts;
        bool empty = false, atStart = false, atEnd = false;
        bool operator==(const Look &o) const
        {
            return parts == o.parts && empty == o.empty && atStart == o.atStart && atEnd == o.atEnd;
        }
    };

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
        bool SameLook(const Picture &o) const;
    };
    static constexpr std::size_t kPictures = 4;

    // The bar's state as QScrollBar hands it to the style when no part is pressed or pointed at.
    QStyleOptionSlider Option() const;
    Look LookOf(const QStyleOptionSlider &option) const;
    // The last repaint showed what the bar would show now; a repaint already asked for shows
    // the current look anyway.
    bool ShowsCurrentLook() const;
    void Release();

    std::optional<Look> m_shown;
    std::vector<Picture> m_pictures; // the least recently shown first
    bool m_bHeld = false;
    bool m_bChanged = false;
};

// Makes `area` lay its children out again after a change of a bar's range only when its style's
// bars come and go (transient bars), and not when both bars always show. By default the scroll
// area lays them out after every such change, to show or hide a bar; each layout raises each
// bar's container above the other, and so repaints both bars with the frame around them, for
// every line added to the log. Returns false when the area's own reaction to a change of a
// bar's range was not found (the toolkit changed), which leaves that bar as it was.
bool LayOutBarsOnlyWhenTheyComeAndGo(QAbstractScrollArea &area);
