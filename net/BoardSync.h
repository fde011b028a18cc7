#pragma once
// How copies end on one board. Every change here sends the whole board, and a copy that hears
// a board takes it whole; two changes made at the same moment, or one lost datagram, would then
// leave copies showing different boards for good. Two things keep them together, with nothing
// on the wire but ordinary MSG_BOARD datagrams:
//
// - After a change made here (a click, a clear, a load) the board as it then stands goes out
//   again 300, 700 and 1500 ms later, so a copy that lost it catches up by itself. A burst of
//   changes restarts the count; an idle session sends nothing.
// - A board from a peer that lacks one of this copy's own changes of the last 2 s is looked at
//   before it is taken (MergeReceivedBoard): if its sender cannot have seen the change, the
//   change is put back on top and the result is sent at once, once, so that the sender and
//   every copy that took the peer's board end on it too.
//
// Whether a sender had seen a change is read from its board alone: its last-placed cell is the
// cell its user changed last (or none after a clear); a sender whose last change put back what
// the cell held before ours has seen ours (its click would have changed nothing otherwise);
// and a board that only takes a change away differs from ours nowhere else. Two changes of one
// cell to different values within half a second are a tie that every copy breaks the same way
// without talking: a stone beats an empty cell, black beats white. docs/convergence.md has the reasoning and the costs.

#include "board/Board.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pebble {

// A change of this copy's counts as recent this long; a board that lacks it after that is
// taken as it comes.
constexpr std::uint32_t kRecentChangeMs = 2000;
// Changes of one cell (or two clears or loads) closer together than this were made before
// either copy could see the other's: no person reacts that fast.
constexpr std::uint32_t kSameMomentMs = 500;
// A board that lacks a change of ours and differs from ours in more cells than this besides
// (ours and its sender's last one not counted) replaced the board, as a load does.
constexpr int kMaxUnseenCells = 4;
// When the board goes out again, in ms after the latest change made here.
constexpr std::array<std::uint32_t, 3> kResendAtMs = {300, 700, 1500};

// A cell this copy changed, the value it set, the value it held before this copy's recent
// changes of it, and when (GetTickCount milliseconds).
struct OwnChange {
    int x = 0;
    int y = 0;
    int value = CELL_EMPTY;
    int before = CELL_EMPTY;
    std::uint32_t atMs = 0;
};

// What to hold after a peer's board, and whether to send it.
struct BoardMerge {
    Board board;
    bool answer = false;           // send `board` as MSG_BOARD now
    bool replaceStands = false;    // after a clear or load made here: it still holds
    std::vector<OwnChange> recent; // the own changes that still count (the rest were undone on purpose)
};

// The rule for one cell change of ours against a received board, pure. `held` is the board
// shown now, `received` the peer's, `recent` this copy's recent cell changes, oldest first, and
// `repeat` says that `received` equals the last board already taken from a peer (so its sender
// made it before any change of ours since). Changes older than kRecentChangeMs are not looked
// at. With no change of ours lacking, the board is taken as sent; only while a change of ours
// is recent and its cells equal the held ones does the held last-placed cell stay if it is the
// greater (column, then row), so that two copies whose answers crossed end with one marker.
BoardMerge MergeReceivedBoard(const Board &held, const Board &received, bool repeat,
                              const std::vector<OwnChange> &recent, std::uint32_t nowMs);

// The same for a clear or load made here at `replacedAtMs`: `before` is the board held just
// before it. A board that is `before` with one cell changed was made without seeing the
// replacement: that cell goes on top of the held board and the result is answered. Another
// replacement at the same moment is a tie broken by the greater snapshot bytes.
BoardMerge MergeAfterReplace(const Board &held, const Board &before, const Board &received, bool repeat,
                             std::uint32_t replacedAtMs, std::uint32_t nowMs);

// What one copy keeps to carry the rules out: its recent changes, the boards to compare with,
// and the resends due. The main window tells it every change made here and hands it every
// MSG_BOARD; it says what to show and what to send.
class BoardSync {
public:
    // A cell changed here by the user from `before` to `value` (before the board goes out).
    void OwnCellChanged(int x, int y, int before, int value, std::uint32_t nowMs);
    // The board changed here has gone out: the resends start again from now. Without a cell
    // change announced just before, the whole board was replaced (a clear or a load).
    void OwnBoardSent(const Board &held, std::uint32_t nowMs);
    // A MSG_BOARD of a peer, `size` bytes as they arrived. Empty when it is to be taken as sent,
    // which is all it costs while nothing of ours is recent (a copy of the bytes); otherwise
    // what to hold and whether to answer.
    std::optional<BoardMerge> BoardReceived(const Board &held, const std::uint8_t *payload, std::size_t size,
                                            std::uint32_t nowMs);
    // A board taken whole (the join's reply, a new session): nothing of ours is pending.
    void Reset(const Board &held);

    // Milliseconds from `nowMs` until the next resend is due, 0 when it is due now, -1 when
    // none is. Resent() counts one as sent.
    int NextResendInMs(std::uint32_t nowMs) const;
    void Resent() { ++m_nResent; }

    const std::vector<OwnChange> &Recent() const { return m_recent; }

private:
    void Forget(std::uint32_t nowMs);

    std::vector<OwnChange> m_recent; // oldest first, one per cell
    bool m_bCellPending = false;     // OwnCellChanged since the last OwnBoardSent
    bool m_bReplaced = false;        // a clear or load made here is recent
    std::uint32_t m_replacedAt = 0;
    Board m_beforeReplace;
    // Keeps the bytes of a peer's board, the missing ones zero.
    void KeepReceived(const std::uint8_t *payload, std::size_t size);
    // Whether a peer's board, read so, equals the one kept.
    bool SameAsLastReceived(const std::uint8_t *payload, std::size_t size) const;

    Board m_known;                                   // the board held after the last event made here or merged
    bool m_bKnownIsReceived = false;                 // ... or the last board a peer sent, taken as sent
    std::uint8_t m_lastReceived[kSnapshotSize] = {}; // the last board a peer sent, as sent
    bool m_bHaveReceived = false;
    std::uint32_t m_changedAt = 0;
    std::size_t m_nResent = kResendAtMs.size(); // none due until a change is made here
};

} // namespace pebble
