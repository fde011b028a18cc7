/*
 * Presents the board control to assistive technology as a 19 by 19 table. BoardAccessibleFactory
 * gives the control a CBoardAccessible, which builds each cell object only when it is first asked
 * for, registers it with QAccessible and keeps just its id. Cells read their contents, focus and
 * screen square from the control on every call, so nothing goes stale when stones change. Children
 * are numbered row by row through CellChildIndex, while a cell's x is its column and y its row.
 * The table deletes every cell it registered when it is destroyed.
 */
#include "board/BoardAccessible.h"

#include "board/BoardCtrl.h"
#include "res/Strings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <array>

using namespace pebble;

namespace {

QString Text(int id)
{
    return QString::fromUtf8(LoadString(id));
}

// What a cell shows: values 3 and 4 (only from a peer's snapshot) show the marked white and
// black stones, and anything above them shows nothing.
QString ContentsText(int value)
{
    switch (value) {
    case CELL_WHITE:
    case CELL_WHITE + 2: return Text(IDS_CELL_WHITE);
    case CELL_BLACK:
    case CELL_BLACK + 2: return Text(IDS_CELL_BLACK);
    default: return Text(IDS_CELL_EMPTY);
    }
}

class CBoardAccessible;

// One cell of the board. The table owns it and deletes it with itself.
class CCellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CCellAccessible(CBoardAccessible *table, CBoardCtrl *board, int x, int y)
        : m_table(table), m_board(board), m_x(x), m_y(y)
    {
    }

    // The QPointer turns null once the control is destroyed, so every member below checks it
    // before touching the control.
    bool isValid() const override { return !m_board.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        // Only the name is answered; every other text role reads as empty.
        if (t != QAccessible::Name || !m_board)
            return {};
        return BoardCellName(m_x, m_y, m_board->GetCell(m_x, m_y));
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!m_board)
            return {};
        // The picture starts inside the frame, so the origin comes first: with a 2-pixel frame,
        // cell (3, 15) starts at widget pixel (62, 302) before it is mapped to the screen.
        const QPoint topLeft = m_board->ClientOrigin() + QPoint(m_x * kCellPixels, m_y * kCellPixels);
        return QRect(m_board->mapToGlobal(topLeft), QSize(kCellPixels, kCellPixels));
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_board)
            return s;
        s.focusable = true;
        s.invisible = !m_board->isVisible();
        // This matches ReportCursorFocus: only the cursor's cell, and only while the control has
        // the keyboard focus.
        s.focused = m_board->hasFocus() && m_board->CursorX() == m_x && m_board->CursorY() == m_y;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_x; }
    int rowIndex() const override { return m_y; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

private:
    // A plain pointer is enough here because the table deletes its cells in its own destructor, so
    // the table always outlives them.
    CBoardAccessible *m_table;
    QPointer<CBoardCtrl> m_board;
    int m_x;
    int m_y;
};

// The board: a table whose children are its 361 cells, row by row. The rows and columns are
// described by their numbers, the same numbers as the cells' names and the log's lines.
class CBoardAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CBoardAccessible(CBoardCtrl *board) : QAccessibleWidget(board, QAccessible::Table) {}
    ~CBoardAccessible() override
    {
        // Cells never asked for keep id 0 and have nothing to delete.
        for (QAccessible::Id id : m_cells) {
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    CBoardCtrl *Board() const { return static_cast<CBoardCtrl *>(widget()); }

    int childCount() const override { return kCellCount; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= kCellCount)
            return nullptr;
        // The array is mutable so this const lookup can fill it on first use. Index 45 gives x =
        // 45 % 19 = 7 and y = 45 / 19 = 2, the inverse of CellChildIndex(7, 2).
        QAccessible::Id &id = m_cells[static_cast<std::size_t>(index)];
        if (id == 0) {
            // The cell stores a non-const parent, so constness is dropped here.
            auto *table = const_cast<CBoardAccessible *>(this);
            id = QAccessible::registerAccessibleInterface(
                new CCellAccessible(table, Board(), index % kBoardSize, index / kBoardSize));
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // A child from another table would carry the same column and row, so ownership is checked
        // before its index is returned.
        if (const QAccessibleTableCellInterface *cell =
                child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr) {
            if (cell->table() == this)
                return CellChildIndex(cell->columnIndex(), cell->rowIndex());
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint inPicture = Board()->mapFromGlobal(QPoint(x, y)) - Board()->ClientOrigin();
        // Negative offsets are refused here because PixelToCell truncates toward zero and would
        // put a frame pixel, such as -5, in cell 0.
        if (inPicture.x() < 0 || inPicture.y() < 0)
            return nullptr;
        const int column = PixelToCell(inPicture.x());
        const int row = PixelToCell(inPicture.y());
        return OnBoard(column, row) ? child(CellChildIndex(column, row)) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        if (!Board()->hasFocus())
            return nullptr;
        // SetCursor clamps the cursor to 0..18, so this index always lies within the children.
        return child(CellChildIndex(Board()->CursorX(), Board()->CursorY()));
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // The table interface asks by (row, column), while OnBoard and CellChildIndex take the
        // column first, hence the swapped order.
        return OnBoard(column, row) ? child(CellChildIndex(column, row)) : nullptr;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface *> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override
    {
        // The number fills the string's first placeholder, the same 0-based number that
        // BoardCellName uses for the column.
        return column >= 0 && column < kBoardSize ? Text(IDS_COLUMN_NAME).arg(column) : QString();
    }
    QString rowDescription(int row) const override
    {
        return row >= 0 && row < kBoardSize ? Text(IDS_ROW_NAME).arg(row) : QString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return kBoardSize; }
    int rowCount() const override { return kBoardSize; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    mutable std::array<QAccessible::Id, kCellCount> m_cells{}; // 0: not made yet
};

QWindow *CCellAccessible::window() const
{
    // A cell has no widget of its own, so it reports the table's window.
    return m_table->window();
}

QAccessibleInterface *CCellAccessible::parent() const
{
    return m_table;
}

QAccessibleInterface *CCellAccessible::table() const
{
    return m_table;
}

} // namespace

QString BoardCellName(int x, int y, int value)
{
    // The placeholders are filled in order: column, then row, then the contents text.
    return Text(IDS_CELL_NAME).arg(x).arg(y).arg(ContentsText(value));
}

QAccessibleInterface *BoardAccessibleFactory(const QString &key, QObject *object)
{
    // The factory is asked for every object by class name; only a widget whose class is CBoardCtrl
    // gets the table.
    if (key == QLatin1String("CBoardCtrl") && object && object->isWidgetType())
        return new CBoardAccessible(static_cast<CBoardCtrl *>(object));
    return nullptr;
}
