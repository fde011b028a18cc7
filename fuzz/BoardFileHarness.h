#pragma once
// Any bytes as a board file: read whole and piece by piece, compared with a plain reading of
// the file rules, then overlaid onto a board and written back.
//
// The input is the file's bytes, nothing else.

#include "files/BoardFile.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebble::fuzz {

namespace boardfile_detail {

// The file rules read the simplest way, independent of the reader's state machine: cut at the
// first 0x1A, split at LF, drop a CR right before each LF, drop the empty piece after a final
// LF, then the first 19 lines must exist and hold at least 19 characters each.
inline std::optional<BoardFileRows> ReadPlainly(std::string_view bytes)
{
    const std::size_t eof = bytes.find('\x1A');
    if (eof != std::string_view::npos)
        bytes = bytes.substr(0, eof);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size() && lines.size() < std::size_t(kBoardSize)) {
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(bytes.substr(start)); // the last line, without line end
            break;
        }
        std::string_view line = bytes.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = lf + 1;
    }
    if (lines.size() < std::size_t(kBoardSize))
        return std::nullopt;
    BoardFileRows rows{};
    for (int y = 0; y < kBoardSize; ++y) {
        if (lines[std::size_t(y)].size() < std::size_t(kBoardSize))
            return std::nullopt;
        for (int x = 0; x < kBoardSize; ++x)
            rows.chars[y][x] = lines[std::size_t(y)][std::size_t(x)];
    }
    return rows;
}

inline bool SameRows(const std::optional<BoardFileRows> &a, const std::optional<BoardFileRows> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x)
            if (a->chars[y][x] != b->chars[y][x])
                return false;
    return true;
}

inline std::string Describe(const std::optional<BoardFileRows> &rows)
{
    if (!rows)
        return "no rows";
    std::string s;
    for (int y = 0; y < kBoardSize; ++y) {
        s.append(rows->chars[y], std::size_t(kBoardSize));
        s += '|';
    }
    return s;
}

// The board a file is overlaid onto: every byte value somewhere, and a last-placed cell, as
// after a peer's snapshot, so that the overlay must both change and keep cells of any value.
inline Board StartingBoard()
{
    std::uint8_t snapshot[kSnapshotSize] = {};
    for (int i = 0; i < kCellCount; ++i)
        snapshot[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
    for (int i = 0; i < kCellCount; i += 7)
        snapshot[i] = static_cast<std::uint8_t>(i % 3); // some cells already hold 0, 1, 2
    snapshot[361] = 5;                                  // last-placed cell (5, 6)
    snapshot[365] = 6;
    Board board;
    board.LoadSnapshot(snapshot);
    return board;
}

} // namespace boardfile_detail

inline Verdict RunBoardFile(const std::uint8_t *data, std::size_t size)
{
    using namespace boardfile_detail;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    // Whole, one byte at a time (every split point between two reads), and as the load
    // command reads: 4096 bytes at a time until the reader wants no more.
    const std::optional<BoardFileRows> whole = ReadBoardFile(bytes);
    BoardFileReader bytewise;
    for (std::size_t i = 0; i < size && !bytewise.Done(); ++i)
        bytewise.Feed(bytes.substr(i, 1));
    const std::optional<BoardFileRows> byByte = bytewise.Finish();
    BoardFileReader blockwise;
    for (std::size_t at = 0; at < size && !blockwise.Done(); at += 4096)
        blockwise.Feed(bytes.substr(at, 4096));
    const std::optional<BoardFileRows> byBlock = blockwise.Finish();
    const std::optional<BoardFileRows> plain = ReadPlainly(bytes);

    if (!SameRows(whole, plain))
        return "whole read differs from the file rules: " + Describe(whole) + " vs " + Describe(plain);
    if (!SameRows(whole, byByte))
        return "byte-by-byte read differs from the whole read: " + Describe(byByte) + " vs " + Describe(whole);
    if (!SameRows(whole, byBlock))
        return "block read differs from the whole read";

    if (!whole)
        return {};

    // The overlay: only the digits 0, 1, 2 change a cell; the last-placed cell is the last
    // cell changed in reading order, or stays.
    const Board before = StartingBoard();
    Board board = before;
    const int changed = ApplyBoardFile(board, *whole);
    int expectChanged = 0;
    int lastX = before.LastX();
    int lastY = before.LastY();
    for (int y = 0; y < kBoardSize; ++y) {
        for (int x = 0; x < kBoardSize; ++x) {
            const char c = whole->chars[y][x];
            const bool digit = c >= '0' && c <= '2';
            const int want = digit ? c - '0' : before.GetCell(x, y);
            if (board.GetCell(x, y) != want)
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") holds " +
                       std::to_string(board.GetCell(x, y)) + " after the overlay, not " + std::to_string(want);
            if (digit && before.GetCell(x, y) != want) {
                ++expectChanged;
                lastX = x;
                lastY = y;
            }
        }
    }
    if (changed != expectChanged)
        return "overlay reports " + std::to_string(changed) + " changed cells, not " + std::to_string(expectChanged);
    if (board.LastX() != lastX || board.LastY() != lastY)
        return "last-placed cell after the overlay is not the last cell changed";

    // Written back and read again: 399 bytes, and every cell holding 0, 1 or 2 reads back.
    const std::string written = WriteBoardFile(board);
    if (written.size() != kBoardFileSize)
        return "a written board file has " + std::to_string(written.size()) + " bytes";
    const std::optional<BoardFileRows> again = ReadBoardFile(written);
    if (!again)
        return "a written board file does not read back";
    Board reloaded;
    ApplyBoardFile(reloaded, *again);
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x) {
            const int cell = board.GetCell(x, y);
            const int want = cell <= CELL_BLACK ? cell : CELL_EMPTY;
            if (reloaded.GetCell(x, y) != want)
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") does not survive a save and load";
        }
    return {};
}

} // namespace pebble::fuzz
