#include "files/BoardFileSave.h"

#include "files/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pebble {
namespace {

// Writes all of `size` bytes at `offset`; false when a write fails, with `written` telling how
// many of them did get written first.
bool WriteAllAt(int fd, const char *data, std::size_t size, off_t offset, std::size_t &written)
{
    written = 0;
    while (written < size) {
        const ssize_t done = ::pwrite(fd, data + written, size - written, offset + static_cast<off_t>(written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += static_cast<std::size_t>(done);
    }
    return true;
}

bool WriteAllAt(int fd, const char *data, std::size_t size, off_t offset)
{
    std::size_t written = 0;
    return WriteAllAt(fd, data, size, offset, written);
}

// A write past the file-size limit (RLIMIT_FSIZE) would otherwise end the process with
// SIGXFSZ in the middle of a save, the old file half overwritten; ignored, the write fails
// with EFBIG and the save can undo what it did. The disposition is put back afterwards.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_set = ::sigaction(SIGXFSZ, &ignore, &m_old) == 0;
    }
    ~FileSizeSignalIgnored()
    {
        if (m_set)
            ::sigaction(SIGXFSZ, &m_old, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored &) = delete;
    FileSizeSignalIgnored &operator=(const FileSizeSignalIgnored &) = delete;

private:
    struct sigaction m_old {};
    bool m_set = false;
};

// Where a save writes: an open folder and the name of the file in it. Everything after the
// links are resolved is done relative to the folder's descriptor, so that a folder renamed or
// a link swapped in on the way cannot send the bytes anywhere else.
struct Place {
    Descriptor folder;
    std::string name;
};

constexpr int kMaxLinks = 40; // as the kernel's own limit on a chain of links

// Follows the links of `path` to the file they end at, which need not exist yet: the folder
// that holds it, opened, and its name there. Each link's target is read relative to the
// folder that holds the link. False (errno set) for a name that can only be a folder ("",
// ".", "..", a trailing slash), a folder that cannot be opened, or a chain that does not end.
bool Resolve(const std::string &path, Place &place)
{
    std::string current = path;
    int base = AT_FDCWD;
    for (int depth = 0; depth <= kMaxLinks; ++depth) {
        const std::size_t slash = current.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
        std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") {
            errno = EISDIR;
            return false;
        }
        Descriptor next(::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.Valid())
            return false;
        place.folder = std::move(next);
        place.name = std::move(name);

        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlinkat(place.folder.Get(), place.name.c_str(), target.data(), target.size());
        if (n < 0)
            return errno == EINVAL || errno == ENOENT; // no link: this is the file (or its place)
        if (static_cast<std::size_t>(n) >= target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        current.assign(target.data(), static_cast<std::size_t>(n));
        base = place.folder.Get();
    }
    errno = ELOOP;
    return false;
}

// The path under which the file that `fd` names (an O_PATH descriptor included) can be read
// for its attributes: exactly that file, whatever its name now leads to.
std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The value of attribute `name` of the file at `path`; nullopt when it has none, or (with
// `failed` set) when it cannot be read.
std::optional<std::vector<char>> Attribute(const std::string &path, const char *name, bool &failed)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) {
            failed = errno != ENODATA && errno != ENOTSUP;
            return std::nullopt;
        }
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) // grown meanwhile: ask again
            break;
    }
    failed = true;
    return std::nullopt;
}

// The names of the user.* attributes of the file at `path`; false when they cannot be listed.
bool UserAttributeNames(const std::string &path, std::vector<std::string> &names)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::string name(list.data() + at);
            if (name.rfind("user.", 0) == 0)
                names.push_back(name);
            at += name.size() + 1;
        }
        return true;
    }
    return false;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

// Gives the new file `fd` exactly the access that the old file (`oldFd`, as checked; `old`
// its status) had, and its user.* attributes: owner and group first (a change of owner may
// clear the set-ID bits), then the access ACL, or none where the old file had none, even when
// the folder gave the new file one by its default ACL, then every permission bit. False when
// any of it cannot be given (only root may give a file to another user) or the result differs
// from the old file's: never more access than before.
bool TakeOver(int fd, int oldFd, const struct stat &old)
{
    const std::string oldPath = ProcPath(oldFd);
    bool failed = false;
    const std::optional<std::vector<char>> acl = Attribute(oldPath, kAccessAcl, failed);
    std::vector<std::string> userNames;
    if (failed || !UserAttributeNames(oldPath, userNames))
        return false;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    if (acl) {
        if (::fsetxattr(fd, kAccessAcl, acl->data(), acl->size(), 0) != 0)
            return false;
    } else {
        for (const char *inherited : {kAccessAcl, kDefaultAcl})
            if (::fremovexattr(fd, inherited) != 0 && errno != ENODATA && errno != ENOTSUP)
                return false;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return false;
    for (const std::string &name : userNames) {
        const std::optional<std::vector<char>> value = Attribute(oldPath, name.c_str(), failed);
        if (failed)
            return false;
        if (value && ::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    // The kernel may drop a set-group-ID bit that the caller could not set.
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_mode == old.st_mode && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// A new empty file in `folder` under a short name of its own, which fits beside any name
// that fits: ".pbl-" and six random letters. Created with `mode` (less the umask).
// Invalid, with errno set, when it cannot be created.
Descriptor CreateBeside(int folder, mode_t mode, std::string &tempName)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> letter(0, int(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = ".pbl-";
        for (int i = 0; i < 6; ++i)
            tempName += kLetters[letter(random)];
        const int fd =
            ::openat(folder, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    return Descriptor();
}

// True when `name` in `folder` is still the file that was checked (`old`), or, for a new
// file (`old` null), still nothing at all.
bool StillAsChecked(int folder, const std::string &name, const struct stat *old)
{
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return !old && errno == ENOENT;
    return old && now.st_dev == old->st_dev && now.st_ino == old->st_ino;
}

// Puts the finished new file `temp` in the place of `name`, which must still hold the checked
// file `old` (or, for a new file, nothing); `temp` is gone afterwards, whatever the outcome.
// Where the file system can exchange two names at once, it does, and then looks at what it
// took out: anything but the checked file (a link or a file swapped in under the save) is put
// back where it was. Elsewhere the name is checked right before a plain rename. A rename never
// follows a link. 0, or the errno of the failure: ESTALE when the name no longer holds what
// was checked.
int PutInPlace(int folder, const std::string &temp, const std::string &name, const struct stat *old)
{
    const auto remove = [&](int error) {
        ::unlinkat(folder, temp.c_str(), 0);
        return error;
    };
    if (::renameat2(folder, temp.c_str(), folder, name.c_str(), old ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0) {
        if (!old || StillAsChecked(folder, temp, old))
            return old ? remove(0) : 0; // the old file now has the temporary name
        // The new file is under `temp` again once this succeeds; should it fail, both names
        // are left as they are rather than removing what someone else put there.
        if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
            return ESTALE;
        return remove(ESTALE);
    }
    if (errno == EEXIST)
        return remove(ESTALE);
    if (errno != EINVAL && errno != ENOSYS)
        return remove(errno);
    // No exchange here (some network and FUSE file systems).
    if (!StillAsChecked(folder, name, old))
        return remove(ESTALE);
    return ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0 ? 0 : remove(errno);
}

// Makes a finished rename last: the folder's entry is on disk too. Best effort; the file's
// own bytes are synced already.
void SyncFolder(int folder)
{
    Descriptor dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        ::fsync(dir.Get());
}

bool OutOfSpace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Writes `bytes` over the checked file itself, which keeps its owner, group, permissions,
// attributes and hard links. The name is opened without following a link and must still be
// the checked file. The bytes about to be overwritten are read first and put back if the
// write fails, so that a failure (a full disk, the file-size limit) leaves the file as it
// was; the old file's remainder is cut off only once the new bytes are all written.
BoardFileStatus WriteInPlace(const Place &place, const struct stat &old, std::string_view bytes)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    int opened = ::openat(place.folder.Get(), place.name.c_str(), O_RDWR | flags);
    if (opened < 0 && errno == EACCES) {
        // A file that may be written but not read: nothing can be put back after a failure.
        readable = false;
        opened = ::openat(place.folder.Get(), place.name.c_str(), O_WRONLY | flags);
    }
    Descriptor fd(opened);
    struct stat now {};
    if (!fd.Valid() || ::fstat(fd.Get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != old.st_dev ||
        now.st_ino != old.st_ino)
        return BoardFileStatus::CannotOpen;

    std::string kept;
    if (readable) {
        kept.resize(bytes.size());
        ssize_t got;
        do
            got = ::pread(fd.Get(), kept.data(), kept.size(), 0);
        while (got < 0 && errno == EINTR);
        kept.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    // Best effort: the failure that calls for it may hit these writes too, but they only
    // write where the new bytes did get written, and the length only where it changed.
    const auto putBack = [&](std::size_t written) {
        const bool bytesBack = WriteAllAt(fd.Get(), kept.data(), std::min(kept.size(), written), 0);
        struct stat after {};
        const bool lengthBack =
            ::fstat(fd.Get(), &after) == 0 && (after.st_size == now.st_size || ::ftruncate(fd.Get(), now.st_size) == 0);
        if (bytesBack && lengthBack)
            ::fsync(fd.Get());
        return BoardFileStatus::WriteError;
    };
    // Where the file system can, room for the new bytes is taken before anything is changed.
    if (::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && OutOfSpace(errno))
        return BoardFileStatus::WriteError;
    std::size_t written = 0;
    if (!WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0, written))
        return putBack(written);
    if (::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0)
        return putBack(written);
    // A failed sync leaves nothing certain that could be put back.
    if (::fsync(fd.Get()) != 0 || !fd.Close())
        return BoardFileStatus::WriteError;
    return BoardFileStatus::Ok;
}

} // namespace

BoardFileStatus SaveFileBytes(const std::string &path, std::string_view bytes, const SaveSeam &seam)
{
    const FileSizeSignalIgnored fileSizeSignal;
    Place place;
    if (!Resolve(path, place))
        return BoardFileStatus::CannotOpen;
    SaveStages stages(seam);
    stages.Reached(SaveStage::Resolved);

    // The file found there is opened without following a link and without opening it for
    // reading or writing (which could block on a FIFO or act on a device); all that follows
    // is checked against it. A link there now was swapped in after the links were resolved.
    struct stat old {};
    Descriptor target(::openat(place.folder.Get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const bool replacing = target.Valid();
    if (replacing) {
        // Replacing a folder, a FIFO or a device by a regular file would destroy it, and
        // opening one to write into it could block the window or do anything at all.
        if (::fstat(target.Get(), &old) != 0 || !S_ISREG(old.st_mode) ||
            ::faccessat(place.folder.Get(), place.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return BoardFileStatus::CannotOpen;
    } else if (errno != ENOENT) {
        return BoardFileStatus::CannotOpen;
    }
    const auto writeInPlace = [&] {
        stages.Reached(SaveStage::Checked);
        return WriteInPlace(place, old, bytes);
    };

    // Written beside the target and renamed over it once complete: a failure at any point
    // keeps the old file whole, where writing in place would already have changed it. A file
    // that replaces another starts with no access for anyone but its maker, whatever the
    // folder's default ACL would give, until it has the old file's.
    std::string tempName;
    Descriptor temp = CreateBeside(place.folder.Get(), replacing ? 0600 : 0666, tempName);
    if (!temp.Valid()) {
        // The folder takes no new file; the file itself may still be writable.
        if (replacing && (errno == EACCES || errno == EPERM))
            return writeInPlace();
        return OutOfSpace(errno) ? BoardFileStatus::WriteError : BoardFileStatus::CannotOpen;
    }
    const auto discard = [&](BoardFileStatus status) {
        temp.Close();
        ::unlinkat(place.folder.Get(), tempName.c_str(), 0);
        return status;
    };
    if (!WriteAllAt(temp.Get(), bytes.data(), bytes.size(), 0))
        return discard(BoardFileStatus::WriteError);
    // After the bytes: writing into a file clears its set-ID bits unless root writes.
    if (replacing && !TakeOver(temp.Get(), target.Get(), old)) {
        discard(BoardFileStatus::WriteError);
        return writeInPlace();
    }
    // A file system that reports a full disk only when the data is synced must still fail
    // the save, before the old file is gone.
    if (::fsync(temp.Get()) != 0 || !temp.Close())
        return discard(BoardFileStatus::WriteError);

    stages.Reached(SaveStage::Checked);
    // What is replaced is what was checked: a name that now holds something else (a link
    // swapped in, a file moved there) is left to it.
    if (const int error = PutInPlace(place.folder.Get(), tempName, place.name, replacing ? &old : nullptr)) {
        // A sticky folder lets only the file's owner replace it; writing in place may work.
        if (replacing && (error == EACCES || error == EPERM))
            return writeInPlace();
        return OutOfSpace(error) ? BoardFileStatus::WriteError : BoardFileStatus::CannotOpen;
    }
    SyncFolder(place.folder.Get());
    return BoardFileStatus::Ok;
}

} // namespace pebble
