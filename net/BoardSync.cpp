#include "net/BoardSync.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace pebble {
namespace {

bool IsRecent(std::uint32_t atMs, std::uint32_t nowMs, std::uint32_t windowMs)
{
    return nowMs - atMs < windowMs; // unsigned: right across the tick count's wrap
}

bool LastOnBoard(const Board &board)
{
    return OnBoard(board.LastX(), board.LastY());
}

bool IsLastPlaced(const Board &board, int x, int y)
{
    return board.LastX() == x && board.LastY() == y;
}

bool IsOwnCell(const std::vector<OwnChange> &recent, int x, int y)
{
    return std::any_of(recent.begin(), recent.end(), [&](const OwnChange &c) { return c.x == x && c.y == y; });
}

// Cells where `a` and `b` differ, leaving out `b`'s last-placed cell and the cells of `skip`;
// counting stops past `limit`.
int DifferingCells(const Board &a, const Board &b, const std::vector<OwnChange> &skip, int limit)
{
    std::uint8_t cellsA[kSnapshotSize];
    std::uint8_t cellsB[kSnapshotSize];
    a.SaveSnapshot(cellsA);
    b.SaveSnapshot(cellsB);
    int count = 0;
    for (int i = 0; i < kCellCount; ++i) {
        if (cellsA[i] == cellsB[i])
            continue;
        const int x = i / kBoardSize;
        const int y = i % kBoardSize;
        if (IsLastPlaced(b, x, y) || IsOwnCell(skip, x, y))
            continue;
        if (++count > limit)
            return count;
    }
    return count;
}

// With equal cells, both copies keep the greater last-placed cell (column, then row), so two
// copies that answered each other with the same board end with the same marker too.
void AgreeOnMarker(const Board &held, Board &board)
{
    if (!board.SameCells(held))
        return;
    if (std::make_tuple(held.LastX(), held.LastY()) > std::make_tuple(board.LastX(), board.LastY()))
        board.SetLastPlaced(held.LastX(), held.LastY());
}

// A tie between two whole boards made at one moment: the greater snapshot bytes win.
bool HeldWinsTie(const Board &held, const Board &received)
{
    std::uint8_t ours[kSnapshotSize];
    std::uint8_t theirs[kSnapshotSize];
    held.SaveSnapshot(ours);
    received.SaveSnapshot(theirs);
    return std::memcmp(ours, theirs, kSnapshotSize) > 0;
}

} // namespace

BoardMerge MergeReceivedBoard(const Board &held, const Board &received, bool repeat,
                              const std::vector<OwnChange> &recent, std::uint32_t nowMs)
{
    BoardMerge merge;
    merge.board = received;
    bool conflict = false;
    bool anyRecent = false;
    // Counted once, when first needed: the cells besides ours and the sender's last where the
    // boards differ (a few when the sender changed one cell, many after a load).
    int unseen = -1;
    for (const OwnChange &change : recent) {
        if (!IsRecent(change.atMs, nowMs, kRecentChangeMs))
            continue; // old enough that every copy had its chances to hear it
        anyRecent = true;
        const int theirs = received.GetCell(change.x, change.y);
        if (theirs == change.value) {
            merge.recent.push_back(change); // the sender has it
            continue;
        }
        bool keep = true;
        const bool theirCell = IsLastPlaced(received, change.x, change.y);
        if (repeat && !theirCell) {
            // A board taken before: it cannot know of a change made since.
        } else if (!LastOnBoard(received)) {
            continue; // the sender cleared the board; nothing to answer
        } else if (theirCell) {
            // The sender's own last change was this very cell. Putting back what the cell held
            // before ours, or coming later than anyone could react, it was made after seeing
            // ours and wins; at the same moment, the tie goes to the stone, black before white.
            // A board heard before that holds its own value of our cell is a copy insisting on
            // it (an answer that kept its change): the same tie settles it on both sides, where
            // keeping ours would answer every answer until the change is no longer recent.
            if (!repeat && (theirs == change.before || !IsRecent(change.atMs, nowMs, kSameMomentMs)))
                continue; // undone on purpose; nothing to answer
            keep = change.value > theirs;
        } else {
            if (unseen < 0)
                unseen = DifferingCells(held, received, recent, kMaxUnseenCells);
            if (unseen > kMaxUnseenCells)
                continue; // a loaded board replaces everything; nothing to answer
        }
        // Otherwise the sender changed another cell without having seen ours: ours goes back
        // on top, oldest first, so that the newest carries the marker.
        conflict = true;
        if (keep) {
            merge.recent.push_back(change);
            merge.board.SetCell(change.x, change.y, change.value);
        }
    }
    merge.answer = conflict;
    // Only while changes of ours are recent can answers and resends cross; otherwise the board
    // is taken exactly as sent, marker and all.
    if (!conflict && anyRecent)
        AgreeOnMarker(held, merge.board);
    return merge;
}

BoardMerge MergeAfterReplace(const Board &held, const Board &before, const Board &received, bool repeat,
                             std::uint32_t replacedAtMs, std::uint32_t nowMs)
{
    BoardMerge merge;
    const std::vector<OwnChange> none;
    if (repeat) {
        // Made before our clear or load: ours stands, and the sender is told if it lacks it.
        merge.board = held;
        merge.answer = !received.SameCells(held);
        merge.replaceStands = true;
        return merge;
    }
    if (DifferingCells(held, received, none, 0) == 0) {
        merge.board = received; // the sender had ours and changed at most its last cell
        AgreeOnMarker(held, merge.board);
        return merge;
    }
    if (LastOnBoard(received) && DifferingCells(before, received, none, 0) == 0) {
        // One cell changed on the board we replaced: it goes on top of ours.
        merge.board = held;
        merge.board.SetCell(received.LastX(), received.LastY(), received.GetCell(received.LastX(), received.LastY()));
        merge.answer = true;
        merge.replaceStands = true;
        return merge;
    }
    if (IsRecent(replacedAtMs, nowMs, kSameMomentMs)) {
        merge.answer = true; // both replaced the board at once: every copy breaks the tie alike
        merge.replaceStands = HeldWinsTie(held, received);
        merge.board = merge.replaceStands ? held : received;
        return merge;
    }
    merge.board = received; // replaced again, later
    return merge;
}

void BoardSync::OwnCellChanged(int x, int y, int before, int value, std::uint32_t nowMs)
{
    // A cell changed here again keeps what it held before the first of these changes.
    const auto same =
        std::find_if(m_recent.begin(), m_recent.end(), [&](const OwnChange &c) { return c.x == x && c.y == y; });
    if (same != m_recent.end()) {
        before = same->before;
        m_recent.erase(same);
    }
    m_recent.push_back({x, y, value, before, nowMs});
    m_bCellPending = true;
}

void BoardSync::OwnBoardSent(const Board &held, std::uint32_t nowMs)
{
    if (!m_bCellPending) {
        // A clear or a load: it replaced every change of ours before it.
        m_recent.clear();
        m_bReplaced = true;
        m_replacedAt = nowMs;
        if (m_bKnownIsReceived)
            m_beforeReplace.LoadSnapshot(m_lastReceived);
        else
            m_beforeReplace = m_known;
    }
    m_bCellPending = false;
    m_known = held;
    m_bKnownIsReceived = false;
    m_changedAt = nowMs;
    m_nResent = 0;
}

void BoardSync::Forget(std::uint32_t nowMs)
{
    m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(),
                                  [&](const OwnChange &c) { return !IsRecent(c.atMs, nowMs, kRecentChangeMs); }),
                   m_recent.end());
    if (m_bReplaced && !IsRecent(m_replacedAt, nowMs, kRecentChangeMs))
        m_bReplaced = false;
}

void BoardSync::KeepReceived(const std::uint8_t *payload, std::size_t size)
{
    const std::size_t kept = std::min(size, kSnapshotSize);
    if (kept > 0)
        std::memcpy(m_lastReceived, payload, kept);
    std::memset(m_lastReceived + kept, 0, kSnapshotSize - kept);
    m_bHaveReceived = true;
}

bool BoardSync::SameAsLastReceived(const std::uint8_t *payload, std::size_t size) const
{
    if (!m_bHaveReceived)
        return false;
    const std::size_t kept = std::min(size, kSnapshotSize);
    if (kept > 0 && std::memcmp(m_lastReceived, payload, kept) != 0)
        return false;
    return std::all_of(m_lastReceived + kept, m_lastReceived + kSnapshotSize, [](std::uint8_t b) { return b == 0; });
}

std::optional<BoardMerge> BoardSync::BoardReceived(const Board &held, const std::uint8_t *payload, std::size_t size,
                                                   std::uint32_t nowMs)
{
    Forget(nowMs);
    if (m_recent.empty() && !m_bReplaced) {
        // Nothing of ours to look for: taken as sent, as under a flood from others.
        KeepReceived(payload, size);
        m_bKnownIsReceived = true;
        return std::nullopt;
    }

    const bool repeat = SameAsLastReceived(payload, size);
    KeepReceived(payload, size);
    Board received;
    received.LoadSnapshot(m_lastReceived);

    BoardMerge merge;
    if (m_bReplaced) {
        merge = MergeAfterReplace(held, m_beforeReplace, received, repeat, m_replacedAt, nowMs);
        if (merge.replaceStands) {
            merge.recent = m_recent;
        } else {
            // The sender's board replaced ours; changes of ours made since are looked at on it.
            m_bReplaced = false;
            BoardMerge cells = MergeReceivedBoard(held, merge.board, repeat, m_recent, nowMs);
            cells.answer = cells.answer || merge.answer;
            merge = std::move(cells);
        }
    } else {
        merge = MergeReceivedBoard(held, received, repeat, m_recent, nowMs);
    }
    m_recent = merge.recent;
    m_known = merge.board;
    m_bKnownIsReceived = false;
    return merge;
}

void BoardSync::Reset(const Board &held)
{
    m_recent.clear();
    m_bCellPending = false;
    m_bReplaced = false;
    m_known = held;
    m_bKnownIsReceived = false;
    held.SaveSnapshot(m_lastReceived);
    m_bHaveReceived = true;
    m_nResent = kResendAtMs.size();
}

int BoardSync::NextResendInMs(std::uint32_t nowMs) const
{
    if (m_nResent >= kResendAtMs.size())
        return -1;
    const auto due = static_cast<std::int32_t>(m_changedAt + kResendAtMs[m_nResent] - nowMs);
    return std::max(due, 0);
}

} // namespace pebble
