#pragma once
// The board as assistive technology sees it: a table of 19 rows and 19 columns whose cells
// are named by their column, row and contents ("3列 15行 白"), in the program's words. The
// board control reports the focus of its cursor's cell and changes of that cell's contents.

#include <QString>

class QAccessibleInterface;
class QObject;

// The name of cell (x, y) holding `value`.
QString BoardCellName(int x, int y, int value);

// The accessibility factory for the board control (install once with
// QAccessible::installFactory); null for every other object.
QAccessibleInterface *BoardAccessibleFactory(const QString &key, QObject *object);
