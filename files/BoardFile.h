#pragma once
// The board file: 19 lines of 19 digits ("0" empty, "1" white, "2" black), each ended by
// CR LF, row y on line y and column x at character x; 399 bytes in all.

#include "board/Board.h"

#include <optional>
#include <string>
#include <string_view>

namespace pebble {

constexpr std::size_t kBoardFileSize = 399;

// The file's bytes for a board. A cell holding a value other than 0, 1 or 2 (possible only
// from a peer's snapshot, and shown as an empty square) is written as 0, so that every line
// keeps its 19 characters.
std::string WriteBoardFile(const Board &board);

// The first 19 characters of each of the first 19 lines, as read.
struct BoardFileRows {
    char chars[kBoardSize][kBoardSize];
};

// Reads a board file: LF ends a line and a CR right before it is dropped; 0x1A ends the file;
// the last line needs no line end; only the first 19 characters of a line and the first 19
// lines count. nullopt when a line is shorter than 19 characters or there are fewer than 19.
std::optional<BoardFileRows> ReadBoardFile(std::string_view bytes);

// Overlays the rows onto a board through SetCell, row by row and each row from the left:
// only the digits 0, 1 and 2 change a cell; every other character leaves it.
template <class BoardLike> void ApplyBoardFile(BoardLike &board, const BoardFileRows &rows)
{
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x)
            board.SetCell(x, y, static_cast<signed char>(rows.chars[y][x]) - '0');
}

} // namespace pebble
