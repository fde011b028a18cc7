#pragma once
// Reading the bytes of a board file through the operating system (files/BoardFileRead_posix.cpp,
// files/BoardFileRead_win.cpp), so that nothing that can block or act on a device is opened.

#include "files/BoardFileSave.h"

#include <cstddef>
#include <string>

namespace pebble {

// Reads the file that `path` (UTF-8) names into `bytes`: all of it, or its first `limit` bytes
// and one more when it goes on past them. Only a regular file (after following links) is read,
// and it is opened without waiting (a FIFO without a writer, a device): anything else is
// CannotOpen, a failure while reading ReadError. `bytes` is set only when Ok is returned.
BoardFileStatus ReadFileBytes(const std::string &path, std::size_t limit, std::string &bytes);

} // namespace pebble
