#pragma once
// The board file: 19 lines of 19 digits ("0" empty, "1" white, "2" black), each ended by
// CR LF, row y on line y and column x at character x; 399 bytes in all, cell (x, y) at byte
// offset y * 21 + x.

#include "board/Board.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pebble {

constexpr std::size_t kBoardFileLineLength = kBoardSize + 2;              // 19 digits, CR, LF
constexpr std::size_t kBoardFileSize = kBoardSize * kBoardFileLineLength; // 399

// Byte offset of cell (x, y) in a written file.
constexpr std::size_t BoardFileOffset(int x, int y)
{
    return static_cast<std::size_t>(y) * kBoardFileLineLength + static_cast<std::size_t>(x);
}

// The file's bytes for a board, always kBoardFileSize of them. Cells holding 0 to 9 are
// written as that digit. A cell can hold a larger byte only after a peer's snapshot; it is
// written as 0, so that every line keeps its 19 characters and the cells after it stay in
// their columns.
std::string WriteBoardFile(const Board &board);

// The first 19 characters of each of the first 19 lines, as read.
struct BoardFileRows {
    char chars[kBoardSize][kBoardSize];
};

// Reads a board file piece by piece, so that a caller can stop reading as soon as the
// 19 lines are complete and never holds more than those lines in memory.
//
// Rules: LF ends a line and a CR right before it is not part of the line (a CR anywhere else
// is an ordinary character); a byte 0x1A ends the file; the last line needs no line end;
// only the first 19 characters of a line count and the rest of it is skipped; only the first
// 19 lines are read.
class BoardFileReader {
public:
    // Takes the next bytes of the file. Returns true once nothing more is needed (19 lines
    // read, or 0x1A seen); bytes given after that are ignored.
    bool Feed(std::string_view bytes);

    // True once Feed has returned true.
    bool Done() const { return m_done; }

    // Ends the input. The rows, or nullopt when a line of the first 19 is shorter than 19
    // characters (an empty line included) or the file holds fewer than 19 lines.
    std::optional<BoardFileRows> Finish();

private:
    // Closes the current line; false if it was too short.
    bool EndLine();

    BoardFileRows m_rows{};
    int m_nLine = 0;           // lines completed
    std::size_t m_nChars = 0;  // characters of the current line so far
    bool m_bPendingCr = false; // a CR read, not yet known to be part of the line
    bool m_bShort = false;     // a line ended with fewer than 19 characters
    bool m_done = false;
};

// The whole of a file's bytes through BoardFileReader.
std::optional<BoardFileRows> ReadBoardFile(std::string_view bytes);

// The value a character of the file gives: its byte as a signed 8-bit number, minus 48.
// Only the results 0, 1 and 2 (the digits 0, 1, 2) are cell values.
constexpr int BoardFileCharValue(char c)
{
    return static_cast<signed char>(c) - '0';
}

// Overlays the rows onto a board through SetCell, row by row and each row from the left:
// only the digits 0, 1 and 2 change a cell (SetCell refuses any other value); every other
// character leaves it. So the last-placed cell becomes the last cell changed, and stays
// where it was when nothing changed. Returns the number of cells changed.
template <class BoardLike> int ApplyBoardFile(BoardLike &board, const BoardFileRows &rows)
{
    int changed = 0;
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x)
            changed += board.SetCell(x, y, BoardFileCharValue(rows.chars[y][x])) != 0;
    return changed;
}

} // namespace pebble
