#pragma once

#include <QRect>
#include <QSize>

// The windows are laid out in dialog units, one fixed mapping for the whole program: a
// 7 x 13 pixel character cell, so 4 units across are 7 pixels and 8 units down are 13.
// Rounded as the windowing system rounds them.
constexpr int DuX(int du) { return (du * 7 + 2) / 4; }
constexpr int DuY(int du) { return (du * 13 + 4) / 8; }

inline QRect DuRect(int x, int y, int w, int h) { return QRect(DuX(x), DuY(y), DuX(w), DuY(h)); }
inline QSize DuSize(int w, int h) { return QSize(DuX(w), DuY(h)); }
