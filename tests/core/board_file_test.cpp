// The board file's bytes: what the writer produces, what the reader accepts, and how a read
// file overlays a board.

#include "files/BoardFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace pebble;

namespace {

// Tests the board file format: WriteBoardFile turns a Board into 19 lines of 19 characters each
// ended by CR LF, ReadBoardFile or a BoardFileReader fed in pieces turns bytes back into
// BoardFileRows or refuses them, and ApplyBoardFile overlays those rows onto a board. The writer's
// cell layout is fixed: cell (x, y) sits at y * 21 + x. Every reader case runs both whole and fed
// one byte at a time, so both paths must agree. Round trips through write, read and apply check
// that the three fit together.
const std::string kZeros(19, '0');

// A board whose cells are given by a function of (x, y), through a snapshot so that any
// byte value can be placed; the last-placed cell is (lastX, lastY).
template <class F> Board BoardOf(F cellValue, int lastX = LAST_NONE, int lastY = LAST_NONE)
{
    // The snapshot holds cells column by column, index x * kBoardSize + y, so (3, 15) is byte 3 *
    // 19 + 15 = 72; after kCellCount cell bytes come lastX and lastY.
    std::uint8_t snapshot[kSnapshotSize] = {};
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y)
            snapshot[x * kBoardSize + y] = static_cast<std::uint8_t>(cellValue(x, y));
    for (int i = 0; i < 4; ++i) {
        // Byte i of the 32-bit value, low byte first; casting to uint32_t first lets a negative
        // value shift as its bit pattern.
        snapshot[kCellCount + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastX) >> (8 * i));
        snapshot[kCellCount + 4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lastY) >> (8 * i));
    }
    Board board;
    board.LoadSnapshot(snapshot);
    return board;
}

// `count` lines, each `line` followed by `end`.
std::string Lines(int count, const std::string &line = kZeros, const std::string &end = "\r\n")
{
    // With the defaults, Lines(2) is two lines of 19 zeros each followed by CR LF, 42 bytes.
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line + end;
    return out;
}

// Line y of the rows as a string.
std::string Row(const BoardFileRows &rows, int y)
{
    // The row's characters are not null-terminated, so the length is given.
    return std::string(rows.chars[y], kBoardSize);
}

// Single-byte Feeds make the reader handle a CR LF pair or a 0x1A byte split across calls; Feed's
// result is ignored and only Finish decides.
std::optional<BoardFileRows> ReadByteByByte(const std::string &bytes)
{
    BoardFileReader reader;
    for (char c : bytes)
        reader.Feed(std::string_view(&c, 1));
    return reader.Finish();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

TEST(BoardFileWriter, WritesAnEmptyBoardAsNineteenLinesOfZerosEndedByCrLf)
{
    // 399 = 19 lines of 19 characters plus CR LF each.
    const std::string bytes = WriteBoardFile(Board());
    EXPECT_EQ(bytes.size(), 399u);
    EXPECT_EQ(bytes, Lines(19));
}

TEST(BoardFileWriter, PutsAWhiteStoneAtColumnThreeRowFifteenAtOffset318)
{
    Board board;
    ASSERT_EQ(board.SetCell(3, 15, CELL_WHITE), 1);
    const std::string bytes = WriteBoardFile(board);
    ASSERT_EQ(bytes.size(), kBoardFileSize);
    // 318 = row 15 * 21 + column 3.
    EXPECT_EQ(BoardFileOffset(3, 15), 318u);
    EXPECT_EQ(bytes[318], '1');
    std::string expected = Lines(19);
    expected[318] = '1';
    EXPECT_EQ(bytes, expected);
}

TEST(BoardFileWriter, PutsEveryCellAtRowTimesTwentyOnePlusColumn)
{
    // Different values across rows and columns, so a transposed layout shows.
    const Board board = BoardOf([](int x, int y) { return (x + 2 * y) % 3; });
    const std::string bytes = WriteBoardFile(board);
    ASSERT_EQ(bytes.size(), kBoardFileSize);
    for (int y = 0; y < kBoardSize; ++y) {
        for (int x = 0; x < kBoardSize; ++x)
            EXPECT_EQ(bytes[y * 21 + x], char('0' + (x + 2 * y) % 3)) << "cell " << x << "," << y;
        // Characters 19 and 20 of each 21-byte line are the CR LF.
        EXPECT_EQ(bytes.substr(y * 21 + 19, 2), "\r\n") << "line " << y;
    }
}

TEST(BoardFileWriter, WritesValuesUpToNineAsTheirDigitAndLargerOnesAsZero)
{
    struct Case {
        int value;
        char written;
    };
    const Case cases[] = {{0, '0'}, {1, '1'},  {2, '2'},  {3, '3'},  {4, '4'},   {7, '7'},
                          {9, '9'}, {10, '0'}, {12, '0'}, {99, '0'}, {100, '0'}, {255, '0'}};
    for (const Case &c : cases) {
        // The odd value at (5, 7); black stones around it show that nothing moves.
        const Board board = BoardOf([&](int x, int y) { return x == 5 && y == 7 ? c.value : CELL_BLACK; });
        const std::string bytes = WriteBoardFile(board);
        ASSERT_EQ(bytes.size(), kBoardFileSize) << "value " << c.value;
        std::string expected = Lines(19, std::string(19, '2'));
        expected[BoardFileOffset(5, 7)] = c.written;
        EXPECT_EQ(bytes, expected) << "value " << c.value;
    }
}

TEST(BoardFileWriter, LeavesTheBoardAsItWas)
{
    // Non-empty cells and a last-placed cell of (4, 9), so the comparison also covers the
    // last-placed position.
    Board board = BoardOf([](int x, int y) { return (x * y) % 3; }, 4, 9);
    const Board before = board;
    WriteBoardFile(board);
    EXPECT_EQ(board, before);
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

struct ReadCase {
    const char *name;
    std::string bytes;
    bool loads;
    // When it loads: the expected rows, as 19 strings of 19 characters (missing ones are zeros).
    std::vector<std::string> rows;
};

std::vector<ReadCase> ReadCases()
{
    // Mixing 0, 1 and 2 makes a line read from the wrong offset show as a different row.
    const std::string pattern = "0120120120120120120";
    const std::string longLine = pattern + "222222"; // 25 characters
    // Rules shown by these cases: a line ends at LF with one CR right before it dropped, needs at
    // least 19 characters and keeps the first 19, reading stops after the 19th line, a 0x1A byte
    // ends the file, and fewer than 19 lines refuses the file.
    std::vector<ReadCase> cases = {
        {"saved form, CR LF", Lines(19, pattern), true, std::vector<std::string>(19, pattern)},
        {"bare line feeds", Lines(19, pattern, "\n"), true, std::vector<std::string>(19, pattern)},
        {"last line without line end", Lines(18, pattern) + pattern, true, std::vector<std::string>(19, pattern)},
        {"last line without line end, bare LF", Lines(18, pattern, "\n") + pattern, true,
         std::vector<std::string>(19, pattern)},
        {"lines of 25 characters use their first 19", Lines(19, longLine), true, std::vector<std::string>(19, pattern)},
        {"a 20th line is ignored", Lines(19, pattern) + "2222222222222222222\r\n", true,
         std::vector<std::string>(19, pattern)},
        {"a short 20th line is ignored", Lines(19, pattern) + "1\r\n", true, std::vector<std::string>(19, pattern)},
        {"anything after the 19th line is ignored", Lines(19, pattern) + std::string("\0\xff\r\r", 4), true,
         std::vector<std::string>(19, pattern)},
        {"18 lines", Lines(18, pattern), false, {}},
        {"18 lines then an empty line", Lines(18, pattern) + "\r\n", false, {}},
        {"empty file", "", false, {}},
        {"first line empty", "\r\n" + Lines(19, pattern), false, {}},
        {"first line empty, bare LF", "\n" + Lines(19, pattern), false, {}},
        {"an empty line in the middle", Lines(9, pattern) + "\r\n" + Lines(10, pattern), false, {}},
        {"a line of 18 characters", Lines(5) + std::string(18, '1') + "\r\n" + Lines(13), false, {}},
        {"a last line of 18 characters without line end", Lines(18) + std::string(18, '1'), false, {}},
        {"a CR before the LF does not count toward the 19",
         Lines(4) + std::string(18, '0') + "\r\n" + Lines(14),
         false,
         {}},
        {"0x1A ends the file before the 19th line", Lines(10) + "\x1a" + Lines(9), false, {}},
        {"0x1A in a line ends the file there", Lines(18) + "000000000\x1a" + "0000000000", false, {}},
        {"0x1A after the 19th line's characters", Lines(18) + kZeros + "\x1a" + "garbage", true,
         std::vector<std::string>(19, kZeros)},
        {"0x1A after the 19th line", Lines(19) + "\x1a", true, std::vector<std::string>(19, kZeros)},
        {"0x1A at the start", "\x1a" + Lines(19), false, {}},
    };

    // A CR that is not right before the LF is an ordinary character of the line.
    {
        std::vector<std::string> rows(19, kZeros);
        // 17 zeros, a CR and a '1' make 19 characters, because the CR is not right before the LF.
        rows[3] = std::string(17, '0') + "\r" + "1";
        cases.push_back({"a CR inside a line is a character", Lines(3) + rows[3] + "\r\n" + Lines(15), true, rows});
    }
    {
        std::vector<std::string> rows(19, kZeros);
        rows[18] = std::string(18, '0') + "\r";
        // With no LF after it, the final CR is the 19th character of the last line.
        cases.push_back({"a CR at the very end of the file is a character", Lines(18) + rows[18], true, rows});
    }
    {
        // 18 characters, CR, CR, LF: the first CR is the 19th character.
        std::vector<std::string> rows(19, kZeros);
        rows[0] = std::string(18, '1') + "\r";
        cases.push_back({"of CR CR LF only the second CR belongs to the line end",
                         std::string(18, '1') + "\r\r\n" + Lines(18), true, rows});
    }
    {
        std::vector<std::string> rows(19, kZeros);
        rows[2] = "3456789abcXYZ .,-/:";
        // 7 + 3 + 9 = 19 bytes, including a zero byte, so each piece is built with an explicit
        // length; this line ends in a bare LF while the others use CR LF.
        rows[11] = std::string("\x80\x81\x9f\xa0\xb1\xfe\xff", 7) + std::string("\0\t\x1b", 3) + "000000000";
        // 2 lines, row 2, 8 lines (3 to 10), row 11, then 7 lines (12 to 18): 19 in all.
        cases.push_back({"any byte is a character", Lines(2) + rows[2] + "\r\n" + Lines(8) + rows[11] + "\n" + Lines(7),
                         true, rows});
    }
    return cases;
}

} // namespace

TEST(BoardFileReader, AcceptsWhatTheLineRulesAllowAndRefusesShortLinesOrFiles)
{
    for (const ReadCase &c : ReadCases()) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : " (whole)"));
            const std::optional<BoardFileRows> rows = byteByByte ? ReadByteByByte(c.bytes) : ReadBoardFile(c.bytes);
            // Stops this case when loading disagrees, so rows are compared only for files expected
            // to load.
            ASSERT_EQ(rows.has_value(), c.loads);
            if (!rows)
                continue;
            for (int y = 0; y < kBoardSize; ++y)
                EXPECT_EQ(Row(*rows, y), c.rows.at(y)) << "line " << y;
        }
    }
}

TEST(BoardFileReader, NeedsNothingMoreOnceTheNineteenthLineEnds)
{
    BoardFileReader reader;
    // Feed returns true only once the 19th line's end is seen; its 19 characters alone are not
    // enough.
    EXPECT_FALSE(reader.Feed(Lines(18)));
    EXPECT_FALSE(reader.Feed(kZeros));
    EXPECT_FALSE(reader.Done());
    EXPECT_TRUE(reader.Feed("\r\n"));
    EXPECT_TRUE(reader.Done());
    // Later bytes are not looked at, even a line that would be an error.
    EXPECT_TRUE(reader.Feed("\r\n1\r\n"));
    const std::optional<BoardFileRows> rows = reader.Finish();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(Row(*rows, 18), kZeros);
}

TEST(BoardFileReader, NeedsNothingMoreAfterAShortLine)
{
    BoardFileReader reader;
    // The one-character third line decides the outcome at once, so Feed returns true; later input
    // does not turn the refusal into a load.
    EXPECT_TRUE(reader.Feed(Lines(2) + "0\r\n"));
    reader.Feed(Lines(17));
    EXPECT_FALSE(reader.Finish().has_value());
}

TEST(BoardFileReader, TakesACharactersByteAsSignedMinusFortyEight)
{
    struct Case {
        char c;
        int value;
    };
    // The byte is taken as signed: '\x80' is -128, and -128 - 48 = -176; '\xff' is -1, giving -49.
    const Case cases[] = {{'0', 0},   {'1', 1},  {'2', 2},    {'3', 3},     {'9', 9},       {'.', -2},
                          {' ', -16}, {'A', 17}, {'\0', -48}, {'\x7f', 79}, {'\x80', -176}, {'\xff', -49}};
    for (const Case &c : cases)
        EXPECT_EQ(BoardFileCharValue(c.c), c.value) << "byte " << int(static_cast<unsigned char>(c.c));
}

// ---------------------------------------------------------------------------------------------
// Applying a read file to a board

namespace {

BoardFileRows RowsOf(const std::vector<std::string> &lines)
{
    // Each line must have at least 19 characters, or at() throws.
    BoardFileRows rows{};
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x)
            rows.chars[y][x] = lines.at(y).at(x);
    return rows;
}

} // namespace

TEST(BoardFileApply, OverlaysTheDigitsAndMakesTheLastChangedCellTheLastPlaced)
{
    // A board whose only stone is white at (0, 0); the file has one 2 at column 4, line 7.
    Board board;
    board.SetCell(0, 0, CELL_WHITE);
    std::vector<std::string> lines(19, kZeros);
    lines[7][4] = '2';
    // Two cells change: the '0' at (0, 0) clears the white stone and the '2' at (4, 7) places a
    // black one, so the result counts changed cells.
    EXPECT_EQ(ApplyBoardFile(board, RowsOf(lines)), 2);
    EXPECT_EQ(board.GetCell(0, 0), CELL_EMPTY);
    EXPECT_EQ(board.GetCell(4, 7), CELL_BLACK);
    // (4, 7) comes after (0, 0) in reading order, so it becomes the last placed.
    EXPECT_EQ(board.LastX(), 4);
    EXPECT_EQ(board.LastY(), 7);
    int white = -1, black = -1;
    board.CountStones(white, black);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(black, 1);
}

TEST(BoardFileApply, TakesCellsInReadingOrderRowByRowFromTheLeft)
{
    // Changes at (18, 0) and (0, 1): the later one in reading order is (0, 1), although
    // (18, 0) comes later in column order.
    Board board;
    std::vector<std::string> lines(19, kZeros);
    lines[0][18] = '1';
    lines[1][0] = '2';
    // Reading order is row by row: (18, 0) on row 0 comes before (0, 1).
    EXPECT_EQ(ApplyBoardFile(board, RowsOf(lines)), 2);
    EXPECT_EQ(board.LastX(), 0);
    EXPECT_EQ(board.LastY(), 1);
}

TEST(BoardFileApply, LeavesEveryCellWhoseCharacterIsNotZeroOneOrTwo)
{
    const std::string others[] = {
        std::string(19, '9'),  std::string(19, '.'),    "3456789345678934567",   "ABCXYZabcxyz!#$%&()",
        std::string(19, ' '),  std::string(19, '\0'),   std::string(19, '\x80'), std::string(19, '\xff'),
        std::string(19, '\r'), std::string(19, '\xb2'),
    };
    for (const std::string &other : others) {
        SCOPED_TRACE("row of bytes starting " + std::to_string(int(static_cast<unsigned char>(other[0]))));
        // Stones everywhere, including a value 7 that only a peer can leave.
        Board board = BoardOf([](int x, int y) { return x == 3 && y == 5 ? 7 : 1 + (x + y) % 2; }, 6, 6);
        const Board before = board;
        std::vector<std::string> lines(19);
        for (int y = 0; y < kBoardSize; ++y) {
            lines[y].resize(19);
            for (int x = 0; x < kBoardSize; ++x)
                lines[y][x] = char('0' + board.GetCell(x, y) % 10);
        }
        lines[5] = other;
        EXPECT_EQ(ApplyBoardFile(board, RowsOf(lines)), 0);
        EXPECT_EQ(board, before);
    }
}

TEST(BoardFileApply, ChangesNothingAndKeepsTheLastPlacedCellWhenTheFileMatchesTheBoard)
{
    Board board = BoardOf([](int x, int y) { return (x * 7 + y * 3) % 3; }, 11, 2);
    const Board before = board;
    // The file read back holds the board's own digits, so no cell changes and the last placed
    // stays (11, 2).
    const std::optional<BoardFileRows> rows = ReadBoardFile(WriteBoardFile(board));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(ApplyBoardFile(board, *rows), 0);
    EXPECT_EQ(board, before);
    EXPECT_EQ(board.LastX(), 11);
    EXPECT_EQ(board.LastY(), 2);
}

TEST(BoardFileApply, ReproducesEveryStoneOfASavedBoardOnAnEmptyOne)
{
    const Board saved = BoardOf([](int x, int y) { return (x * 5 + y * 11 + x * y) % 3; });
    const std::optional<BoardFileRows> rows = ReadBoardFile(WriteBoardFile(saved));
    ASSERT_TRUE(rows.has_value());
    Board board;
    ApplyBoardFile(board, *rows);
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x)
            EXPECT_EQ(board.GetCell(x, y), saved.GetCell(x, y)) << "cell " << x << "," << y;
    // The last cell that changed in reading order: the last non-empty cell of the file.
    int lastX = LAST_NONE, lastY = LAST_NONE;
    // Starting from an empty board every non-empty cell is a change, so the expected last placed
    // is the last non-empty cell scanning row by row.
    for (int y = 0; y < kBoardSize; ++y)
        for (int x = 0; x < kBoardSize; ++x)
            if (saved.GetCell(x, y) != CELL_EMPTY) {
                lastX = x;
                lastY = y;
            }
    EXPECT_EQ(board.LastX(), lastX);
    EXPECT_EQ(board.LastY(), lastY);
}

TEST(BoardFileApply, ReadsBackPeerValuesUpToNineAsUnchangedAndLargerOnesAsEmpty)
{
    // 3..9 are written as digits, which a load leaves alone; 12 is written as 0.
    Board board = BoardOf([](int x, int y) { return x == 0 && y == 0 ? 5 : x == 1 && y == 0 ? 12 : CELL_WHITE; });
    const std::optional<BoardFileRows> rows = ReadBoardFile(WriteBoardFile(board));
    ASSERT_TRUE(rows.has_value());
    // Row 0 reads '5', '0' for the 12, then 17 '1' for the white stones.
    EXPECT_EQ(Row(*rows, 0), "50" + std::string(17, '1'));
    // Only (1, 0) changes: its '0' clears the 12, '5' leaves the 5 alone and each '1' matches a
    // white stone, so (1, 0) becomes the last placed.
    EXPECT_EQ(ApplyBoardFile(board, *rows), 1);
    EXPECT_EQ(board.GetCell(0, 0), 5);
    EXPECT_EQ(board.GetCell(1, 0), CELL_EMPTY);
    EXPECT_EQ(board.GetCell(2, 0), CELL_WHITE);
    EXPECT_EQ(board.LastX(), 1);
    EXPECT_EQ(board.LastY(), 0);
}
