// The board model: which changes it accepts, what it reads back, how it counts, and the
// 369-byte snapshot that peers exchange, byte for byte.

#include "board/Board.h"
#include "net/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

using namespace pebble;

namespace {

using Snapshot = std::array<std::uint8_t, kSnapshotSize>;

Snapshot SnapshotOf(const Board &board)
{
    Snapshot out;
    // An EXPECT here still records a failure from inside a helper that returns a value.
    // SaveSnapshot's return is the count of bytes written.
    out.fill(0xEE); // so that a byte the board fails to write shows
    EXPECT_EQ(board.SaveSnapshot(out.data()), kSnapshotSize);
    return out;
}

// The eight bytes after the cells: last x and last y, little-endian.
std::array<std::uint8_t, 8> Tail(const Snapshot &s)
{
    std::array<std::uint8_t, 8> tail{};
    // The tail starts at offset kCellCount, 361, right after the last cell byte.
    std::copy(s.begin() + kCellCount, s.end(), tail.begin());
    return tail;
}

// Every cell value of the board, in column-major order.
std::vector<int> Cells(const Board &board)
{
    std::vector<int> cells;
    // x outer and y inner, the same order as the snapshot, so index x * 19 + y of this vector
    // matches snapshot offset x * 19 + y.
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y)
            cells.push_back(board.GetCell(x, y));
    return cells;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// A new board

TEST(NewBoard, IsEmptyWithNoLastPlacedCellAndCountsZero)
{
    const Board board;
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y)
            ASSERT_EQ(board.GetCell(x, y), CELL_EMPTY) << x << "," << y;
    // Starts at -1 so that the test proves CountStones writes both outputs.
    int white = -1;
    int black = -1;
    board.CountStones(white, black);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(board.LastX(), LAST_NONE);
    EXPECT_EQ(board.LastY(), LAST_NONE);
}

TEST(NewBoard, SnapshotSizeAnsweredToANullBufferIs369)
{
    const Board board;
    // A null buffer only asks for the size: 19 * 19 = 361 cell bytes plus two 4-byte integers,
    // 369.
    EXPECT_EQ(board.SaveSnapshot(nullptr), 369u);
    EXPECT_EQ(kSnapshotSize, 369u);
}

TEST(NewBoard, SnapshotIs361ZerosThenOneHundredTwiceLittleEndian)
{
    const Snapshot s = SnapshotOf(Board());
    for (int i = 0; i < kCellCount; ++i)
        ASSERT_EQ(s[i], 0) << "offset " << i;
    // A new board writes its LAST_NONE marker as 100 (0x64) in each integer.
    const std::array<std::uint8_t, 8> expected{0x64, 0, 0, 0, 0x64, 0, 0, 0};
    EXPECT_EQ(Tail(s), expected);
}

TEST(Reset, EmptiesEveryCellAndForgetsTheLastPlacedCell)
{
    Board board;
    board.SetCell(0, 0, CELL_WHITE);
    board.SetCell(18, 18, CELL_BLACK);
    board.SetCell(7, 3, CELL_BLACK);
    board.Reset();
    // Checked both byte for byte and with operator==, which also compares the last-placed cell.
    EXPECT_EQ(SnapshotOf(board), SnapshotOf(Board()));
    EXPECT_EQ(board, Board());
}

// ---------------------------------------------------------------------------------------------
// SetCell and GetCell

struct RefusedChange {
    int x, y, value;
};

class SetCellRefuses : public ::testing::TestWithParam<RefusedChange> {};

TEST_P(SetCellRefuses, AndLeavesTheBoardAndLastPlacedCellAsTheyWere)
{
    const RefusedChange c = GetParam();
    Board board;
    // The board starts with a stone so that its last-placed cell is (5, 6) and not the default; a
    // refused change must leave that marker too.
    ASSERT_EQ(board.SetCell(5, 6, CELL_BLACK), 1);
    const Snapshot before = SnapshotOf(board);
    EXPECT_EQ(board.SetCell(c.x, c.y, c.value), 0);
    EXPECT_EQ(SnapshotOf(board), before);
}

// Rows cover coordinates outside 0..18, values outside 0..2 (3, -1, 255 and 257, which would read
// as 1 if cut to a byte), and a value the cell already holds.
INSTANTIATE_TEST_SUITE_P(OffTheBoardOrOutOfRangeValues, SetCellRefuses,
                         ::testing::Values(RefusedChange{19, 0, 1}, RefusedChange{0, 19, 1}, RefusedChange{0, -1, 1},
                                           RefusedChange{-1, 0, 1}, RefusedChange{100, 100, 2},
                                           RefusedChange{-19, -19, 2}, RefusedChange{0, 0, 3}, RefusedChange{0, 0, -1},
                                           RefusedChange{0, 0, 255}, RefusedChange{0, 0, 256 + 1},
                                           // the value the cell already holds
                                           RefusedChange{5, 6, CELL_BLACK}, RefusedChange{0, 0, CELL_EMPTY}));

TEST(SetCell, PlacesABlackStoneAtThreeFifteenAndMakesItTheLastPlacedCell)
{
    Board board;
    // 1 reports a change; the same call returns 0 once the cell holds the value.
    EXPECT_EQ(board.SetCell(3, 15, CELL_BLACK), 1);
    EXPECT_EQ(board.GetCell(3, 15), CELL_BLACK);
    EXPECT_EQ(board.LastX(), 3);
    EXPECT_EQ(board.LastY(), 15);
    EXPECT_EQ(board.SetCell(3, 15, CELL_BLACK), 0) << "the same change again changes nothing";
}

TEST(SetCell, ThatChangesNothingKeepsTheEarlierLastPlacedCell)
{
    Board board;
    board.SetCell(3, 15, CELL_BLACK);
    board.SetCell(4, 15, CELL_WHITE);
    // A refused no-op leaves the marker on (4, 15), the last real change.
    EXPECT_EQ(board.SetCell(3, 15, CELL_BLACK), 0);
    EXPECT_EQ(board.LastX(), 4);
    EXPECT_EQ(board.LastY(), 15);
}

TEST(SetCell, RecoloursAStone)
{
    Board board;
    board.SetCell(2, 2, CELL_WHITE);
    EXPECT_EQ(board.SetCell(2, 2, CELL_BLACK), 1);
    EXPECT_EQ(board.GetCell(2, 2), CELL_BLACK);
}

TEST(SetCell, ErasingAStoneMakesTheNowEmptyCellTheLastPlacedCell)
{
    Board board;
    board.SetCell(4, 15, CELL_WHITE);
    board.SetCell(9, 9, CELL_BLACK);
    // An erase counts as a change, so the marker moves to the now-empty cell rather than staying
    // on (9, 9).
    EXPECT_EQ(board.SetCell(4, 15, CELL_EMPTY), 1);
    EXPECT_EQ(board.GetCell(4, 15), CELL_EMPTY);
    EXPECT_EQ(board.LastX(), 4);
    EXPECT_EQ(board.LastY(), 15);
}

TEST(SetCell, AcceptsAllFourCorners)
{
    Board board;
    // Each corner is a fresh cell, so every call must report a change.
    for (const auto &[x, y] : {std::pair{0, 0}, {18, 0}, {0, 18}, {18, 18}}) {
        EXPECT_EQ(board.SetCell(x, y, CELL_WHITE), 1) << x << "," << y;
        EXPECT_EQ(board.GetCell(x, y), CELL_WHITE);
    }
}

TEST(GetCell, ReadsMinusOneOffTheBoard)
{
    const Board board;
    // Includes the LAST_NONE pair, so a fresh board's marker never names a real cell.
    for (const auto &[x, y] : {std::pair{19, 0}, {0, 19}, {0, -1}, {-1, 0}, {-1, -1}, {LAST_NONE, LAST_NONE}})
        EXPECT_EQ(board.GetCell(x, y), -1) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------
// Counting

TEST(CountStones, CountsOnesAsWhiteAndTwosAsBlack)
{
    Board board;
    board.SetCell(0, 0, CELL_WHITE);
    board.SetCell(1, 0, CELL_WHITE);
    board.SetCell(18, 18, CELL_WHITE);
    board.SetCell(3, 15, CELL_BLACK);
    int white = 0;
    int black = 0;
    board.CountStones(white, black);
    EXPECT_EQ(white, 3);
    EXPECT_EQ(black, 1);

    board.SetCell(0, 0, CELL_BLACK); // recolour: one white fewer, one black more
    board.CountStones(white, black);
    EXPECT_EQ(white, 2);
    EXPECT_EQ(black, 2);
}

TEST(CountStones, OverwritesWhateverTheOutParametersHeld)
{
    const Board board;
    int white = 77;
    int black = -5;
    board.CountStones(white, black);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(black, 0);
}

TEST(CountStones, CountsAFullBoard)
{
    Board board;
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y)
            board.SetCell(x, y, (x + y) % 2 ? CELL_BLACK : CELL_WHITE);
    int white = 0;
    int black = 0;
    board.CountStones(white, black);
    EXPECT_EQ(white, 181);
    EXPECT_EQ(black, 180);
}

// Every way a board changes (cells set, snapshots of any bytes loaded, full and short, a
// reset, copies), each followed by a check against counting the snapshot's cells by hand.
TEST(CountStones, FollowsEveryKindOfChangeExactly)
{
    // Counts from the saved snapshot's cell bytes, without using CountStones, so the two ways of
    // counting are checked against each other.
    const auto countedByHand = [](const Board &board, int &white, int &black) {
        std::uint8_t snapshot[kSnapshotSize];
        board.SaveSnapshot(snapshot);
        white = black = 0;
        for (int i = 0; i < kCellCount; ++i) {
            white += snapshot[i] == CELL_WHITE;
            black += snapshot[i] == CELL_BLACK;
        }
    };
    std::uint32_t seed = 12345;
    // A linear congruential step with well-known constants. Each call returns the top 8 bits,
    // 0..255, and the fixed seed makes all 3000 steps repeat identically.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 24; };
    Board board;
    for (int step = 0; step < 3000; ++step) {
        std::uint8_t snapshot[kSnapshotSize];
        board.SaveSnapshot(snapshot);
        // Six kinds of step in turn, so each kind runs 500 times.
        switch (step % 6) {
        case 0: // a few cells of the shown board changed, as a peer's next board
        case 1:
            for (int k = static_cast<int>(next() % 4); k >= 0; --k)
                snapshot[(next() << 8 | next()) % kCellCount] = static_cast<std::uint8_t>(next() % 4);
            board.LoadSnapshot(snapshot);
            break;
        case 2: // any bytes at all, stones mostly, cut short at any length
            for (std::uint8_t &cell : snapshot)
                cell = static_cast<std::uint8_t>(next() % 4 ? next() % 3 : next());
            // Half the time the full length; otherwise next() * 369 / 256, which is 0..367 bytes,
            // always short.
            board.LoadSnapshot(snapshot, next() % 2 ? kSnapshotSize : next() * kSnapshotSize / 256);
            break;
        case 3:
            // Coordinates from -1 to 19 and values 0..3, so refused changes are in the mix.
            board.SetCell(static_cast<int>(next() % 21) - 1, static_cast<int>(next() % 21) - 1,
                          static_cast<int>(next() % 4));
            break;
        case 4: {
            // Copy and assign back, so the counts must survive both copy construction and
            // assignment.
            const Board copy = board;
            board = copy;
            break;
        }
        default:
            // Resets on one pass in eight of these steps.
            if (next() % 8 == 0)
                board.Reset();
            break;
        }
        // Different starting values, so an output that is never written cannot pass by matching.
        int white = -1, black = -1, expectedWhite = -2, expectedBlack = -2;
        board.CountStones(white, black);
        countedByHand(board, expectedWhite, expectedBlack);
        ASSERT_EQ(white, expectedWhite) << "step " << step;
        ASSERT_EQ(black, expectedBlack) << "step " << step;
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshot layout

struct CellOffset {
    int x, y;
    std::size_t offset;
};

class SnapshotCellOffset : public ::testing::TestWithParam<CellOffset> {};

TEST_P(SnapshotCellOffset, IsColumnMajor)
{
    const CellOffset c = GetParam();
    Board board;
    ASSERT_EQ(board.SetCell(c.x, c.y, CELL_WHITE), 1);
    const Snapshot s = SnapshotOf(board);
    // Only the byte at c.offset is written; every other cell byte must stay empty.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kCellCount); ++i)
        ASSERT_EQ(s[i], i == c.offset ? CELL_WHITE : CELL_EMPTY) << "offset " << i;

    // And the other way: a snapshot with that byte set reads back at (x, y).
    Snapshot in{};
    in[c.offset] = CELL_BLACK;
    Board loaded;
    loaded.LoadSnapshot(in.data());
    EXPECT_EQ(loaded.GetCell(c.x, c.y), CELL_BLACK);
}

// The offset is x * 19 + y: (3, 15) gives 57 + 15 = 72, (15, 3) gives 285 + 3 = 288, and (18, 18)
// gives the last cell byte, 360.
INSTANTIATE_TEST_SUITE_P(Cells, SnapshotCellOffset,
                         ::testing::Values(CellOffset{0, 0, 0}, CellOffset{0, 1, 1}, CellOffset{1, 0, 19},
                                           CellOffset{3, 15, 72}, CellOffset{15, 3, 288}, CellOffset{0, 18, 18},
                                           CellOffset{18, 0, 342}, CellOffset{18, 18, 360}));

TEST(Snapshot, StoresTheLastPlacedCellAfterTheCellsAsLittleEndianIntegers)
{
    Board board;
    board.SetCell(3, 15, CELL_BLACK);
    // 3 and then 15, each as four bytes with the low byte first.
    const std::array<std::uint8_t, 8> expected{3, 0, 0, 0, 15, 0, 0, 0};
    EXPECT_EQ(Tail(SnapshotOf(board)), expected);
}

TEST(Snapshot, WritesExactly369Bytes)
{
    Board board;
    board.SetCell(18, 18, CELL_BLACK);
    // 16 guard bytes of 0xAB after the snapshot; any write past 369 bytes changes one.
    std::vector<std::uint8_t> buffer(kSnapshotSize + 16, 0xAB);
    EXPECT_EQ(board.SaveSnapshot(buffer.data()), kSnapshotSize);
    for (std::size_t i = kSnapshotSize; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " lies beyond the snapshot";
}

TEST(Snapshot, ReadsAndWritesTheIntegersUnalignedWhereverTheBufferStarts)
{
    // Offset 361 is odd; start the buffer at every alignment to be sure no aligned access hides.
    Board board;
    board.SetCell(17, 2, CELL_WHITE);
    // Shifts 0..7 cover every alignment of the integers at offsets 361 and 365.
    for (std::size_t shift = 0; shift < 8; ++shift) {
        std::vector<std::uint8_t> buffer(kSnapshotSize + shift, 0);
        board.SaveSnapshot(buffer.data() + shift);
        Board loaded;
        loaded.LoadSnapshot(buffer.data() + shift);
        EXPECT_EQ(loaded, board) << "shift " << shift;
    }
}

// ---------------------------------------------------------------------------------------------
// LoadSnapshot

TEST(LoadSnapshot, StoresAnyByteValueAndCountsOnlyOnesAndTwos)
{
    Snapshot s{};
    s[0] = 7;
    s[1] = CELL_WHITE;
    s[2] = CELL_BLACK;
    s[3] = 3;
    s[4] = 255;
    // PutLe32 writes four bytes, low byte first. Both integers are set to LAST_NONE so the board
    // has no marker.
    PutLe32(s.data() + kCellCount, LAST_NONE);
    PutLe32(s.data() + kCellCount + 4, LAST_NONE);
    Board board;
    board.LoadSnapshot(s.data());
    EXPECT_EQ(board.GetCell(0, 0), 7);
    EXPECT_EQ(board.GetCell(0, 3), 3);
    EXPECT_EQ(board.GetCell(0, 4), 255);
    int white = 0;
    int black = 0;
    board.CountStones(white, black);
    EXPECT_EQ(white, 1);
    // Only the 1 at offset 1 and the 2 at offset 2 are counted; 7, 3 and 255 are stored but are
    // not stones.
    EXPECT_EQ(black, 1);
}

TEST(LoadSnapshot, TakesTheLastPlacedCellUncheckedIncludingNegativeAndHugeValues)
{
    struct Case {
        std::uint32_t rawX, rawY;
        int x, y;
    };
    // The four raw bytes are read as a signed two's-complement integer, with no range check:
    // 0xFFFFFFFF gives -1 and 0x80000000 gives INT32_MIN.
    for (const Case c : {Case{3, 15, 3, 15}, Case{0xFFFFFFFF, 0, -1, 0}, Case{0x01020304, 19, 0x01020304, 19},
                         Case{0x80000000, 0x7FFFFFFF, INT32_MIN, INT32_MAX}}) {
        Snapshot s{};
        PutLe32(s.data() + kCellCount, c.rawX);
        PutLe32(s.data() + kCellCount + 4, c.rawY);
        Board board;
        board.LoadSnapshot(s.data());
        EXPECT_EQ(board.LastX(), c.x);
        EXPECT_EQ(board.LastY(), c.y);
        // and it goes out again exactly as it came
        EXPECT_EQ(SnapshotOf(board), s);
    }
}

TEST(LoadSnapshot, ReplacesTheWholeBoard)
{
    Board board;
    board.SetCell(0, 0, CELL_WHITE);
    board.SetCell(10, 10, CELL_BLACK);
    Board other;
    other.SetCell(5, 5, CELL_BLACK);
    const Snapshot s = SnapshotOf(other);
    // The earlier stones at (0, 0) and (10, 10) must not survive; the load replaces every cell and
    // the marker.
    board.LoadSnapshot(s.data());
    EXPECT_EQ(board, other);
    EXPECT_EQ(board.GetCell(0, 0), CELL_EMPTY);
    EXPECT_EQ(board.LastX(), 5);
}

TEST(LoadSnapshot, OfAShortPayloadReadsTheMissingBytesAsZero)
{
    Board source;
    source.SetCell(0, 0, CELL_WHITE);   // offset 0
    source.SetCell(18, 18, CELL_BLACK); // offset 360, last-placed (18, 18)
    const Snapshot full = SnapshotOf(source);

    // Rows give the length loaded and the expected cells and marker. At 360 bytes offset 360 is
    // missing, so (18, 18) reads 0; at 365 last x is whole but no byte of last y arrives; at 368
    // three bytes of last y already hold 18.
    struct Case {
        std::size_t length;
        int cell00, cell1818, lastX, lastY;
    };
    // 361 bytes: all cells, no integers, so the last-placed cell becomes (0, 0).
    // 363 bytes: the two low bytes of last x (18 = 0x12, 0x00); the rest zero.
    for (const Case c :
         {Case{0, 0, 0, 0, 0}, Case{1, 1, 0, 0, 0}, Case{360, 1, 0, 0, 0}, Case{361, 1, 2, 0, 0},
          Case{363, 1, 2, 18, 0}, Case{365, 1, 2, 18, 0}, Case{368, 1, 2, 18, 18}, Case{369, 1, 2, 18, 18}}) {
        Board board;
        board.SetCell(9, 9, CELL_BLACK); // must not survive any load
        board.LoadSnapshot(full.data(), c.length);
        EXPECT_EQ(board.GetCell(0, 0), c.cell00) << "length " << c.length;
        EXPECT_EQ(board.GetCell(18, 18), c.cell1818) << "length " << c.length;
        EXPECT_EQ(board.GetCell(9, 9), CELL_EMPTY) << "length " << c.length;
        EXPECT_EQ(board.LastX(), c.lastX) << "length " << c.length;
        EXPECT_EQ(board.LastY(), c.lastY) << "length " << c.length;
    }
}

TEST(LoadSnapshot, OfALongPayloadIgnoresTheBytesBeyond369)
{
    Board source;
    source.SetCell(3, 15, CELL_BLACK);
    // Filled with 0x02 so that the 100 bytes past the snapshot look like black stones if they were
    // read.
    std::vector<std::uint8_t> payload(kSnapshotSize + 100, 0x02);
    source.SaveSnapshot(payload.data());
    Board board;
    board.LoadSnapshot(payload.data(), payload.size());
    EXPECT_EQ(board, source);
}

TEST(LoadSnapshot, OfASavedSnapshotRestoresEveryBoardExactly)
{
    // A fixed seed makes all 50 rounds repeat identically.
    std::mt19937 random(20240601);
    for (int round = 0; round < 50; ++round) {
        Snapshot s{};
        for (int i = 0; i < kCellCount; ++i)
            s[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 256 : random() % 3);
        // The engine's result type is 64 bits wide on Linux and 32 on Windows.
        const std::uint32_t lastX = random();
        // lastY stays within 0..18, while lastX may be any 32-bit value, negative ones included.
        const std::uint32_t lastY = random() % 19;
        PutLe32(s.data() + kCellCount, lastX);
        PutLe32(s.data() + kCellCount + 4, lastY);
        Board board;
        board.LoadSnapshot(s.data());
        const Snapshot saved = SnapshotOf(board);
        // Saving must give back the loaded bytes exactly, odd cell values and an out-of-range
        // lastX included.
        ASSERT_EQ(saved, s) << "round " << round;
        Board again;
        again.LoadSnapshot(saved.data());
        ASSERT_EQ(again, board);
        ASSERT_EQ(Cells(again), Cells(board));
    }
}

TEST(LoadSnapshot, RoundTripOfAnEditedBoardKeepsCellsAndLastPlacedCell)
{
    Board board;
    board.SetCell(1, 2, CELL_WHITE);
    board.SetCell(2, 1, CELL_BLACK);
    // The erase is the last change, so the marker ends on (1, 2) even though that cell is now
    // empty.
    board.SetCell(1, 2, CELL_EMPTY);
    const Snapshot s = SnapshotOf(board);
    Board loaded;
    loaded.LoadSnapshot(s.data());
    EXPECT_EQ(Cells(loaded), Cells(board));
    EXPECT_EQ(loaded.LastX(), 1);
    EXPECT_EQ(loaded.LastY(), 2);
}

// ---------------------------------------------------------------------------------------------
// Pixels to cells

struct PixelCell {
    int pixel, cell;
};

class PixelToCellRule : public ::testing::TestWithParam<PixelCell> {};

TEST_P(PixelToCellRule, TruncatesTowardZero)
{
    // Cells are 20 pixels wide and the division truncates toward zero: 379 / 20 gives 18, 380
    // gives 19, -19 gives 0 and -20 gives -1.
    EXPECT_EQ(PixelToCell(GetParam().pixel), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(Pixels, PixelToCellRule,
                         ::testing::Values(PixelCell{0, 0}, PixelCell{19, 0}, PixelCell{20, 1}, PixelCell{60, 3},
                                           PixelCell{79, 3}, PixelCell{300, 15}, PixelCell{379, 18}, PixelCell{380, 19},
                                           PixelCell{399, 19}, PixelCell{-1, 0}, PixelCell{-19, 0},
                                           PixelCell{-20, -1}));

TEST(PixelToCellRule, APointOnTheFrameLeftOrAboveSetsCellZeroButPastPixel379IsRefused)
{
    // The composition a click goes through: the pixel rule, then SetCell.
    struct Case {
        int px, py, x, y;
        int changed;
    };
    // -19 truncates to 0, so a point up to 19 pixels left of or above the board still lands on row
    // or column 0. 380 gives 19, which SetCell refuses.
    for (const Case c : {Case{379, 0, 18, 0, 1}, Case{-1, -19, 0, 0, 1}, Case{-19, 300, 0, 15, 1},
                         Case{380, 0, 19, 0, 0}, Case{0, 380, 0, 19, 0}, Case{-20, 0, -1, 0, 0}}) {
        Board board;
        EXPECT_EQ(board.SetCell(PixelToCell(c.px), PixelToCell(c.py), CELL_WHITE), c.changed) << c.px << "," << c.py;
        if (c.changed)
            EXPECT_EQ(board.GetCell(c.x, c.y), CELL_WHITE);
        else
            EXPECT_EQ(board, Board());
    }
}

// ---------------------------------------------------------------------------------------------
// Equality

TEST(BoardEquality, SeesTheLastPlacedCellAsWellAsTheCells)
{
    Board a;
    Board b;
    a.SetCell(1, 1, CELL_WHITE);
    a.SetCell(2, 2, CELL_WHITE);
    b.SetCell(2, 2, CELL_WHITE);
    // a ends with its marker on (2, 2) and b on (1, 1), though both hold the same two white
    // stones.
    b.SetCell(1, 1, CELL_WHITE);
    EXPECT_EQ(Cells(a), Cells(b));
    EXPECT_NE(a, b) << "same stones, different last-placed cell";
    // Recolouring (2, 2) and back moves b's marker to (2, 2) with the same cells, so the boards
    // are equal again.
    b.SetCell(2, 2, CELL_BLACK);
    b.SetCell(2, 2, CELL_WHITE);
    EXPECT_EQ(a, b);
}
