/*
 * Saves bytes to the file a path names, links resolved first by FinalName. An existing target must
 * be a writable regular file; the bytes go to a new file beside it, which takes the target's
 * owner, group, mode and access ACL when replacing, is synced, then renamed over the name, and the
 * folder is synced. When that file cannot be created for lack of permission, cannot take over the
 * old file's ownership, or the rename is refused, WriteInPlace overwrites the same inode instead.
 * The seam hears Resolved after link resolution and Checked right before anything is replaced or
 * written in place.
 */
#include "files/BoardFileSave.h"

#include "files/Descriptor.h"

#include <cerrno>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pebble {
namespace {

// pwrite may write fewer bytes than asked, so the loop advances data and offset by what was done;
// for 399 bytes with 200 written, the next call writes 199 at offset 200. EINTR retries, and a
// zero return counts as failure so the loop cannot spin.
bool WriteAllAt(int fd, const char *data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

std::string FolderOf(const std::string &name)
{
    const std::size_t slash = name.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// The file that `path` names: symbolic links followed to the end of the chain, which need not
// exist yet. A chain that does not end comes back as a link, which stat then refuses.
std::string FinalName(std::string name)
{
    // The bound of 40 ends a link cycle; the loop also stops on a name that is no link or does not
    // exist, which is returned as it stands.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> buffer(4096);
        const ssize_t n = ::readlink(name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            break;
        const std::string target(buffer.data(), static_cast<std::size_t>(n));
        // A relative target is taken from the link's folder: link "/d/l" to "x" gives "/d/x".
        name = target.front() == '/' ? target : FolderOf(name) + '/' + target;
    }
    return name;
}

// A new file beside `name`, under a name of its own made up from it, created with the usual
// permissions for a new file (0666 less the umask) so that it can simply become a new target.
// Invalid, with errno set, when it cannot be created.
Descriptor CreateBeside(const std::string &name, std::string &tempName)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // The upper bound is sizeof minus 2 so the array's terminating NUL is never picked.
    std::uniform_int_distribution<int> letter(0, int(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = name + '.';
        for (int i = 0; i < 6; ++i)
            tempName += kLetters[letter(random)];
        const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        // Only a name clash (EEXIST) tries another name; any other failure returns at once with
        // its errno.
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    return Descriptor();
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

bool TakeOver(int fd, const std::string &name, const struct stat &old)
{
    // chmod follows chown because a change of owner can clear the set-ID bits; the 07777 mask
    // keeps those and the sticky bit.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fchmod(fd, old.st_mode & 07777) != 0)
        return false;
    const ssize_t size = ::getxattr(name.c_str(), kAccessAcl, nullptr, 0);
    // No ACL on the old file, or none supported, leaves nothing to copy and counts as success.
    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP; // none to keep
    std::vector<char> acl(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(name.c_str(), kAccessAcl, acl.data(), acl.size());
    return got >= 0 && ::fsetxattr(fd, kAccessAcl, acl.data(), static_cast<std::size_t>(got), 0) == 0;
}

void SyncFolder(const std::string &name)
{
    Descriptor dir(::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        ::fsync(dir.Get());
}

BoardFileStatus WriteInPlace(const std::string &name, const struct stat &old, std::string_view bytes)
{
    bool readable = true;
    // Read-write access lets the overwritten bytes be saved first; without read access the write
    // goes ahead with nothing to put back.
    int opened = ::open(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES) {
        readable = false;
        opened = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    Descriptor fd(opened);
    struct stat now {};
    // The device and inode must match what SaveFileBytes checked, so a name swapped meanwhile is
    // not written.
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
    // Restores the saved prefix and the old length; it always reports WriteError, as the save
    // itself failed.
    const auto putBack = [&] {
        const bool bytesBack = WriteAllAt(fd.Get(), kept.data(), kept.size(), 0);
        const bool lengthBack = ::ftruncate(fd.Get(), now.st_size) == 0;
        if (bytesBack && lengthBack)
            ::fsync(fd.Get());
        return BoardFileStatus::WriteError;
    };
    // Reserving the space first makes a full disk fail before any old byte is overwritten; other
    // fallocate failures are ignored.
    if (::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno == ENOSPC)
        return BoardFileStatus::WriteError;
    if (!WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0) ||
        ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0)
        return putBack();
    if (::fsync(fd.Get()) != 0 || !fd.Close())
        return BoardFileStatus::WriteError;
    return BoardFileStatus::Ok;
}

} // namespace

BoardFileStatus SaveFileBytes(const std::string &path, std::string_view bytes, const SaveSeam &seam)
{
    const std::string name = FinalName(path);
    if (seam)
        seam(SaveStage::Resolved);
    struct stat old {};
    bool replacing = false;
    if (::stat(name.c_str(), &old) == 0) {
        // AT_EACCESS checks write permission with the effective IDs, those that the later opens
        // use.
        if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
            return BoardFileStatus::CannotOpen;
        replacing = true;
    } else if (errno != ENOENT) {
        return BoardFileStatus::CannotOpen;
    }

    std::string tempName;
    Descriptor temp = CreateBeside(name, tempName);
    if (!temp.Valid()) {
        // Only an existing target falls back to writing in place, and only on permission errors.
        if (replacing && (errno == EACCES || errno == EPERM)) {
            if (seam)
                seam(SaveStage::Checked);
            return WriteInPlace(name, old, bytes);
        }
        return BoardFileStatus::CannotOpen;
    }
    const auto discard = [&] {
        temp.Close();
        ::unlink(tempName.c_str());
    };
    if (!WriteAllAt(temp.Get(), bytes.data(), bytes.size(), 0)) {
        discard();
        return BoardFileStatus::WriteError;
    }
    // A takeover that fails, such as chown on a file owned by someone else, falls back to writing
    // in place.
    if (replacing && !TakeOver(temp.Get(), name, old)) {
        discard();
        if (seam)
            seam(SaveStage::Checked);
        return WriteInPlace(name, old, bytes);
    }
    if (::fsync(temp.Get()) != 0 || !temp.Close()) {
        discard();
        return BoardFileStatus::WriteError;
    }
    if (seam)
        seam(SaveStage::Checked);
    if (::rename(tempName.c_str(), name.c_str()) != 0) {
        // errno is kept before unlink can change it.
        const int error = errno;
        ::unlink(tempName.c_str());
        if (replacing && (error == EACCES || error == EPERM))
            return WriteInPlace(name, old, bytes);
        return BoardFileStatus::WriteError;
    }
    // Syncing the folder makes the rename itself durable; its failure is not reported.
    SyncFolder(name);
    return BoardFileStatus::Ok;
}

} // namespace pebble
