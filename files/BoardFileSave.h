#pragma once
// Writing a board file over whatever a path names without ever damaging what it replaces, through
// the operating system alone (files/BoardFileSave_posix.cpp, files/BoardFileSave_win.cpp), no
// toolkit and no window, so that every case can be tested alone.

#include <functional>
#include <string>
#include <string_view>

namespace pebble {

// How reading or writing a board file ended.
enum class BoardFileStatus {
    Ok,
    CannotOpen,  // the file could not be opened (or, when saving, created): "I/O Error"
    BadContents, // a line shorter than 19 characters, or fewer than 19 lines: "I/O Error"
    ReadError,   // reading failed after the file was opened
    WriteError,  // writing or finishing the file failed ("disk full")
};

// The points of a save at which a test may change the file system under it: once the links
// of the path are resolved, and once the file found there has been checked (and, when it is
// replaced, the new file is written), right before anything is replaced or written in place.
enum class SaveStage { Resolved, Checked };
using SaveSeam = std::function<void(SaveStage)>;

// Tells a save's seam (if any) of each stage it reaches, once: a save that tries a replace and
// then writes in place reaches Checked on both ways.
class SaveStages {
public:
    explicit SaveStages(const SaveSeam &seam) : m_seam(seam) {}
    void Reached(SaveStage stage)
    {
        const unsigned bit = 1u << static_cast<unsigned>(stage);
        if (m_seam && !(m_told & bit))
            m_seam(stage);
        m_told |= bit;
    }

private:
    const SaveSeam &m_seam;
    unsigned m_told = 0;
};

// Writes `bytes` to the file that `path` (UTF-8) names, never damaging what it replaces. Symbolic
// links are followed, once, before anything else: the file they end at is written, and the links
// stay. From then on the save works in that file's folder by descriptor, so that a name swapped for
// a link, or for another file, while it runs is never written through or replaced: that is
// CannotOpen. Only a regular file is replaced; any other kind of file there (a folder, a FIFO, a
// device) is left alone and is CannotOpen, as is an existing file without write permission or a new
// file that cannot be created.
//
// The bytes go to a new file beside the target (under a short name of its own, so that any name
// that fits can be saved), which takes the target's owner and group, access ACL (or none, whatever
// the folder's default ACL would give it), permission bits (the set-user-ID, set-group-ID and
// sticky bits included) and user.* attributes, and replaces it only once every byte is on disk; on
// any failure the target is left exactly as it was and nothing else is left behind (WriteError when
// the disk or the file-size limit is too small). The file then no longer shares its contents with
// other hard links to the old one. Where that new file cannot be made or cannot end with exactly
// all of that (its folder is not writable, or the target belongs to someone else), the target is
// written in place instead; a write that fails there puts the overwritten bytes back (when the file
// is readable) and is WriteError. The file-size limit never ends the process: SIGXFSZ is ignored
// while the save runs.
//
// On Windows the same holds with what Windows keeps instead: the new file beside the target is put
// in its place with ReplaceFileW, which gives it the old file's attributes, security descriptor
// (owner and ACL) and alternate streams; a read-only file or any file that is not on disk (a
// folder, a device, a pipe) is CannotOpen. Windows cannot exchange two names at once: the name is
// checked to still hold the checked file right before the replace.
//
// `seam`, when given, is called at each SaveStage.
BoardFileStatus SaveFileBytes(const std::string &path, std::string_view bytes, const SaveSeam &seam = {});

} // namespace pebble
