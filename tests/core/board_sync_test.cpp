// How a copy treats a board from a peer that lacks a recent change of its own, and when it sends
// its board again: the rules on their own, without a window or a network.

#include "board/Board.h"
#include "net/BoardSync.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace pebble;

namespace {

// A cell and the value to put there. When a Stone is used as a last-placed marker, only x and y
// are read, so the cases write 0 for the value.
struct Stone {
    int x;
    int y;
    int value;
};

// A board holding `stones`, with its last-placed cell at `last` (LAST_NONE: none).
Board MakeBoard(const std::vector<Stone> &stones, Stone last = {LAST_NONE, LAST_NONE, 0})
{
    Board board;
    // Cells are set in list order, so a later entry for the same cell overrides an earlier one. An
    // entry equal to what the cell already holds, such as CELL_EMPTY on a fresh board, is refused
    // by SetCell and leaves nothing behind.
    for (const Stone &s : stones)
        board.SetCell(s.x, s.y, s.value);
    // SetCell moves the last-placed cell to each stone it sets, so the marker is set after the
    // loop to override that. With the default `last`, the board reports LAST_NONE as a fresh one
    // does.
    board.SetLastPlaced(last.x, last.y);
    return board;
}

// The stones a game in progress already has on every copy.
const std::vector<Stone> kBase = {{3, 3, CELL_BLACK}, {15, 15, CELL_WHITE}, {9, 9, CELL_BLACK}};

// Returns `stones` followed by `more`. Given to MakeBoard, an entry in `more` for a cell already
// in `stones` wins, which is how With(kBase, {{3, 3, CELL_EMPTY}}) takes a base stone away.
std::vector<Stone> With(std::vector<Stone> stones, std::vector<Stone> more)
{
    stones.insert(stones.end(), more.begin(), more.end());
    return stones;
}

// The tick at which every merge and check runs. Ages of our own changes are written as kNow minus
// milliseconds, so kNow - 3 is a change made 3 ms before the board arrived.
constexpr std::uint32_t kNow = 100000;

// One row of the merge table: the board we hold, the board a peer sent, whether that board had
// been heard before, and our own changes with their ticks. The expected board, answer and count of
// still-recent changes follow.
struct MergeCase {
    std::string what;
    std::vector<Stone> held;
    Stone heldLast;
    std::vector<Stone> received;
    Stone receivedLast;
    // Passed straight through as the merge's repeat argument. The rows set it for a board already
    // received once, which must not undo what we changed after it.
    bool repeat;
    // In the rows each entry lists x, y, the value we set, the value the cell held before, and the
    // tick of the change. OwnCellChanged takes those two values the other way round, previous
    // value first.
    std::vector<OwnChange> recent;
    // Expected:
    std::vector<Stone> kept;
    Stone keptLast;
    // Whether the merge wants our board sent back; the rows expect it when our change was put back
    // over the received board or a same-moment tie was settled.
    bool answer;
    // How many of the given changes the merge returns as still recent. 0 means the change was
    // dropped: the sender had undone it after seeing it, it lost a tie, or it was too old.
    int stillRecent;
};

// Prints only the row's description, so gtest names a failing row by its text.
std::ostream &operator<<(std::ostream &os, const MergeCase &c)
{
    return os << c.what;
}

class ReceivedBoardMerge : public ::testing::TestWithParam<MergeCase> {};

} // namespace

TEST_P(ReceivedBoardMerge, KeepsWhatTheSenderCannotHaveSeenAndYieldsToWhatItUndidOnPurpose)
{
    const MergeCase &c = GetParam();
    // Both boards are rebuilt from the stone lists for each row, and every merge runs at kNow, so
    // each change's age is fixed by the table.
    const BoardMerge merge = MergeReceivedBoard(MakeBoard(c.held, c.heldLast), MakeBoard(c.received, c.receivedLast),
                                                c.repeat, c.recent, kNow);
    // Board equality also compares the last-placed cell, so keptLast is checked along with the
    // cells.
    EXPECT_EQ(merge.board, MakeBoard(c.kept, c.keptLast));
    EXPECT_EQ(merge.answer, c.answer);
    // The size is cast so it compares with the int column without a signedness warning.
    EXPECT_EQ(static_cast<int>(merge.recent.size()), c.stillRecent);
}

// Worked row: after erasing (15, 15) 2 ms ago we held (3, 3) and (9, 9), while the sender erased
// (3, 3) without seeing ours. The expected board keeps both erases, leaving only (9, 9), with our
// marker at (15, 15) and an answer. A change exactly kRecentChangeMs old is already outside the
// window.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedBoardMerge,
    ::testing::Values(
        MergeCase{"with nothing of ours recent, the board is taken as sent",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  {},
                  With(kBase, {{6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  0},
        MergeCase{"a board that has our change is taken and the change stays recent",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{5, 5, CELL_WHITE}, {6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 100}},
                  With(kBase, {{5, 5, CELL_WHITE}, {6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  1},
        MergeCase{"another cell changed without ours: ours goes back on top and is answered",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 2}},
                  With(kBase, {{6, 6, CELL_BLACK}, {5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  true,
                  1},
        MergeCase{"an erase of ours elsewhere, made without seeing it, keeps ours too",
                  {{3, 3, CELL_BLACK}, {9, 9, CELL_BLACK}},
                  {15, 15, 0},
                  With(kBase, {{3, 3, CELL_EMPTY}}),
                  {3, 3, 0},
                  false,
                  {{15, 15, CELL_EMPTY, CELL_WHITE, kNow - 2}},
                  {{9, 9, CELL_BLACK}},
                  {15, 15, 0},
                  true,
                  1},
        MergeCase{"our stone erased on purpose, after it was seen, stays erased",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  kBase,
                  {5, 5, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 900}},
                  kBase,
                  {5, 5, 0},
                  false,
                  0},
        MergeCase{"our stone erased right after it was seen stays erased: nothing else puts back the empty cell",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  kBase,
                  {5, 5, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 40}},
                  kBase,
                  {5, 5, 0},
                  false,
                  0},
        MergeCase{"our stone replaced on purpose by the other colour stays replaced",
                  With(kBase, {{5, 5, CELL_BLACK}}),
                  {5, 5, 0},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  false,
                  {{5, 5, CELL_BLACK, CELL_EMPTY, kNow - 900}},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  false,
                  0},
        MergeCase{"one cell at the same moment: black beats white here",
                  With(kBase, {{5, 5, CELL_BLACK}}),
                  {5, 5, 0},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  false,
                  {{5, 5, CELL_BLACK, CELL_EMPTY, kNow - 3}},
                  With(kBase, {{5, 5, CELL_BLACK}}),
                  {5, 5, 0},
                  true,
                  1},
        MergeCase{"one cell at the same moment: black beats white there",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{5, 5, CELL_BLACK}}),
                  {5, 5, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 3}},
                  With(kBase, {{5, 5, CELL_BLACK}}),
                  {5, 5, 0},
                  true,
                  0},
        MergeCase{"one cell at the same moment: a stone beats an erase",
                  {{3, 3, CELL_BLACK}, {15, 15, CELL_WHITE}},
                  {9, 9, 0},
                  With(kBase, {{9, 9, CELL_WHITE}}),
                  {9, 9, 0},
                  false,
                  {{9, 9, CELL_EMPTY, CELL_BLACK, kNow - 3}},
                  With(kBase, {{9, 9, CELL_WHITE}}),
                  {9, 9, 0},
                  true,
                  0},
        MergeCase{"a clear by the sender takes our recent stone with it",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  {},
                  {LAST_NONE, LAST_NONE, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 3}},
                  {},
                  {LAST_NONE, LAST_NONE, 0},
                  false,
                  0},
        MergeCase{
            "a loaded board replaces our recent stone",
            With(kBase, {{5, 5, CELL_WHITE}}),
            {5, 5, 0},
            {{0, 0, CELL_BLACK}, {1, 0, CELL_BLACK}, {2, 0, CELL_WHITE}, {0, 1, CELL_WHITE}, {18, 18, CELL_BLACK}},
            {18, 18, 0},
            false,
            {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 3}},
            {{0, 0, CELL_BLACK}, {1, 0, CELL_BLACK}, {2, 0, CELL_WHITE}, {0, 1, CELL_WHITE}, {18, 18, CELL_BLACK}},
            {18, 18, 0},
            false,
            0},
        MergeCase{"a board sent again from before our change keeps ours, even a clear",
                  {{5, 5, CELL_WHITE}},
                  {5, 5, 0},
                  {},
                  {LAST_NONE, LAST_NONE, 0},
                  true,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 250}},
                  {{5, 5, CELL_WHITE}},
                  {5, 5, 0},
                  true,
                  1},
        MergeCase{"a change older than the recent window is not looked at",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - kRecentChangeMs}},
                  With(kBase, {{6, 6, CELL_BLACK}}),
                  {6, 6, 0},
                  false,
                  0},
        MergeCase{"equal cells after a change of ours keep the greater marker (held greater)",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {3, 3, 0},
                  false,
                  {{5, 5, CELL_WHITE, CELL_EMPTY, kNow - 20}},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  false,
                  1},
        MergeCase{"equal cells after a change of ours keep the greater marker (received greater)",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {3, 3, 0},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  false,
                  {{3, 3, CELL_BLACK, CELL_EMPTY, kNow - 20}},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  false,
                  1},
        MergeCase{"equal cells with nothing of ours recent take the marker as sent",
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {5, 5, 0},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {3, 3, 0},
                  false,
                  {},
                  With(kBase, {{5, 5, CELL_WHITE}}),
                  {3, 3, 0},
                  false,
                  0}));

namespace {

// One row for a merge right after our own clear or load: what we hold after it, what a peer sent,
// and how long ago we replaced the board.
struct ReplaceCase {
    std::string what;
    std::vector<Stone> held; // after our clear or load
    Stone heldLast;
    std::vector<Stone> received;
    Stone receivedLast;
    bool repeat;
    // Subtracted from kNow to give the replacement's tick, so 5 means our clear or load happened 5
    // ms before the board arrived.
    std::uint32_t replacedAgoMs;
    std::vector<Stone> kept;
    Stone keptLast;
    bool answer;
    // Whether our clear or load still counts as the last word after this merge. It stops counting
    // once a received board shows it was seen, or once a peer's load beats it.
    bool stands;
};

std::ostream &operator<<(std::ostream &os, const ReplaceCase &c)
{
    // Prints only the row's description, so gtest names a failing row by its text.
    return os << c.what;
}

class AfterReplace : public ::testing::TestWithParam<ReplaceCase> {};

} // namespace

TEST_P(AfterReplace, KeepsOurClearOrLoadAgainstBoardsMadeWithoutSeeingIt)
{
    const ReplaceCase &c = GetParam();
    // The board every copy had before the clear or load. A received board that still holds these
    // stones was made without seeing the replacement, so only what it adds to them is new.
    const Board before = MakeBoard(kBase, {9, 9, 0});
    // Passes our board, the board from before the replacement, the received one, the repeat flag,
    // the tick of the replacement, and the current tick.
    const BoardMerge merge =
        MergeAfterReplace(MakeBoard(c.held, c.heldLast), before, MakeBoard(c.received, c.receivedLast), c.repeat,
                          kNow - c.replacedAgoMs, kNow);
    EXPECT_EQ(merge.board, MakeBoard(c.kept, c.keptLast));
    EXPECT_EQ(merge.answer, c.answer);
    EXPECT_EQ(merge.replaceStands, c.stands);
}

// Worked row: the peer placed (4, 4) on the old board. Only that new stone goes over our clear,
// giving (4, 4) alone, answered, with the clear still standing. A resend of the old board alone
// changes nothing and leaves the board cleared.
INSTANTIATE_TEST_SUITE_P(
    Table, AfterReplace,
    ::testing::Values(ReplaceCase{"a stone placed after seeing our clear is taken",
                                  {},
                                  {LAST_NONE, LAST_NONE, 0},
                                  {{4, 4, CELL_BLACK}},
                                  {4, 4, 0},
                                  false,
                                  5,
                                  {{4, 4, CELL_BLACK}},
                                  {4, 4, 0},
                                  false,
                                  false},
                      ReplaceCase{"a stone placed on the board we cleared goes on top of the clear",
                                  {},
                                  {LAST_NONE, LAST_NONE, 0},
                                  With(kBase, {{4, 4, CELL_BLACK}}),
                                  {4, 4, 0},
                                  false,
                                  5,
                                  {{4, 4, CELL_BLACK}},
                                  {4, 4, 0},
                                  true,
                                  true},
                      ReplaceCase{"a board from before our clear sent again leaves it cleared",
                                  {},
                                  {LAST_NONE, LAST_NONE, 0},
                                  kBase,
                                  {9, 9, 0},
                                  true,
                                  400,
                                  {},
                                  {LAST_NONE, LAST_NONE, 0},
                                  true,
                                  true},
                      ReplaceCase{"a load at the same moment as our clear: the greater snapshot wins",
                                  {},
                                  {LAST_NONE, LAST_NONE, 0},
                                  {{0, 0, CELL_BLACK}, {1, 1, CELL_WHITE}},
                                  {1, 1, 0},
                                  false,
                                  5,
                                  {{0, 0, CELL_BLACK}, {1, 1, CELL_WHITE}},
                                  {1, 1, 0},
                                  true,
                                  false},
                      ReplaceCase{"a load a second after ours replaces it",
                                  {{2, 2, CELL_WHITE}},
                                  {2, 2, 0},
                                  {{0, 0, CELL_BLACK}, {1, 1, CELL_WHITE}},
                                  {1, 1, 0},
                                  false,
                                  1000,
                                  {{0, 0, CELL_BLACK}, {1, 1, CELL_WHITE}},
                                  {1, 1, 0},
                                  false,
                                  false}));

// The same tie run from both sides: here we cleared and hear a load made 5 ms later, there we
// loaded and hear the clear. Both copies must settle on one board, or each would keep sending its
// own; both answer.
TEST(ReplaceTie, BothCopiesPickTheSameBoard)
{
    const Board before = MakeBoard(kBase, {9, 9, 0});
    const Board cleared = MakeBoard({});
    const Board loaded = MakeBoard({{0, 0, CELL_BLACK}, {1, 1, CELL_WHITE}}, {1, 1, 0});
    const BoardMerge here = MergeAfterReplace(cleared, before, loaded, false, kNow - 5, kNow);
    const BoardMerge there = MergeAfterReplace(loaded, before, cleared, false, kNow - 5, kNow);
    EXPECT_EQ(here.board, there.board);
    EXPECT_TRUE(here.answer && there.answer);
}

TEST(Resends, FollowTheLatestChangeThreeTimesThenStop)
{
    BoardSync sync;
    const Board board = MakeBoard(kBase, {9, 9, 0});
    // -1 means no resend is scheduled, which holds until an own change has been sent.
    EXPECT_EQ(sync.NextResendInMs(kNow), -1) << "nothing is due before a change";

    // Announce the change, then the board that went out with it, in the order a window would.
    sync.OwnCellChanged(9, 9, CELL_EMPTY, CELL_BLACK, kNow);
    sync.OwnBoardSent(board, kNow);
    std::vector<int> due;
    std::uint32_t now = kNow;
    // Each pass advances time by exactly the wait asked for and marks a resend as done. Five
    // passes are enough to see the schedule end.
    for (int i = 0; i < 5; ++i) {
        const int wait = sync.NextResendInMs(now);
        due.push_back(wait);
        if (wait < 0)
            break;
        now += static_cast<std::uint32_t>(wait);
        sync.Resent();
    }
    // The gaps after the board went out: the first resend at 300 ms, then 400 and 800 ms more,
    // then -1 after the third resend.
    EXPECT_EQ(due, (std::vector<int>{300, 400, 800, -1}));

    // A second change in a burst starts the count again from it.
    sync.OwnCellChanged(3, 3, CELL_BLACK, CELL_EMPTY, kNow + 2000);
    // The count restarts from this change at kNow + 2000, so 100 ms later the first resend is 300
    // - 100 = 200 ms away.
    sync.OwnBoardSent(board, kNow + 2000);
    EXPECT_EQ(sync.NextResendInMs(kNow + 2100), 200);
    // Taking a whole board clears the schedule, so no resend follows.
    sync.Reset(board);
    EXPECT_EQ(sync.NextResendInMs(kNow + 2100), -1) << "a board taken whole stops them";
}

TEST(Resends, AreDueAtOnceWhenTheTimerFiresLateAndAcrossTheTickCountsWrap)
{
    BoardSync sync;
    // 256 ticks below the 32-bit wrap, so the times below wrap past zero.
    const std::uint32_t nearWrap = 0xFFFFFF00u;
    sync.OwnCellChanged(1, 1, CELL_EMPTY, CELL_WHITE, nearWrap);
    sync.OwnBoardSent(Board(), nearWrap);
    // 100 ms after the send, 200 ms of the first 300 ms gap remain.
    EXPECT_EQ(sync.NextResendInMs(nearWrap + 100), 200);
    // nearWrap + 1000 wraps to 744, which is numerically below nearWrap. The overdue resend must
    // still give 0, meaning due now, and not a huge wait.
    EXPECT_EQ(sync.NextResendInMs(nearWrap + 1000), 0);
}

namespace {

// A board sent by one copy, received by another.
std::vector<std::uint8_t> Snapshot(const Board &board)
{
    // Sized to kSnapshotSize and filled by SaveSnapshot. The same bytes go to BoardReceived as a
    // peer's payload.
    std::vector<std::uint8_t> bytes(kSnapshotSize);
    board.SaveSnapshot(bytes.data());
    return bytes;
}

} // namespace

TEST(BoardSyncState, AClearMadeHereForgetsOurStonesSoABoardFromBeforeCannotBringThemBack)
{
    BoardSync sync;
    Board held = MakeBoard(kBase, {9, 9, 0});
    // Reset gives sync the shown board before any own change is made.
    sync.Reset(held);
    held.SetCell(5, 5, CELL_WHITE);
    sync.OwnCellChanged(5, 5, CELL_EMPTY, CELL_WHITE, kNow);
    sync.OwnBoardSent(held, kNow);
    held.Reset(); // the clear: no cell change announced before it goes out
    // Sending the cleared board 900 ms after the stone is the only notice sync gets of the clear.
    // After it Recent() is empty, so a board still holding (5, 5) cannot restore it as ours.
    sync.OwnBoardSent(held, kNow + 900);
    EXPECT_TRUE(sync.Recent().empty());

    // Another copy, which saw the clear, places a stone: taken as sent.
    const Board after = MakeBoard({{7, 7, CELL_BLACK}}, {7, 7, 0});
    const std::vector<std::uint8_t> bytes = Snapshot(after);
    // Arrives 1500 ms after our stone and 600 ms after the clear.
    const std::optional<BoardMerge> merge = sync.BoardReceived(held, bytes.data(), bytes.size(), kNow + 1500);
    ASSERT_TRUE(merge.has_value()) << "a clear of ours is recent: the board must be looked at";
    // It holds none of the old stones, so it was made after the clear was seen; it is taken
    // unchanged and not answered.
    EXPECT_EQ(merge->board, after);
    EXPECT_FALSE(merge->answer);
}

TEST(BoardSyncState, TheSameBoardHeardTwiceIsARepeatThatCannotUndoALaterChange)
{
    BoardSync sync;
    // Their board: their last change was at (3, 3); (6, 6) holds an older stone.
    const Board theirs = MakeBoard(With(kBase, {{6, 6, CELL_BLACK}}), {3, 3, 0});
    const std::vector<std::uint8_t> bytes = Snapshot(theirs);
    // An empty optional tells the caller to load the bytes itself, as SyncCopy::Hear does; the
    // next line copies the board to stand for that load.
    ASSERT_FALSE(sync.BoardReceived(Board(), bytes.data(), bytes.size(), kNow).has_value())
        << "with nothing of ours recent, a board is taken as sent";
    Board held = theirs;

    // We erase that stone on purpose; their resend of the old board arrives just after.
    held.SetCell(6, 6, CELL_EMPTY);
    // The erase is announced at kNow + 600, so it is newer than the only board heard.
    sync.OwnCellChanged(6, 6, CELL_BLACK, CELL_EMPTY, kNow + 600);
    sync.OwnBoardSent(held, kNow + 600);
    // The same bytes again, 100 ms after our erase. They are a repeat, so the old stone at (6, 6)
    // cannot come back, and the answer sends our board out again.
    const std::optional<BoardMerge> merge = sync.BoardReceived(held, bytes.data(), bytes.size(), kNow + 700);
    ASSERT_TRUE(merge.has_value());
    EXPECT_EQ(merge->board.GetCell(6, 6), CELL_EMPTY);
    EXPECT_TRUE(merge->answer);
}

namespace {

// One copy of the rules with the board it shows, as the main window keeps them.
struct SyncCopy {
    // Rules and board live side by side, and each test step updates both.
    BoardSync sync;
    Board held;

    // Mirrors the window's order: set the cell, announce the change with its previous value, then
    // record the board sent with it. Recording the send is what schedules resends.
    void Change(int x, int y, int value, std::uint32_t now)
    {
        const int before = held.GetCell(x, y);
        held.SetCell(x, y, value);
        sync.OwnCellChanged(x, y, before, value, now);
        sync.OwnBoardSent(held, now);
    }
    // Takes a peer's board; true when it answers.
    bool Hear(const std::vector<std::uint8_t> &bytes, std::uint32_t now)
    {
        // With no merge, the bytes are loaded whole, so a short payload reads its missing bytes as
        // zero, as LoadSnapshot does.
        const std::optional<BoardMerge> merge = sync.BoardReceived(held, bytes.data(), bytes.size(), now);
        if (!merge) {
            held.LoadSnapshot(bytes.data(), bytes.size());
            return false;
        }
        // Otherwise the merged board replaces ours, and its answer flag tells the caller to send
        // our board back.
        held = merge->board;
        return merge->answer;
    }
};

} // namespace

// A stone recoloured by another copy sooner than the same-moment window: both copies keep
// answering the other's board, which each has heard before, unless the tie settles it.
TEST(BoardSyncState, ACopyInsistingOnItsCellIsSettledByTheTieNotAnsweredWithoutEnd)
{
    SyncCopy a;
    SyncCopy b;
    // Both copies start from the same empty board with nothing of their own recent.
    a.sync.Reset(a.held);
    b.sync.Reset(b.held);
    // a places black at (6, 6) at kNow; b hears it 1 ms later with nothing recent, takes it whole
    // and does not answer.
    a.Change(6, 6, CELL_BLACK, kNow);
    const std::vector<std::uint8_t> first = Snapshot(a.held);
    EXPECT_FALSE(b.Hear(first, kNow + 1));
    // b recolours the stone white 200 ms later, within a's recent window, so a's black change and
    // b's white change meet on one cell.
    b.Change(6, 6, CELL_WHITE, kNow + 200);

    // Each answer goes to the other copy at once, as on a LAN.
    std::vector<std::uint8_t> inFlight = Snapshot(b.held);
    // The two pointers swap after each answer, so the board just answered travels back to the
    // other copy.
    SyncCopy *to = &a;
    SyncCopy *from = &b;
    int answers = 0;
    // Each hop takes 1 ms. The cap of 100 turns an endless exchange into a failing count instead
    // of a hang.
    for (std::uint32_t t = kNow + 201; answers < 100; ++t) {
        if (!to->Hear(inFlight, t))
            break;
        ++answers;
        inFlight = Snapshot(to->held);
        std::swap(to, from);
    }
    // At most one answer from each copy before the tie settles the cell.
    EXPECT_LE(answers, 2);
    EXPECT_TRUE(a.held.SameCells(b.held));
    EXPECT_EQ(a.held.GetCell(6, 6), CELL_BLACK) << "within the same moment black wins";
}

TEST(BoardSyncState, AShortPayloadIsReadWithItsMissingBytesZeroBothTimesItComes)
{
    BoardSync sync;
    Board held;
    sync.Reset(held);
    // Column-major, so the bytes land at (0, 0), (0, 1) and (0, 2). 7 is no stone and is stored as
    // it is; every missing cell and both marker integers read as zero.
    const std::uint8_t three[3] = {CELL_BLACK, CELL_WHITE, 7};
    // Nothing of ours is recent, so the caller loads the bytes itself on the next line.
    ASSERT_FALSE(sync.BoardReceived(held, three, sizeof three, kNow).has_value());
    held.LoadSnapshot(three, sizeof three);

    // A stone of ours at (9, 9); the same three bytes again are a resend from before it.
    held.SetCell(9, 9, CELL_WHITE);
    sync.OwnCellChanged(9, 9, CELL_EMPTY, CELL_WHITE, kNow + 400);
    sync.OwnBoardSent(held, kNow + 400);
    // The same three bytes are a repeat, so they cannot erase (9, 9), which was placed after them.
    const std::optional<BoardMerge> merge = sync.BoardReceived(held, three, sizeof three, kNow + 500);
    ASSERT_TRUE(merge.has_value());
    EXPECT_EQ(merge->board.GetCell(0, 0), CELL_BLACK);
    // The merge keeps the received byte 7 as it was and does not drop it as an invalid value.
    EXPECT_EQ(merge->board.GetCell(0, 2), 7);
    EXPECT_EQ(merge->board.GetCell(9, 9), CELL_WHITE);
    EXPECT_TRUE(merge->answer);
}
