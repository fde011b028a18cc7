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

// Writes the board to `path`. The bytes go to a new file beside it, which replaces the file
// at `path` only once every byte is on disk; on any failure `path` is left exactly as it was
// and nothing else is left behind. CannotOpen when that new file cannot be created or `path`
// is a directory or an existing file without write permission; WriteError when writing or
// the final replacement fails.
BoardFileStatus SaveBoardFile(const Board &board, const QString &path);

// Reads `path` into `rows`, stopping as soon as the 19 lines are complete. `rows` is set only
// when Ok is returned.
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
