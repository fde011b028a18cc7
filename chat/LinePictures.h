#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Pictures of the chat log's lines, each the width of the log's window and drawn on its
// ground: copying one costs far less than drawing a long line's glyphs again.
//
// The key names everything a picture depends on, so a kept picture is never wrong: a change
// of font, colours, width or scrolling only makes new keys. The one rule for dropping
// pictures: a repaint that leaves more than kKept of them drops every picture it did not show.
class CLinePictures {
public:
    // The most pictures kept, unless the last repaint showed more: a window of the log shows a
    // few dozen lines.
    static constexpr std::size_t kKept = 64;

    struct Key {
        int serial = -1;  // the line's block, by the serial the log gave it: its text never changes
        int line = 0;     // the line's index in its block
        qreal x = 0;      // where the line starts in the window (the horizontal scroll)
        int width = 0;    // of the window, in its pixels
        qreal height = 0; // of the line
        qreal ratio = 1;  // device pixels per pixel
        QRgb ink = 0;     // the text's colour, grey while the log is disabled
        QRgb ground = 0;
        QFont font; // the one the line's glyphs were shaped in
        bool operator==(const Key &o) const;
    };

    // The picture of `key`, counted as shown by the current repaint. When none is kept it is
    // made: filled with the ground, then `draw(QPainter &)` paints the line on it, with the ink
    // as pen. (A template: a repaint asks for every line in view, and a std::function would cost
    // an allocation each time.)
    template <class Draw> const QPixmap &Picture(const Key &key, Draw &&draw)
    {
        if (const QPixmap *kept = Shown(key))
            return *kept;
        QPixmap pixmap = Blank(key);
        QPainter painter(&pixmap);
        painter.setPen(QColor::fromRgba(key.ink));
        draw(painter);
        painter.end();
        return Keep(key, std::move(pixmap));
    }
    // Ends the current repaint, dropping what the rule above says.
    void EndRepaint();

    std::size_t Count() const { return m_pictures.size(); }

private:
    // The kept picture of `key`, now counted as shown; null if none is kept.
    const QPixmap *Shown(const Key &key);
    // A picture for `key`, filled with its ground.
    static QPixmap Blank(const Key &key);
    const QPixmap &Keep(const Key &key, QPixmap pixmap);

    struct Kept {
        Key key;
        QPixmap pixmap;
        std::uint64_t repaint = 0; // the last that showed it
    };
    std::vector<Kept> m_pictures;
    std::uint64_t m_repaint = 0; // the current one
};
