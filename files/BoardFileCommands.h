#pragma once
// The Load and Save as commands of the main window, split so that everything after the file
// dialog can run on its own: the file work (no window), the messages, and the dialog set-up.

#include "files/BoardFile.h"
#include "files/BoardFileSave.h"

#include <cstddef>

#include <QString>

class CBoardDialog;
class QFileDialog;

namespace pebble {

// Writes the board to `path` through SaveFileBytes, which says what is kept and what is
// refused.
BoardFileStatus SaveBoardFile(const Board &board, const QString &path);

// The most a load reads while waiting for the 19 lines: a board file has 399 bytes, and
// without a bound a file that never ends a line (a huge file) would hold the window for as long
// as it takes to read.
constexpr std::size_t kBoardFileReadLimit = std::size_t(1) << 20;

// Reads `path` into `rows` through ReadFileBytes, stopping as soon as the 19 lines are complete.
// Only a regular file (after following links) is read, and it is opened without waiting, so that
// nothing can block the window: anything else is CannotOpen. A file whose first kBoardFileReadLimit bytes do not
// complete the 19 lines, while more follow, is BadContents. `rows` is set only when Ok is returned.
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
