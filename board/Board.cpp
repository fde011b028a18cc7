#include "Board.h"

#include "net/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace pebble {
namespace {

// Cells holding 1 and cells holding 2. Boards from peers may differ from the shown one
// anywhere, so the new cells are counted whole, in chunks of 32 whose byte-wide counters
// cannot overflow and whose fixed length lets the compiler count each chunk with a few
// vector instructions: several times faster than a cell-by-cell loop over all 361.
void CountCells(const std::uint8_t *cells, int &white, int &black)
{
    constexpr int kChunk = 32;
    constexpr int kWhole = kCellCount / kChunk * kChunk;
    white = 0;
    black = 0;
    for (int k = 0; k < kWhole; k += kChunk) {
        std::uint8_t chunkWhite = 0;
        std::uint8_t chunkBlack = 0;
        for (int i = k; i < k + kChunk; ++i) {
            chunkWhite = static_cast<std::uint8_t>(chunkWhite + (cells[i] == CELL_WHITE));
            chunkBlack = static_cast<std::uint8_t>(chunkBlack + (cells[i] == CELL_BLACK));
        }
        white += chunkWhite;
        black += chunkBlack;
    }
    for (int i = kWhole; i < kCellCount; ++i) {
        white += cells[i] == CELL_WHITE;
        black += cells[i] == CELL_BLACK;
    }
}

} // namespace

void Board::Reset()
{
    std::memset(m_cells, CELL_EMPTY, sizeof m_cells);
    m_nWhite = 0;
    m_nBlack = 0;
    m_nLastX = LAST_NONE;
    m_nLastY = LAST_NONE;
}

int Board::SetCell(int x, int y, int value)
{
    if (!OnBoard(x, y))
        return 0;
    if (value < CELL_EMPTY || value > CELL_BLACK)
        return 0;
    std::uint8_t &cell = m_cells[x * kBoardSize + y];
    if (cell == value)
        return 0;
    Recount(cell, static_cast<std::uint8_t>(value));
    cell = static_cast<std::uint8_t>(value);
    m_nLastX = x;
    m_nLastY = y;
    return 1;
}

int Board::GetCell(int x, int y) const
{
    if (!OnBoard(x, y))
        return -1;
    return m_cells[x * kBoardSize + y];
}

unsigned Board::SaveSnapshot(std::uint8_t *out) const
{
    if (out) {
        std::memcpy(out, m_cells, kCellCount);
        PutLe32(out + kCellCount, static_cast<std::uint32_t>(m_nLastX));
        PutLe32(out + kCellCount + 4, static_cast<std::uint32_t>(m_nLastY));
    }
    return kSnapshotSize;
}

void Board::LoadSnapshot(const std::uint8_t *in)
{
    std::memcpy(m_cells, in, kCellCount);
    CountCells(m_cells, m_nWhite, m_nBlack);
    m_nLastX = static_cast<std::int32_t>(GetLe32(in + kCellCount));
    m_nLastY = static_cast<std::int32_t>(GetLe32(in + kCellCount + 4));
}

void Board::LoadSnapshot(const std::uint8_t *in, std::size_t length)
{
    if (length >= kSnapshotSize) {
        LoadSnapshot(in);
        return;
    }
    std::uint8_t full[kSnapshotSize] = {};
    if (length > 0)
        std::memcpy(full, in, length);
    LoadSnapshot(full);
}

bool Board::SameCells(const Board &other) const
{
    return std::equal(std::begin(m_cells), std::end(m_cells), std::begin(other.m_cells));
}

bool Board::operator==(const Board &other) const
{
    return m_nLastX == other.m_nLastX && m_nLastY == other.m_nLastY && SameCells(other);
}

} // namespace pebble
