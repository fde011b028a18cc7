#pragma once
// The Load and Save as commands of the main window, split so that everything after the file
// dialog can run on its own: the file work (no window), the messages, and the dialog set-up.

#include "files/BoardFile.h"

#include <QString>

class CBoardDialog;
class QFileDialog;

namespace pebble {

// How reading or writing a board file ended.
enum class BoardFileStatus {
    Ok,
    CannotOpen,  // the file could not be opened (or, when saving, created): "I/O Error"
    BadContents, // a line shorter than 19 characters, or fewer than 19 lines: "I/O Error"
    ReadError,   // reading failed after the file was opened
    WriteError,  // writing or finishing the file failed ("disk full")
};

// Writes the board to `path`, never damaging what it replaces. Symbolic links are followed:
// the file they end at is written, and the links stay. Only a regular file is replaced; any
// other kind of file there (a folder, a FIFO, a device) is left alone and is CannotOpen, as is
// an existing file without write permission or a new file that cannot be created.
//
// The bytes go to a new file beside the target, which takes the target's permission bits
// (the set-user-ID, set-group-ID and sticky bits included), access ACL, owner and group, and
// replaces it only once every byte is on disk; on any failure the target is left exactly as
// it was and nothing else is left behind (WriteError when writing or the replacement fails).
// The file then no longer shares its contents with other hard links to the old one. Where
// that new file cannot be made or cannot take all of that (its folder is not writable, or the
// target belongs to someone else), the target is written in place instead; a write that
// fails there puts the overwritten bytes back (when the file is readable) and is WriteError.
BoardFileStatus SaveBoardFile(const Board &board, const QString &path);

// The most a load reads while waiting for the 19 lines: a board file has 399 bytes, and
// without a bound a file that never ends a line (a link to /dev/zero, a huge file) would
// hold the window forever.
constexpr qint64 kBoardFileReadLimit = qint64(1) << 20;

// Reads `path` into `rows`, stopping as soon as the 19 lines are complete. Only a regular
// file (after following links) is read, and it is opened without waiting, so that nothing can
// block the window: anything else is CannotOpen. A file whose first kBoardFileReadLimit bytes
// do not complete the 19 lines, while more follow, is BadContents. `rows` is set only when Ok
// is returned.
BoardFileStatus LoadBoardFile(const QString &path, BoardFileRows &rows);

// Shows the message box that a status calls for; nothing for Ok. The read and write error
// messages name the file by its full native path.
void ReportBoardFileStatus(BoardFileStatus status, const QString &path);

// Prepares (does not show) the command's file dialog: Save As when `save`, else Open. Filters
// "PebblecastFiles (*.pbl)" (selected) and "All Files (*.*)", which lists every name, dotted
// or not; default suffix pbl; initial name Pebblecast; the Save As dialog asks before
// replacing a file. The toolkit's own (not the desktop's) dialog is used.
void SetUpBoardFileDialog(QFileDialog &dialog, bool save);

// The commands once a file is chosen. Saving leaves the board, counts and session alone.
// Loading judges the whole file first: a file that cannot be read or is bad shows its message
// and changes nothing; a good one is overlaid through SetCell, then the board is broadcast
// (BroadcastBoard(false)) and the counts refreshed, even when no cell changed.
void SaveBoardToPath(CBoardDialog &window, const QString &path);
void LoadBoardFromPath(CBoardDialog &window, const QString &path);

} // namespace pebble
