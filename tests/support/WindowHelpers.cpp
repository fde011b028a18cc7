/*
 * Reads the main window and the session dialog as tests see them, turns board pixels and cells
 * into window points, and gives the CP932 bytes of a UTF-8 text.
 */
#include "support/WindowHelpers.h"

#include "app/Cp932.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/SessionDialog.h"
#include "ui/BoardDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace pebble::test {

void ShowActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    // A fatal assertion returns only from this function; in SetUp, Google Test then skips the test
    // body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

QPoint BoardPoint(const CBoardDialog &window, int px, int py)
{
    // The board control's top left in the window plus the board's client origin is pixel (0, 0) of
    // the picture.
    return window.GetDlgItem(IDC_BOARD)->geometry().topLeft() + window.Board().ClientOrigin() + QPoint(px, py);
}

QPoint CellPoint(const CBoardDialog &window, int x, int y)
{
    // Cells are 20 pixels square, so cell (2, 3) has its middle at pixel (50, 70).
    return BoardPoint(window, x * 20 + 10, y * 20 + 10);
}

QStringList LogLines(const CBoardDialog &window)
{
    QStringList lines = window.Log().toPlainText().split(QLatin1Char('\n'));
    // Text ending in a line break splits into a last empty element: "a\nb\n" gives "a", "b" and
    // "".
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QString LastLine(const CBoardDialog &window)
{
    const QStringList lines = LogLines(window);
    return lines.isEmpty() ? QString() : lines.back();
}

QString LabelText(const CBoardDialog &window, int id)
{
    auto *label = qobject_cast<QLabel *>(window.GetDlgItem(id));
    return label ? label->text() : QStringLiteral("<no label>");
}

SessionFields ShownFields(const CSessionDialog &dialog)
{
    return {dialog.PortEdit()->text(), dialog.NameEdit()->text(), dialog.NoRouteBox()->isChecked()};
}

std::string Cp932(const char *utf8)
{
    const auto bytes = pebble::text::ToCp932(utf8);
    // ToCp932 gives no value when the text has no CP932 form, and the marker text stands in for
    // it.
    return bytes ? *bytes : std::string("<not cp932>");
}

} // namespace pebble::test
