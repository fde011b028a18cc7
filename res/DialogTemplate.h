#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

class QLabel;
class QWidget;

// The windows are laid out in dialog units, one fixed mapping for the whole program: a
// 7 x 13 pixel character cell, so 4 units across are 7 pixels and 8 units down are 13.
// Rounded as the windowing system rounds them.
constexpr int DuX(int du)
{
    return (du * 7 + 2) / 4;
}
constexpr int DuY(int du)
{
    return (du * 13 + 4) / 8;
}

inline QRect DuRect(int x, int y, int w, int h)
{
    return QRect(DuX(x), DuY(y), DuX(w), DuY(h));
}
inline QSize DuSize(int w, int h)
{
    return QSize(DuX(w), DuY(h));
}

// The flags of every window of a template: `kind` (Qt::Dialog, or Qt::Window for a window of
// its own) with anything it adds (a minimise button), and for all a title bar, the system menu
// and a close button, at a fixed size.
Qt::WindowFlags TemplateWindowFlags(Qt::WindowFlags kind);

// A static text control of a template: plain text (never markup) at `rect`, transparent to the
// mouse like a static control without the notify style, so its window gets the clicks.
QLabel *StaticText(QWidget *parent, const QString &text, QRect rect, Qt::Alignment align);

// A static icon control of a template: the 32 x 32 icon of resource `iconId`, centred in `rect`.
QLabel *StaticIcon(QWidget *parent, int iconId, QRect rect);
