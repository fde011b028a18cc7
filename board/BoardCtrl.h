#pragma once

#include "board/Board.h"

#include <QFrame>
#include <QPixmap>
#include <stdexcept>

class QFocusEvent;
class QKeyEvent;
class QPainter;

// Thrown by CBoardCtrl's constructor when the stone images cannot be built, after the user
// has been told ("Bitmap load error").
struct StoneImagesError : std::runtime_error {
    StoneImagesError() : std::runtime_error("stone images") {}
};

// The index of cell (x, y) among the board's accessible cells: row by row, as tables count.
constexpr int CellChildIndex(int x, int y)
{
    return y * pebble::kBoardSize + x;
}

// What a key on the board asks of the cursor's cell: what a left click, a left click with the
// right button held, and a right click do to it.
enum class BoardKey : int { PlaceSelected, PlaceOther, Erase };

// The board control: the 380 x 380 board picture at its client origin, inside a sunken
// frame, with a stone for every occupied cell and a marker on the last-placed stone. It takes
// no mouse input; the main window hit-tests clicks and converts them to client pixels.
//
// It takes the keyboard: a cursor cell, framed in the focus colour while the control has the
// focus (and only then), moves with the arrow keys, Home and End (to the row's ends) and
// Ctrl+Home and Ctrl+End (to the corners), never wrapping. The keys that change the cursor's
// cell are only reported (CellKeyPressed); the main window carries them out as clicks.
class CBoardCtrl final : public QFrame {
    Q_OBJECT
public:
    explicit CBoardCtrl(QWidget *parent = nullptr);

    // Until the main window binds the control, SetCell refuses every change.
    void Attach() { m_attached = true; }

    void Reset()
    {
        m_model.Reset();
        CellsChanged();
    }
    int SetCell(int x, int y, int value);
    int SetCellAtPoint(int px, int py, int value)
    {
        return SetCell(pebble::PixelToCell(px), pebble::PixelToCell(py), value);
    }
    int GetCell(int x, int y) const { return m_model.GetCell(x, y); }
    void CountStones(int &white, int &black) const { m_model.CountStones(white, black); }
    unsigned SaveSnapshot(std::uint8_t *out) const { return m_model.SaveSnapshot(out); }
    void LoadSnapshot(const std::uint8_t *in, std::size_t length)
    {
        m_model.LoadSnapshot(in, length);
        CellsChanged();
    }
    void LoadBoard(const pebble::Board &board)
    {
        m_model = board;
        CellsChanged();
    }

    const pebble::Board &Model() const { return m_model; }

    // Repaints the whole control (after a Clear or a board from a peer). The control paces
    // nothing itself: the window it lies in decides when its repaints reach the screen, so
    // boards that arrive faster than a screen refreshes are painted once per frame there.
    void InvalidateAll();

    // Where the picture's top-left pixel lies in widget coordinates (inside the frame).
    QPoint ClientOrigin() const { return contentsRect().topLeft(); }

    // Draws the stones and the marker of the model one image at a time; `painter` has its
    // origin at the picture's top-left pixel. Painting uses the cached board instead, which
    // shows the same pixels.
    void DrawStones(QPainter &painter) const;

    // Paints the picture, the stones and the marker, as the control shows them.
    void PaintBoard(QPainter &painter);

    // The keyboard cursor's cell; (9, 9), the middle, until it is moved.
    int CursorX() const { return m_nCursorX; }
    int CursorY() const { return m_nCursorY; }
    // Moves the cursor to (x, y), each kept within 0..18.
    void SetCursor(int x, int y);

signals:
    // A key asked for a change of the cursor's cell (x, y).
    void CellKeyPressed(int x, int y, BoardKey key);
    // The cursor moved, or the control took the focus: (x, y) is the cell the keys act on.
    void CursorShown(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // After any change of cells: tells assistive technology when the focused cell's contents
    // changed, whoever changed them.
    void CellsChanged();
    // Tells assistive technology that the cursor's cell has the focus.
    void ReportCursorFocus();
    void UpdateCursorSquare();
    void DrawCursor(QPainter &painter) const;

    void DrawCell(QPainter &painter, QRect square, int value) const;
    // The one rule for the picture of a cell value: its image of the strip with its top-left
    // pixel at `at`; nothing for a value that has none.
    void DrawStone(QPainter &painter, QPoint at, int value) const;
    void DrawMarker(QPainter &painter) const;
    void SyncComposed();

    pebble::Board m_model;
    bool m_attached = false;
    QPixmap m_picture;
    QPixmap m_stones[4];

    // The picture with every plain stone drawn, kept in step with the model cell by cell;
    // m_drawn holds the cell values it shows (column-major like the model).
    QPixmap m_composed;
    std::uint8_t m_drawn[pebble::kCellCount] = {};
    bool m_bWholeAsked = false; // InvalidateAll asked for a repaint, and none was painted since

    int m_nCursorX = pebble::kBoardSize / 2;
    int m_nCursorY = pebble::kBoardSize / 2;
    int m_nCursorValue = pebble::CELL_EMPTY; // as last reported for the cursor's cell
};
