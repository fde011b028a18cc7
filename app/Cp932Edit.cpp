#include "app/Cp932Edit.h"

#include "app/Cp932.h"
#include "app/Cp932Validator.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

QString FittingPrefix(const QString &inserted, int room)
{
    const std::string taken = pebble::text::EntryText(inserted.toStdString());
    const auto bytes = pebble::text::ToCp932(taken);
    if (!bytes || room <= 0)
        return {};
    const std::size_t cut = pebble::text::WholeCharPrefix(*bytes, static_cast<std::size_t>(room));
    // A text that code page 932 encodes is one code page 932 character (of one or two bytes)
    // per character, and none of its characters lies outside the Basic Multilingual Plane, so
    // counting the characters of the bytes that fit counts UTF-16 units of the text taken.
    qsizetype characters = 0;
    for (std::size_t i = 0; i < cut; i += pebble::text::IsLeadByte(static_cast<unsigned char>((*bytes)[i])) ? 2 : 1)
        ++characters;
    return QString::fromStdString(taken).left(characters);
}

Cp932Edit::Cp932Edit(int maxBytes, QWidget *parent) : QLineEdit(parent), m_maxBytes(maxBytes)
{
    setValidator(new Cp932Validator(maxBytes, this));
}

QString Cp932Edit::FittingPart(const QString &inserted, int from, int count) const
{
    QString kept = text();
    kept.remove(from, count);
    return FittingPrefix(inserted, m_maxBytes - static_cast<int>(ToCp932Lossy(kept).size()));
}

QString Cp932Edit::FittingAtCursor(const QString &inserted) const
{
    if (hasSelectedText())
        return FittingPart(inserted, selectionStart(), static_cast<int>(selectedText().size()));
    return FittingPart(inserted, cursorPosition(), 0);
}

void Cp932Edit::PasteFitting(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString clip = QGuiApplication::clipboard()->text(mode);
    if (clip.isEmpty()) {
        // As the toolkit's own paste: pasting nothing over a selection deletes it.
        if (hasSelectedText())
            del();
        return;
    }
    const QString fit = FittingAtCursor(clip);
    if (fit.isEmpty())
        return;
    insert(fit);
}

void Cp932Edit::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
        PasteFitting(QClipboard::Clipboard);
        event->accept();
        return;
    }
    // A key may deliver several characters at once (a compose sequence, a keyboard tool);
    // they are cut like a paste. A single character either fits or changes nothing.
    const QString typed = event->text();
    if (!isReadOnly() && typed.size() > 1 && typed.at(0).isPrint()) {
        const QString fit = FittingAtCursor(typed);
        if (!fit.isEmpty() && fit != typed) {
            QKeyEvent cut(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                          event->nativeVirtualKey(), event->nativeModifiers(), fit, event->isAutoRepeat(),
                          event->count());
            QLineEdit::keyPressEvent(&cut);
            event->setAccepted(cut.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Cp932Edit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (commit.isEmpty() || isReadOnly()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The commit takes the place of the selection, then of the range it names around the
    // cursor; what stays of the text is what it must fit beside.
    QString kept = text();
    int cursor = cursorPosition();
    if (hasSelectedText()) {
        cursor = selectionStart();
        kept.remove(cursor, selectedText().size());
    }
    const int from = qBound(0, cursor + event->replacementStart(), static_cast<int>(kept.size()));
    const int count = qBound(0, event->replacementLength(), static_cast<int>(kept.size()) - from);
    kept.remove(from, count);
    const QString fit = FittingPrefix(commit, m_maxBytes - static_cast<int>(ToCp932Lossy(kept).size()));
    if (fit == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The preedit goes on as the input method says; of the commit only the part that fits is
    // taken, and when nothing fits the text is left as it was, the replaced range included.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    if (!fit.isEmpty())
        cut.setCommitString(fit, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&cut);
    event->setAccepted(cut.isAccepted());
}

void Cp932Edit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the primary selection where the press put the cursor.
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        PasteFitting(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void Cp932Edit::dropEvent(QDropEvent *event)
{
    const QString dropped = event->mimeData() ? event->mimeData()->text() : QString();
    // Text moved or copied within the field is the toolkit's: it never grows the field by more
    // than it had.
    if (dropped.isEmpty() || isReadOnly() || event->source() == this) {
        QLineEdit::dropEvent(event);
        return;
    }
    // A drop inserts at the drop point and replaces nothing.
    const QString fit = FittingPart(dropped, 0, 0);
    if (fit == dropped) {
        QLineEdit::dropEvent(event);
        return;
    }
    if (fit.isEmpty()) {
        event->ignore();
        return;
    }
    QMimeData cutData;
    cutData.setText(fit);
    QDropEvent cut(event->position(), event->possibleActions(), &cutData, event->buttons(), event->modifiers());
    QLineEdit::dropEvent(&cut);
    event->setDropAction(cut.dropAction());
    event->setAccepted(cut.isAccepted());
}

void Cp932Edit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction *action : menu->actions()) {
        if (action->objectName() != QLatin1String("edit-paste") && !action->text().startsWith(pasteText))
            continue;
        disconnect(action, nullptr, this, nullptr);
        connect(action, &QAction::triggered, this, [this] { PasteFitting(QClipboard::Clipboard); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
