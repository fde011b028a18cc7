/*
 * Builds the shared pieces of template windows: their window flags, and child labels for static
 * text and icons placed at the rect given.
 */
#include "res/DialogTemplate.h"

#include "res/Artwork.h"

#include <QLabel>

Qt::WindowFlags TemplateWindowFlags(Qt::WindowFlags kind)
{
    return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
           Qt::MSWindowsFixedSizeDialogHint;
}

QLabel *StaticText(QWidget *parent, const QString &text, QRect rect, Qt::Alignment align)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(rect);
    label->setAlignment(align);
    // Plain text, so a "<" or "&" shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel *StaticIcon(QWidget *parent, int iconId, QRect rect)
{
    auto *label = new QLabel(parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignCenter);
    // An unknown icon number gives a null icon, so the label shows nothing.
    label->setPixmap(LoadIcon(iconId).pixmap(32, 32));
    return label;
}
