#include "Board.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace pebble {
namespace {

void PutLe32(std::uint8_t *p, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t GetLe32(const std::uint8_t *p)
{
    const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(u);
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
        PutLe32(out + kCellCount, m_nLastX);
        PutLe32(out + kCellCount + 4, m_nLastY);
    }
    return kSnapshotSize;
}

void Board::LoadSnapshot(const std::uint8_t *in)
{
    // Boards from peers mostly differ from the one shown in a cell or two: the counts follow
    // the cells that changed, found eight at a time, instead of recounting all 361.
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    std::size_t i = 0;
    for (; i + kWord <= kCellCount; i += kWord) {
        std::uint64_t before, after;
        std::memcpy(&before, m_cells + i, kWord);
        std::memcpy(&after, in + i, kWord);
        if (before == after)
            continue;
        for (std::size_t j = i; j < i + kWord; ++j)
            Recount(m_cells[j], in[j]);
    }
    for (; i < kCellCount; ++i)
        Recount(m_cells[i], in[i]);
    std::memcpy(m_cells, in, kCellCount);
    m_nLastX = GetLe32(in + kCellCount);
    m_nLastY = GetLe32(in + kCellCount + 4);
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

bool Board::operator==(const Board &other) const
{
    return m_nLastX == other.m_nLastX && m_nLastY == other.m_nLastY &&
           std::equal(std::begin(m_cells), std::end(m_cells), std::begin(other.m_cells));
}

} // namespace pebble
