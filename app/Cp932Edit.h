#pragma once

#include <QClipboard>
#include <QLineEdit>

// A one-line entry limited to `maxBytes` bytes of code page 932, as a limited edit control is:
// text the user inserts (typed, pasted with the keyboard, the context menu or the middle
// button, dropped, or committed by an input method) is cut to its longest leading part that
// fits in place of what it replaces, ending on a whole character; when not even its first
// character fits, nothing changes. A line break in an insertion becomes a space and other
// control characters are dropped (see text::EntryText); an insertion holding a character that
// code page 932 cannot encode exactly is refused whole, so that what the field shows is
// always what is sent and what every log shows. Text the
// program sets (setText) is shown as it is; the validator behind the field refuses any other
// change that would not fit.
class Cp932Edit final : public QLineEdit {
    Q_OBJECT
public:
    explicit Cp932Edit(int maxBytes, QWidget *parent = nullptr);

    int MaxBytes() const { return m_maxBytes; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The part of `inserted` that fits once the characters [from, from + count) of the current
    // text have made room for it.
    QString FittingPart(const QString &inserted, int from, int count) const;
    // The part of `inserted` that fits in place of the selection (at the cursor without one).
    QString FittingAtCursor(const QString &inserted) const;
    void PasteFitting(QClipboard::Mode mode);

    int m_maxBytes;
};

// The longest leading part of `inserted`, its line breaks made spaces and its other control
// characters dropped, that takes at most `room` bytes of code page 932, never half a
// double-byte character; empty when `inserted` holds a character that code page 932 cannot
// encode exactly.
QString FittingPrefix(const QString &inserted, int room);
