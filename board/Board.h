#pragma once
// The shared 19 x 19 board: cell values and the last-placed cell, with the snapshot that
// peers exchange. No platform code: the painted control (CBoardCtrl) holds one of these.

#include <cstddef>
#include <cstdint>

namespace pebble {

constexpr int kBoardSize = 19;
constexpr int kCellPixels = 20;
constexpr int kBoardPixels = kBoardSize * kCellPixels; // 380
constexpr int kCellCount = kBoardSize * kBoardSize;    // 361
constexpr int LAST_NONE = 100;

enum CellValue : std::uint8_t { CELL_EMPTY = 0, CELL_WHITE = 1, CELL_BLACK = 2 };

// The one pixel-to-cell rule, shared by clicks and the pointer readout: division truncating
// toward zero, so pixels -19..-1 (a click on the control's frame) fall in cell 0.
constexpr int PixelToCell(int px)
{
    return px / kCellPixels;
}

constexpr bool OnBoard(int x, int y)
{
    return x >= 0 && x < kBoardSize && y >= 0 && y < kBoardSize;
}

// BoardSnapshot, 369 bytes, no header, no padding:
//
//   offset  size  field
//        0   361  cells, cell (x, y) at x * 19 + y (column-major), one byte each, unchecked
//      361     4  last-placed column, signed 32-bit little-endian, unaligned
//      365     4  last-placed row,    signed 32-bit little-endian, unaligned
//
// A freshly reset board is 361 zero bytes then 64 00 00 00 64 00 00 00.
constexpr std::size_t kSnapshotSize = kCellCount + 8;

class Board {
public:
    Board() { Reset(); }

    // All cells empty, no last-placed cell.
    void Reset();

    // Stores `value` (0, 1 or 2) at (x, y) and makes it the last-placed cell. Returns 1 if
    // the cell changed; 0 for a cell off the board, a value outside 0..2, or no change.
    int SetCell(int x, int y, int value);

    // The cell's byte (0..255 after a snapshot), or -1 off the board.
    int GetCell(int x, int y) const;

    // Cells holding 1 and cells holding 2; any other value counts as neither. Kept up to
    // date by every change (a cell set moves them, a snapshot loaded counts its cells once),
    // so asking costs nothing.
    void CountStones(int &white, int &black) const
    {
        white = m_nWhite;
        black = m_nBlack;
    }

    // Writes the snapshot to `out` unless it is null; always returns kSnapshotSize.
    unsigned SaveSnapshot(std::uint8_t *out) const;

    // Copies a snapshot in, unchecked: cells keep any byte value and the last-placed cell
    // may lie off the board (then no marker is shown).
    void LoadSnapshot(const std::uint8_t *in);

    // As LoadSnapshot, from `length` bytes: the bytes that are missing read as zero and
    // bytes beyond the snapshot are ignored. This is how a peer's payload is applied.
    void LoadSnapshot(const std::uint8_t *in, std::size_t length);

    int LastX() const { return m_nLastX; }
    int LastY() const { return m_nLastY; }
    // Moves the last-placed cell (anywhere, as a snapshot may) without changing a cell.
    void SetLastPlaced(std::int32_t x, std::int32_t y)
    {
        m_nLastX = x;
        m_nLastY = y;
    }

    // Whether every cell holds the same byte as in `other`; the last-placed cells may differ.
    bool SameCells(const Board &other) const;

    bool operator==(const Board &other) const;
    bool operator!=(const Board &other) const { return !(*this == other); }

private:
    // Moves the counts from a cell's old value to its new one.
    void Recount(std::uint8_t before, std::uint8_t after)
    {
        m_nWhite += (after == CELL_WHITE) - (before == CELL_WHITE);
        m_nBlack += (after == CELL_BLACK) - (before == CELL_BLACK);
    }

    std::int32_t m_nLastX = LAST_NONE;
    std::int32_t m_nLastY = LAST_NONE;
    std::uint8_t m_cells[kCellCount] = {};
    int m_nWhite = 0;
    int m_nBlack = 0;
};

} // namespace pebble
