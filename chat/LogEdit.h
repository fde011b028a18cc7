#pragma once

#include <QPlainTextEdit>
#include <string_view>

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

    // Lines as the log counts them: the text's lines plus the empty one after the last break.
    int LineCount() const;

protected:
    // Takes Enter and keypad Enter itself.
    void keyPressEvent(QKeyEvent *event) override;
    // Draws only what falls into the painted rectangle.
    void paintEvent(QPaintEvent *event) override;
};
