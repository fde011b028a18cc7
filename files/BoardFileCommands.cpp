#include "files/BoardFileCommands.h"

#include "app/MessageBox.h"
#include "board/BoardCtrl.h"
#include "res/Strings.h"
#include "ui/BoardDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pebble {
namespace {

constexpr char kDefaultSuffix[] = "pbl";
constexpr char kInitialName[] = "Pebblecast";

// One choice of the file type list: the words shown, and the same choice as the toolkit's
// filter syntax.
struct FileFilter {
    QString label;
    QString toolkitFilter;
};

// The filter string: pairs of a description and its patterns, every item ended by '|'.
// The patterns keep their Windows meaning, where "*.*" lists every name, with or without a
// dot; the toolkit's "*.*" would want a dot, so it becomes "*".
std::vector<FileFilter> FileFilters()
{
    const QStringList items = QString::fromUtf8(LoadString(IDS_FILE_FILTER)).split(QLatin1Char('|'));
    std::vector<FileFilter> filters;
    for (qsizetype i = 0; i + 1 < items.size() && !items[i].isEmpty(); i += 2) {
        const QString &label = items[i];
        QStringList patterns = items[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // The toolkit reads the patterns from the parenthesised end of a filter, so the
        // description's own parenthesis is replaced by the converted patterns.
        QString name = label;
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (open > 0 && name.endsWith(QLatin1Char(')')))
            name = name.left(open).trimmed();
        filters.push_back({label, name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')});
    }
    return filters;
}

QString FullNativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes now; false if closing reported an error (a delayed write failure).
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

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

// The file that `path` names: symbolic links followed to the end of the chain, which need not
// exist yet. A chain that does not end comes back as a link, which stat then refuses.
QByteArray FinalName(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return QFile::encodeName(info.filePath());
}

// A new file beside `name`, under a name of its own made up from it, created with the usual
// permissions for a new file (0666 less the umask) so that it can simply become a new target.
// Invalid, with errno set, when it cannot be created.
Descriptor CreateBeside(const QByteArray &name, QByteArray &tempName)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = name + '.';
        for (int i = 0; i < 6; ++i)
            tempName += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    return Descriptor();
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Gives the new file what the old one `name` had: owner and group first (a change of owner
// may clear the set-ID bits), then every permission bit, then the access ACL if it has one
// (its further entries are permissions too). False when any of it cannot be given: only root
// may give a file to another user.
bool TakeOver(int fd, const QByteArray &name, const struct stat &old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fchmod(fd, old.st_mode & 07777) != 0)
        return false;
    const ssize_t size = ::getxattr(name.constData(), kAccessAcl, nullptr, 0);
    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP; // none to keep
    std::vector<char> acl(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(name.constData(), kAccessAcl, acl.data(), acl.size());
    return got >= 0 && ::fsetxattr(fd, kAccessAcl, acl.data(), static_cast<std::size_t>(got), 0) == 0;
}

// Makes a finished rename last: the folder's entry is on disk too. Best effort; the file's
// own bytes are synced already.
void SyncFolder(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArrayLiteral(".")
                              : slash == 0 ? QByteArrayLiteral("/")
                                           : name.left(slash);
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        ::fsync(dir.Get());
}

// Writes `bytes` over the file itself, which keeps its owner, group, permissions and hard
// links. The bytes about to be overwritten are read first, and put back if the write fails,
// so that a failure (a full disk) leaves the file as it was; the old file's remainder is cut
// off only once the new bytes are all written.
BoardFileStatus WriteInPlace(const QByteArray &name, const struct stat &old, const std::string &bytes)
{
    bool readable = true;
    int opened = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES) {
        // A file that may be written but not read: nothing can be put back after a failure.
        readable = false;
        opened = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    // write where the old file already had its bytes.
    const auto putBack = [&] {
        const bool bytesBack = WriteAllAt(fd.Get(), kept.data(), kept.size(), 0);
        const bool lengthBack = ::ftruncate(fd.Get(), now.st_size) == 0;
        if (bytesBack && lengthBack)
            ::fsync(fd.Get());
        return BoardFileStatus::WriteError;
    };
    // Where the file system can, room for the new bytes is taken before anything is changed.
    if (::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno == ENOSPC)
        return BoardFileStatus::WriteError;
    if (!WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0) ||
        ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0)
        return putBack();
    // A failed sync leaves nothing certain that could be put back.
    if (::fsync(fd.Get()) != 0 || !fd.Close())
        return BoardFileStatus::WriteError;
    return BoardFileStatus::Ok;
}

} // namespace

BoardFileStatus SaveBoardFile(const Board &board, const QString &path)
{
    const QByteArray name = FinalName(path);
    struct stat old {};
    bool replacing = false;
    if (::stat(name.constData(), &old) == 0) {
        // Replacing a folder, a FIFO or a device by a regular file would destroy it, and
        // opening one to write into it could block the window or do anything at all.
        if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            return BoardFileStatus::CannotOpen;
        replacing = true;
    } else if (errno != ENOENT) {
        return BoardFileStatus::CannotOpen;
    }
    const std::string bytes = WriteBoardFile(board);

    // Written beside the target and renamed over it once complete: a failure at any point
    // keeps the old file whole, where writing in place would already have changed it.
    QByteArray tempName;
    Descriptor temp = CreateBeside(name, tempName);
    if (!temp.Valid()) {
        // The folder takes no new file; the file itself may still be writable.
        if (replacing && (errno == EACCES || errno == EPERM))
            return WriteInPlace(name, old, bytes);
        return BoardFileStatus::CannotOpen;
    }
    const auto discard = [&] {
        temp.Close();
        ::unlink(tempName.constData());
    };
    if (!WriteAllAt(temp.Get(), bytes.data(), bytes.size(), 0)) {
        discard();
        return BoardFileStatus::WriteError;
    }
    // After the bytes: writing into a file clears its set-ID bits unless root writes.
    if (replacing && !TakeOver(temp.Get(), name, old)) {
        discard();
        return WriteInPlace(name, old, bytes);
    }
    // A file system that reports a full disk only when the data is synced must still fail
    // the save, before the old file is gone.
    if (::fsync(temp.Get()) != 0 || !temp.Close()) {
        discard();
        return BoardFileStatus::WriteError;
    }
    if (::rename(tempName.constData(), name.constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        // A sticky folder lets only the file's owner replace it; writing in place may work.
        if (replacing && (error == EACCES || error == EPERM))
            return WriteInPlace(name, old, bytes);
        return BoardFileStatus::WriteError;
    }
    SyncFolder(name);
    return BoardFileStatus::Ok;
}

BoardFileStatus LoadBoardFile(const QString &path, BoardFileRows &rows)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is read: a FIFO without a writer would block open() and a device
    // such as /dev/zero never ends. The kind is checked before opening, since opening a device
    // can have effects of its own, and again on what was opened, in case the name was
    // replaced meanwhile; the open itself never waits.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return BoardFileStatus::CannotOpen;
    Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return BoardFileStatus::CannotOpen;

    BoardFileReader reader;
    char buffer[4096];
    qint64 total = 0;
    while (!reader.Done()) {
        // Reading one byte past the limit tells a file that goes on from one that ends there.
        const auto want = static_cast<std::size_t>(std::min<qint64>(sizeof buffer, kBoardFileReadLimit + 1 - total));
        const ssize_t got = ::read(fd.Get(), buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return BoardFileStatus::ReadError;
        if (got == 0)
            break;
        const qint64 inLimit = std::min<qint64>(got, kBoardFileReadLimit - total);
        reader.Feed(std::string_view(buffer, static_cast<std::size_t>(inLimit)));
        total += got;
        if (!reader.Done() && total > kBoardFileReadLimit)
            return BoardFileStatus::BadContents;
    }
    const std::optional<BoardFileRows> read = reader.Finish();
    if (!read)
        return BoardFileStatus::BadContents;
    rows = *read;
    return BoardFileStatus::Ok;
}

void ReportBoardFileStatus(BoardFileStatus status, const QString &path)
{
    switch (status) {
    case BoardFileStatus::Ok: return;
    case BoardFileStatus::CannotOpen:
    case BoardFileStatus::BadContents: AfxMessageBox(IDS_IO_ERROR, MB_OK); return;
    case BoardFileStatus::ReadError:
        AfxMessageBox(QString::fromUtf8(LoadString(IDS_FILE_GENERIC)).arg(FullNativePath(path)), MB_ICONSTOP);
        return;
    case BoardFileStatus::WriteError:
        AfxMessageBox(QString::fromUtf8(LoadString(IDS_FILE_DISK_FULL)).arg(FullNativePath(path)), MB_ICONSTOP);
        return;
    }
}

void SetUpBoardFileDialog(QFileDialog &dialog, bool save)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name may be chosen, also for loading: a name that does not exist is reported
    // by the command, as a file that cannot be opened.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromLatin1(kDefaultSuffix));

    const std::vector<FileFilter> filters = FileFilters();
    QStringList toolkitFilters;
    for (const FileFilter &filter : filters)
        toolkitFilters << filter.toolkitFilter;
    dialog.setNameFilters(toolkitFilters);
    if (!toolkitFilters.isEmpty())
        dialog.selectNameFilter(toolkitFilters.first());
    // The list shows each choice in the table's words. The dialog filters by its own list of
    // filters, not by the words shown, so this changes only what the user reads.
    if (auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        types && types->count() == static_cast<int>(filters.size())) {
        for (int i = 0; i < types->count(); ++i)
            types->setItemText(i, filters[static_cast<std::size_t>(i)].label);
    }

    dialog.selectFile(QString::fromLatin1(kInitialName));
}

void SaveBoardToPath(CBoardDialog &window, const QString &path)
{
    ReportBoardFileStatus(SaveBoardFile(window.Board().Model(), path), path);
}

void LoadBoardFromPath(CBoardDialog &window, const QString &path)
{
    BoardFileRows rows;
    const BoardFileStatus status = LoadBoardFile(path, rows);
    if (status != BoardFileStatus::Ok) {
        ReportBoardFileStatus(status, path);
        return;
    }
    ApplyBoardFile(window.Board(), rows);
    window.BroadcastBoard(false);
    window.UpdateCounts();
}

} // namespace pebble

namespace {

// The toolkit's file dialog reads its last folder, history and layout from QtProject.conf in
// the user's configuration folder when it is made, and writes them back when it goes. The
// program keeps nothing between runs and writes no file but the boards the user saves, and it
// uses no settings of its own, so the settings of this process are sent where no file can be:
// /dev/null is no folder, so nothing is read there, and writing fails quietly before a folder
// or file is made. Must run before the first dialog is made; later calls do nothing.
void KeepSettingsOffDisk()
{
    static const bool done = [] {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(QSettings::NativeFormat, scope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

// Runs the command's file dialog; the chosen path, or an empty string on cancel.
QString ChooseBoardFile(CBoardDialog &owner, bool save)
{
    KeepSettingsOffDisk();
    QFileDialog dialog(&owner);
    pebble::SetUpBoardFileDialog(dialog, save);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

void CBoardDialog::OnSaveBoard()
{
    const QString path = ChooseBoardFile(*this, true);
    if (!path.isEmpty())
        pebble::SaveBoardToPath(*this, path);
}

void CBoardDialog::OnLoadBoard()
{
    const QString path = ChooseBoardFile(*this, false);
    if (!path.isEmpty())
        pebble::LoadBoardFromPath(*this, path);
}
