#pragma once

#include <QColor>
#include <QPixmap>
#include <QPlainTextEdit>
#include <cstdint>
#include <string_view>
#include <vector>

class QTextLine;
class CQuietScrollBar;

// The chat log: read-only, unwrapped, white. Keeps at most 120 lines: when more are held,
// the oldest go two at a time, before the next line is added, until at most 120 remain; the
// newest line is always in view.
class CLogEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 120;

    explicit CLogEdit(QWidget *parent = nullptr);

    // Adds a code page 932 line (shown as text, never as markup; undecodable bytes show as
    // U+FFFD). "\r\n" inside a line breaks it as the log shows it.
    CLogEdit &AppendLine(std::string_view cp932);
    // Adds a line that came from a peer, and has a screen reader speak it wherever the focus
    // is: the log's notice, a notification that shows nothing on the screen, takes the line
    // as its name and is reported as shown.
    CLogEdit &AppendPeerLine(std::string_view cp932);
    // The notice that speaks a peer's lines: a sibling of the log in its window.
    QWidget *Notice() const { return m_pNotice; }

    // Lines as the log counts them: the text's lines plus the empty one after the last break.
    int LineCount() const;

protected:
    // Takes Enter and keypad Enter itself.
    void keyPressEvent(QKeyEvent *event) override;
    // Draws only what falls into the painted rectangle, and copies a line already drawn.
    void paintEvent(QPaintEvent *event) override;
    // Drops the drawn lines when the font, colours or style change.
    void changeEvent(QEvent *event) override;

private:
    // What a picture of a line depends on besides the line: the window's width and pixel
    // ratio, and the colours of the text and the ground, which differ while disabled.
    struct Surface {
        int width = 0;
        qreal ratio = 1;
        QRgb ink = 0;
        QRgb ground = 0;
        bool operator==(const Surface &o) const
        {
            return width == o.width && ratio == o.ratio && ink == o.ink && ground == o.ground;
        }
    };
    // The visible part of one line, drawn on the log's ground. A line's text never changes
    // once added, so the block's serial (its user state) and the line's index name it.
    struct LineImage {
        int serial = -1;
        int line = 0;
        qreal x = 0; // where the line starts in the viewport
        Surface surface;
        QPixmap pixmap;
        std::uint64_t paint = 0; // the last repaint that showed it
    };

    // Adds the line and returns it as shown: decoded, with '\n' where it breaks.
    QString AddLine(std::string_view cp932);

    bool DrawSavedLine(QPainter &painter, const Surface &surface, const QTextLine &line, int serial, int index,
                       QPointF origin);

    QWidget *m_pNotice;
    CQuietScrollBar *m_pVBar;
    CQuietScrollBar *m_pHBar;
    std::vector<LineImage> m_lines;
    std::uint64_t m_paints = 0;
    int m_nextSerial = 0;
};
