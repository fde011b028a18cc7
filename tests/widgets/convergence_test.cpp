// Copies end on one board: changes made at the same instant on several copies, boards lost on
// the way, and copies that follow the plain protocol alongside, on a LAN inside this process
// whose losses are drawn from a fixed seed. Every copy's board is read back at the end.

#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "net/BoardSync.h"
#include "net/Datagram.h"
#include "net/SessionDialog.h"
#include "support/EventLoop.h"
#include "support/LossyLan.h"
#include "support/ModalHelpers.h"
#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pebble;
using namespace pebble::test;

namespace {

// The middle of cell (x, y) in board pixels.
int Px(int cell)
{
    return cell * kCellPixels + kCellPixels / 2;
}

// Copies on one LossyLan: main windows (in the session) and plain copies.
class Room {
public:
    Room(int windows, int plain, std::uint32_t seed) : m_lan(seed)
    {
        for (int k = 0; k < windows; ++k) {
            auto w = std::make_unique<CBoardDialog>();
            w->SetName("c" + std::to_string(k));
            w->SetLinkFactory(m_lan.Factory());
            Connect(*w);
            m_windows.push_back(std::move(w));
        }
        for (int k = 0; k < plain; ++k) {
            m_plain.push_back(std::make_unique<PlainCopy>(m_lan));
            m_plain.back()->Join();
        }
        PumpFor(50);
    }

    LossyLan &Lan() { return m_lan; }
    CBoardDialog &W(int k) { return *m_windows.at(static_cast<std::size_t>(k)); }
    PlainCopy &P(int k) { return *m_plain.at(static_cast<std::size_t>(k)); }
    int Windows() const { return static_cast<int>(m_windows.size()); }

    // Every copy's board.
    std::vector<Board> Boards() const
    {
        std::vector<Board> boards;
        for (const auto &w : m_windows)
            boards.push_back(w->Board().Model());
        for (const auto &p : m_plain)
            boards.push_back(p->Model());
        return boards;
    }

    bool AllEqual() const
    {
        const std::vector<Board> boards = Boards();
        for (const Board &b : boards)
            if (b != boards.front())
                return false;
        return true;
    }

    // Waits until every copy holds the same board and then lets the resends run out.
    bool Converges(int ms)
    {
        const bool same = PumpUntil([&] { return AllEqual(); }, ms);
        PumpFor(static_cast<int>(kResendAtMs.back()) + 200);
        return same && AllEqual();
    }

private:
    static void Connect(CBoardDialog &w)
    {
        QTest::qWait(2);
        ModalScript script;
        script.Dialog<CSessionDialog>([](CSessionDialog &d) { QTest::keyClick(d.PortEdit(), Qt::Key_Return); });
        w.OnConnect();
        EXPECT_TRUE(script.Done());
        ASSERT_NE(w.Link(), nullptr);
    }

    LossyLan m_lan;
    std::vector<std::unique_ptr<CBoardDialog>> m_windows;
    std::vector<std::unique_ptr<PlainCopy>> m_plain;
};

// One change by one copy: a window when `copy` is below the room's window count, else a plain
// copy.
struct Change {
    int copy;
    int x;
    int y;
    int value;
};

void Make(Room &room, const Change &c)
{
    if (c.copy < room.Windows())
        room.W(c.copy).PlaceStone(Px(c.x), Px(c.y), c.value);
    else
        room.P(c.copy - room.Windows()).Click(c.x, c.y, c.value);
}

struct SameInstantCase {
    const char *what;
    int windows;
    int plain;
    std::vector<Change> first;                // made and seen by every copy before
    std::vector<Change> changes;              // all made before any copy hears another
    std::vector<std::array<int, 3>> expected; // cells every copy holds afterwards
};

std::ostream &operator<<(std::ostream &os, const SameInstantCase &c)
{
    return os << c.what;
}

class ChangesAtTheSameInstant : public ::testing::TestWithParam<SameInstantCase> {};

} // namespace

TEST_P(ChangesAtTheSameInstant, EndOnOneBoardWithEveryChange)
{
    const SameInstantCase &c = GetParam();
    Room room(c.windows, c.plain, 1);
    for (const Change &change : c.first)
        Make(room, change);
    if (!c.first.empty()) {
        ASSERT_TRUE(room.Converges(1000));
    }
    for (const Change &change : c.changes)
        Make(room, change);
    EXPECT_TRUE(room.Converges(1000)) << "the copies still differ after 1 s";
    const Board board = room.Boards().front();
    for (const auto &cell : c.expected)
        EXPECT_EQ(board.GetCell(cell[0], cell[1]), cell[2]) << "cell " << cell[0] << "," << cell[1];
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangesAtTheSameInstant,
    ::testing::Values(
        SameInstantCase{"two copies, two cells",
                        2,
                        0,
                        {},
                        {{0, 3, 4, CELL_BLACK}, {1, 10, 12, CELL_WHITE}},
                        {{3, 4, CELL_BLACK}, {10, 12, CELL_WHITE}}},
        SameInstantCase{"three copies, three cells",
                        3,
                        0,
                        {},
                        {{0, 1, 1, CELL_BLACK}, {1, 2, 2, CELL_WHITE}, {2, 18, 0, CELL_BLACK}},
                        {{1, 1, CELL_BLACK}, {2, 2, CELL_WHITE}, {18, 0, CELL_BLACK}}},
        SameInstantCase{"two copies, one cell, black wins",
                        2,
                        0,
                        {},
                        {{0, 5, 5, CELL_WHITE}, {1, 5, 5, CELL_BLACK}},
                        {{5, 5, CELL_BLACK}}},
        SameInstantCase{"two copies, one black stone made white on one and erased on the other: the stone wins",
                        2,
                        0,
                        {{0, 5, 5, CELL_BLACK}},
                        {{0, 5, 5, CELL_WHITE}, {1, 5, 5, CELL_EMPTY}},
                        {{5, 5, CELL_WHITE}}},
        SameInstantCase{"a copy and a plain copy, two cells",
                        1,
                        1,
                        {},
                        {{0, 3, 4, CELL_BLACK}, {1, 10, 12, CELL_WHITE}},
                        {{3, 4, CELL_BLACK}, {10, 12, CELL_WHITE}}},
        SameInstantCase{"a plain copy first, then a copy, two cells",
                        1,
                        1,
                        {},
                        {{1, 10, 12, CELL_WHITE}, {0, 3, 4, CELL_BLACK}},
                        {{3, 4, CELL_BLACK}, {10, 12, CELL_WHITE}}},
        SameInstantCase{"a copy and a plain copy, one cell",
                        1,
                        1,
                        {},
                        {{0, 7, 7, CELL_WHITE}, {1, 7, 7, CELL_BLACK}},
                        {{7, 7, CELL_BLACK}}},
        SameInstantCase{"three copies and a plain copy, four cells",
                        3,
                        1,
                        {},
                        {{0, 0, 0, CELL_BLACK}, {1, 1, 0, CELL_WHITE}, {2, 2, 0, CELL_BLACK}, {3, 3, 0, CELL_WHITE}},
                        {{0, 0, CELL_BLACK}, {1, 0, CELL_WHITE}, {2, 0, CELL_BLACK}, {3, 0, CELL_WHITE}}}));

TEST(ChangesAtTheSameInstant, AreEachAnnouncedOnceAndAddNoChatLine)
{
    Room room(2, 0, 2);
    const int chatBefore = room.Lan().Sent(MSG_CHAT);
    const QStringList logBefore = LogLines(room.W(0));
    Make(room, {0, 3, 4, CELL_BLACK});
    Make(room, {1, 10, 12, CELL_WHITE});
    ASSERT_TRUE(room.Converges(1000));
    EXPECT_EQ(room.Lan().Sent(MSG_CHAT) - chatBefore, 2);
    EXPECT_EQ(LogLines(room.W(0)).size(), logBefore.size() + 2);
    // Two changes: each sent once and three times again, and one answer from each copy to the
    // other's board that lacked its change.
    EXPECT_LE(room.Lan().Sent(MSG_BOARD), 2 * (1 + 3) + 2);
}

TEST(LostBoards, ABlackoutOf200MsHealsWithinTwoSeconds)
{
    Room room(3, 1, 3);
    room.Lan().Blackout(room.W(1).Link(), 200);
    Make(room, {0, 9, 9, CELL_BLACK});
    PumpFor(150);
    EXPECT_EQ(room.W(1).Board().GetCell(9, 9), CELL_EMPTY) << "the blackout did not hold the board back";
    EXPECT_TRUE(PumpUntil([&] { return room.W(1).Board().GetCell(9, 9) == CELL_BLACK; }, 50 + 2000));
    EXPECT_TRUE(room.Converges(2000));
}

TEST(LostBoards, TenPercentLossAtHumanPaceEndsOnOneBoard)
{
    for (std::uint32_t seed = 10; seed < 15; ++seed) {
        Room room(3, 0, seed);
        room.Lan().SetDropRate(0.10);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> copy(0, 2);
        std::uniform_int_distribution<int> cell(0, kBoardSize - 1);
        std::uniform_int_distribution<int> value(CELL_EMPTY, CELL_BLACK);
        std::uniform_int_distribution<int> pause(150, 400);
        for (int i = 0; i < 12; ++i) {
            Make(room, {copy(random), cell(random), cell(random), value(random)});
            PumpFor(pause(random));
        }
        PumpFor(2000);
        EXPECT_TRUE(room.AllEqual()) << "seed " << seed;
    }
}

namespace {

struct DeliberateCase {
    const char *what;
    std::function<void(Room &)> act; // done by copy 1 once copy 0's black stone is shown
    int expected;                    // cell (6, 6) afterwards on every copy
};

std::ostream &operator<<(std::ostream &os, const DeliberateCase &c)
{
    return os << c.what;
}

class DeliberateChanges : public ::testing::TestWithParam<DeliberateCase> {};

} // namespace

TEST_P(DeliberateChanges, StillWinOverAStonePlacedJustBefore)
{
    const DeliberateCase &c = GetParam();
    Room room(2, 1, 4);
    Make(room, {0, 6, 6, CELL_BLACK});
    ASSERT_TRUE(PumpUntil([&] { return room.W(1).Board().GetCell(6, 6) == CELL_BLACK; }));
    c.act(room);
    EXPECT_TRUE(room.Converges(2000));
    for (const Board &b : room.Boards())
        EXPECT_EQ(b.GetCell(6, 6), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeliberateChanges,
    ::testing::Values(
        DeliberateCase{"an erase", [](Room &r) { r.W(1).PlaceStone(Px(6), Px(6), CELL_EMPTY); }, CELL_EMPTY},
        // White over black: the same-moment tie would keep black, so only the time it took a
        // person to react can give white the cell.
        DeliberateCase{"the other colour, after a person could react",
                       [](Room &r) {
                           PumpFor(static_cast<int>(kSameMomentMs) + 100);
                           r.W(1).PlaceStone(Px(6), Px(6), CELL_WHITE);
                       },
                       CELL_WHITE},
        DeliberateCase{"an erase by a plain copy", [](Room &r) { r.P(0).Click(6, 6, CELL_EMPTY); }, CELL_EMPTY},
        DeliberateCase{"a clear",
                       [](Room &r) {
                           ModalScript script;
                           script.Box(QMessageBox::Yes);
                           r.W(1).OnClear();
                       },
                       CELL_EMPTY},
        DeliberateCase{"a load",
                       [](Room &r) {
                           // What a load does to the board before it goes out: cells set row
                           // by row, every cell of the file.
                           CBoardCtrl &board = r.W(1).Board();
                           for (int y = 0; y < kBoardSize; ++y)
                               for (int x = 0; x < kBoardSize; ++x)
                                   board.SetCell(x, y, (x + y) % 7 == 0 ? CELL_BLACK : CELL_EMPTY);
                           r.W(1).BroadcastBoard(false);
                       },
                       CELL_EMPTY}));

TEST(IdleSessions, SendNothingOnceTheResendsRanOut)
{
    Room room(2, 0, 5);
    Make(room, {0, 1, 1, CELL_BLACK});
    PumpFor(static_cast<int>(kResendAtMs.back()) + 300);
    const int boards = room.Lan().Sent(MSG_BOARD);
    PumpFor(1000);
    EXPECT_EQ(room.Lan().Sent(MSG_BOARD), boards);
}

namespace {

// One change of the lively room's schedule.
struct Planned {
    int atMs;
    int copy;
    int x;
    int y;
};

// What a run of the lively room left.
struct RoomRun {
    int changes = 0;    // cells actually changed
    int lost = 0;       // cells whose last change (in time) is not what the copies end with
    int boardsSent = 0; // MSG_BOARD datagrams
    int apart = 0;      // copies whose board differs from copy 0's at the end
};

// `copies` copies each make two changes a second, at random moments, on random cells, for
// `seconds`, on a LAN that drops `dropRate` of the datagrams; then everything rests 2 s. With
// `plain`, every copy follows the plain protocol (the program as it was without converging);
// otherwise every copy is a main window.
RoomRun RunLivelyRoom(bool plain, int copies, int seconds, double dropRate, std::uint32_t seed)
{
    Room room(plain ? 0 : copies, plain ? copies : 0, seed);
    room.Lan().SetDropRate(dropRate);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> cell(0, kBoardSize - 1);
    std::uniform_int_distribution<int> when(0, seconds * 1000 - 1);
    std::vector<Planned> plan;
    for (int k = 0; k < copies; ++k)
        for (int i = 0; i < 2 * seconds; ++i)
            plan.push_back({when(random), k, cell(random), cell(random)});
    std::sort(plan.begin(), plan.end(), [](const Planned &a, const Planned &b) { return a.atMs < b.atMs; });

    // The value each change sets: one of the two the copy's cell does not hold, drawn when it is
    // made. The last value set to each cell, in time, is what every copy should end with.
    std::map<std::pair<int, int>, int> lastSet;
    RoomRun run;
    const int boardsBefore = room.Lan().Sent(MSG_BOARD);
    QElapsedTimer clock;
    clock.start();
    std::size_t next = 0;
    while (next < plan.size() && clock.elapsed() < seconds * 1000 + 5000) {
        while (next < plan.size() && plan[next].atMs <= clock.elapsed()) {
            const Planned &p = plan[next++];
            const int held =
                plain ? room.P(p.copy).Model().GetCell(p.x, p.y) : room.W(p.copy).Board().GetCell(p.x, p.y);
            const int value = (held + 1 + static_cast<int>(random() % 2)) % 3;
            Make(room, {p.copy, p.x, p.y, value});
            lastSet[{p.x, p.y}] = value;
            ++run.changes;
        }
        PumpFor(5);
    }
    PumpFor(2000);

    run.boardsSent = room.Lan().Sent(MSG_BOARD) - boardsBefore;
    const std::vector<Board> boards = room.Boards();
    for (const Board &b : boards)
        run.apart += b != boards.front();
    for (const auto &[cellAt, value] : lastSet)
        run.lost += boards.front().GetCell(cellAt.first, cellAt.second) != value;
    return run;
}

void Report(const char *what, const RoomRun &r)
{
    std::printf("%-34s changes %4d, lost %3d, MSG_BOARD %5d (%.2f a change, %.2f beyond one), copies apart %d\n", what,
                r.changes, r.lost, r.boardsSent, double(r.boardsSent) / r.changes,
                double(r.boardsSent - r.changes) / r.changes, r.apart);
}

} // namespace

TEST(LivelyRoom, TenCopiesMakingTwoChangesASecondOnFivePercentLossEndOnOneBoard)
{
    const RoomRun converging = RunLivelyRoom(false, 10, 30, 0.05, 21);
    Report("10 copies, 30 s, 5 % loss:", converging);
    const RoomRun plain = RunLivelyRoom(true, 10, 30, 0.05, 21);
    Report("the same with the plain protocol:", plain);
    EXPECT_EQ(converging.apart, 0);
    EXPECT_GT(converging.changes, 500);
    // Three resends a change at most, fewer in bursts, and an answer now and then.
    EXPECT_LE(converging.boardsSent, 4 * converging.changes);
}
