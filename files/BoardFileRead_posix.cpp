#include "files/BoardFileRead.h"

#include "files/Descriptor.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebble {

BoardFileStatus ReadFileBytes(const std::string &path, std::size_t limit, const ByteSink &sink)
{
    // The kind is checked before opening, since opening a device can have effects of its own,
    // and again on what was opened, in case the name was replaced meanwhile; the open itself
    // never waits.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return BoardFileStatus::CannotOpen;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return BoardFileStatus::CannotOpen;

    std::size_t total = 0;
    char buffer[4096];
    while (total <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - total);
        const ssize_t got = ::read(fd.Get(), buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return BoardFileStatus::ReadError;
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        if (!sink(std::string_view(buffer, static_cast<std::size_t>(got))))
            break;
    }
    return BoardFileStatus::Ok;
}

} // namespace pebble
