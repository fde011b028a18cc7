#pragma once
// The main window and the session dialog as the tests read them, and the points of the main
// window that a user clicks at.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <string>

class CBoardDialog;
class CSessionDialog;
class QWidget;

namespace pebble::test {

// Shows `window` and waits until it is exposed and active; a fatal failure of the test when it
// never is (in SetUp, the test body then does not run).
void ShowActive(QWidget &window);

// The window point over pixel (px, py) of the board picture.
QPoint BoardPoint(const CBoardDialog &window, int px, int py);
// The window point at the middle of board cell (x, y).
QPoint CellPoint(const CBoardDialog &window, int x, int y);

// The log's lines of text, without the empty one after the last break.
QStringList LogLines(const CBoardDialog &window);
// The last of them; empty when there is none.
QString LastLine(const CBoardDialog &window);
// The text of the label with dialog item id `id` ("<no label>" when that item is no label).
QString LabelText(const CBoardDialog &window, int id);

// What the session dialog's three fields show.
struct SessionFields {
    QString port;
    QString name;
    bool noRoute = false;
};
SessionFields ShownFields(const CSessionDialog &dialog);

// The code page 932 bytes of a UTF-8 text ("<not cp932>" when it has no such form).
std::string Cp932(const char *utf8);

} // namespace pebble::test
