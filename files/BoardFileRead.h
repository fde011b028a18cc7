#pragma once
// Reading the bytes of a board file through the operating system (files/BoardFileRead_posix.cpp,
// files/BoardFileRead_win.cpp), so that nothing that can block or act on a device is opened.

#include "files/BoardFileSave.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pebble {

// Takes the bytes of a file in order, piece by piece; false when it needs no more.
using ByteSink = std::function<bool(std::string_view)>;

// Reads the file that `path` (UTF-8) names into `sink` until the sink needs no more, the file
// ends, or more than `limit` bytes have been read (reading one byte past the limit tells a file
// that goes on from one that ends there). Only a regular file (after following links) is read,
// and it is opened without waiting (a FIFO without a writer, a device): anything else is
// CannotOpen, a failure while reading ReadError.
BoardFileStatus ReadFileBytes(const std::string &path, std::size_t limit, const ByteSink &sink);

} // namespace pebble
