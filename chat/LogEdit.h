#pragma once

#include "chat/LinePictures.h"

#include <QPlainTextEdit>

#include <string_view>

class CLogScrollBar;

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

private:
    // Adds the line and returns it as shown: decoded, with '\n' where it breaks.
    QString AddLine(std::string_view cp932);

    QWidget *m_pNotice;
    CLogScrollBar *m_pVBar;
    CLogScrollBar *m_pHBar;
    CLinePictures m_pictures;
    int m_nextSerial = 0; // for the next line added, see CLinePictures::Key
};
