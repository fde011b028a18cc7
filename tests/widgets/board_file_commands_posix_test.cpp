// The Load and Save as commands meeting what only a POSIX system makes easy to arrange: a full
// disk, a file size limit, files that are no regular file, ACLs, hard links, folders that are
// not writable, another user, and a fresh home.

#include "widgets/BoardFileCommandsTest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace pebble;
using namespace pebble::test;

// ---------------------------------------------------------------------------------------------
// Save as

namespace {

// Files larger than `bytes` cannot be written by this process while it lives: a write past the
// limit fails (EFBIG) instead of raising SIGXFSZ. Restores both on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    bool Ok() const { return m_ok; }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_ok = false;
};

} // namespace

TEST_F(BoardFileCommandsTest, AFailedWriteShowsTheDiskFullMessageAndKeepsTheOldFileIntact)
{
    const QString target = Path(QStringLiteral("game.pbl"));
    const std::string old = FileWithOne(5, 5, '1');
    WriteBytes(target, old);
    m_window.Board().SetCell(9, 9, CELL_BLACK);
    const State before = Now();

    ModalScript script;
    ChooseFile(script, target);
    script.Box(QMessageBox::Yes); // replace it
    script.Box(QMessageBox::Ok);  // the failure
    {
        // Only 100 of the 399 bytes can be written: the write comes up short.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Ok());
        Run(script, [&] { m_window.OnSaveBoard(); });
    }
    ASSERT_EQ(script.Boxes().size(), 2u);
    const ModalScript::BoxRecord &box = script.Boxes()[1];
    EXPECT_EQ(box.text, NativeFullPath(target) + QStringLiteral(" へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(ReadBytes(target), old) << "the file being replaced must survive a failed save";
    EXPECT_EQ(Entries(m_dir.path()), QStringList{QStringLiteral("game.pbl")}) << "no partial file may be left";
    EXPECT_TRUE(Now() == before);

    // The program carries on: the same save works once the disk has room.
    ModalScript again;
    ChooseFile(again, target);
    again.Box(QMessageBox::Yes);
    Run(again, [&] { m_window.OnSaveBoard(); });
    EXPECT_EQ(ReadBytes(target), FileWithOne(9, 9, '2'));
}

TEST_F(BoardFileCommandsTest, TheDiskFullMessageNamesARelativePathByItsFullPath)
{
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    ModalScript script;
    script.Box(QMessageBox::Ok);
    {
        FileSizeLimit limit(10);
        ASSERT_TRUE(limit.Ok());
        Run(script, [&] { SaveBoardToPath(m_window, QStringLiteral("relative.pbl")); });
    }
    QDir::setCurrent(saved);
    ExpectOneBox(script,
                 NativeFullPath(Path(QStringLiteral("relative.pbl"))) +
                     QStringLiteral(" へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。"),
                 QMessageBox::Critical);
    EXPECT_TRUE(Entries(m_dir.path()).isEmpty());
}

namespace {

// A small tmpfs mounted on `dir` in a mount namespace of the calling thread's own, so that
// nothing outside this thread ever sees it. Undone (unmounted, namespace and working folder
// restored) on destruction.
class PrivateTmpfs {
public:
    PrivateTmpfs(const QString &dir, const char *options, std::string *why) : m_dir(dir.toStdString())
    {
        m_cwd = QDir::currentPath();
        m_original = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_original < 0) {
            *why = std::string("cannot open the mount namespace: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            *why = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        m_unshared = true;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = std::string("making mounts private: ") + std::strerror(errno);
            return;
        }
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
            *why = std::string("mount tmpfs: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~PrivateTmpfs()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
        if (m_unshared)
            ::setns(m_original, CLONE_NEWNS);
        if (m_original >= 0)
            ::close(m_original);
        QDir::setCurrent(m_cwd);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_dir;
    QString m_cwd;
    int m_original = -1;
    bool m_unshared = false;
    bool m_mounted = false;
};

} // namespace

TEST_F(BoardFileCommandsTest, SavingOntoAFullDiskShowsTheDiskFullMessageAndKeepsTheOldFileIntact)
{
    const QString disk = Path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    std::string why;
    PrivateTmpfs tmpfs(disk, "size=16k", &why);
    if (!tmpfs.Mounted())
        GTEST_SKIP() << "no private tmpfs here: " << why;

    const QString target = disk + QStringLiteral("/game.pbl");
    const std::string old = FileWithOne(2, 3, '2');
    WriteBytes(target, old);
    {
        // Fill the rest of the disk.
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'f');
        int blocks = 0;
        while (blocks < 1024 && filler.write(block) == block.size())
            ++blocks;
        ASSERT_LT(blocks, 1024) << "the small disk never filled up";
    }
    m_window.Board().SetCell(0, 18, CELL_WHITE);
    const State before = Now();

    ModalScript script;
    script.Box(QMessageBox::Ok);
    Run(script, [&] { SaveBoardToPath(m_window, target); });
    ExpectOneBox(script, NativeFullPath(target) + QStringLiteral(" へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。"),
                 QMessageBox::Critical);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(Entries(disk), (QStringList{QStringLiteral("filler"), QStringLiteral("game.pbl")}));
    EXPECT_TRUE(Now() == before);
}
// ---------------------------------------------------------------------------------------------
// Load

TEST_F(BoardFileCommandsTest, AReadErrorShowsTheUnknownErrorMessageAndChangesNothing)
{
    // Opens, but reading at its start fails: no memory is mapped at address 0.
    const QString file = QStringLiteral("/proc/self/mem");
    PlaceWithoutRecount(8, 8, CELL_WHITE);
    const State before = Now();
    ModalScript script;
    script.Box(QMessageBox::Ok);
    Run(script, [&] { LoadBoardFromPath(m_window, file); });
    ExpectOneBox(script, file + QStringLiteral(" へのｱｸｾｽ中に不明なｴﾗｰが発生しました。"), QMessageBox::Critical);
    EXPECT_TRUE(Now() == before);

    // The program carries on: a good file loads afterwards.
    const QString good = Path(QStringLiteral("good.pbl"));
    WriteBytes(good, FileWithOne(1, 2, '2'));
    ModalScript next;
    Run(next, [&] { LoadBoardFromPath(m_window, good); });
    EXPECT_TRUE(next.Boxes().empty());
    EXPECT_EQ(m_window.Board().GetCell(1, 2), CELL_BLACK);
    EXPECT_EQ(BlackCount(), QStringLiteral("1"));
}

// ---------------------------------------------------------------------------------------------
// What a load or a save meets besides a board file

namespace {

// Runs `work` in a child process and gives its exit status, or nothing when the child has
// not ended within `timeoutMs` (it is then killed) or did not exit normally. A load or save
// that blocks or never ends thus fails the test instead of hanging it.
std::optional<int> RunInChild(const std::function<int()> &work, int timeoutMs = 10000)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        ::usleep(10 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

int LoadInChild(const QString &path)
{
    BoardFileRows rows;
    return static_cast<int>(LoadBoardFile(path, rows));
}

// A file of `head` and then zero bytes (no line end) up to `size` bytes, which takes next to
// no disk space: the zeros are a hole. Where the file system allows no file that large, the
// largest of 4 GiB, 1 GiB is taken.
bool MakeSparse(const QString &path, off_t size, const std::string &head = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(head.data(), static_cast<qint64>(head.size())) != static_cast<qint64>(head.size()))
        return false;
    file.close();
    const QByteArray name = QFile::encodeName(path);
    for (const off_t tried : {size, std::min(size, off_t(1) << 32), std::min(size, off_t(1) << 30)})
        if (::truncate(name.constData(), tried) == 0)
            return true;
    return false;
}

struct FileKind {
    mode_t type = 0; // S_IFMT bits of lstat
    mode_t mode = 0; // permission bits, the special ones included
    uid_t uid = 0;
    gid_t gid = 0;
    dev_t rdev = 0;
};

std::optional<FileKind> Lstat(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileKind{st.st_mode & S_IFMT, st.st_mode & 07777, st.st_uid, st.st_gid, st.st_rdev};
}

QString LinkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
}

// The access ACL of a file as stored, or nothing when it has none (or does not exist).
std::optional<std::string> AccessAcl(const QString &path)
{
    char buffer[1024];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", buffer, sizeof buffer);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(n)));
}

// Gives a file an access ACL: owner rw, user 1234 r, group r, mask r, others nothing (the
// kernel's stored form: version 2, then tag, permissions and id of each entry, little-endian
// as on the machines this runs on).
bool GiveAcl(const QString &path)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, 1234}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string value(reinterpret_cast<const char *>(&version), sizeof version);
    for (const Entry &e : entries) {
        value.append(reinterpret_cast<const char *>(&e.tag), 2);
        value.append(reinterpret_cast<const char *>(&e.perm), 2);
        value.append(reinterpret_cast<const char *>(&e.id), 4);
    }
    // Where the file system keeps no ACLs, there is none to keep either.
    return ::setxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", value.data(), value.size(), 0) ==
               0 ||
           errno == ENOTSUP;
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

constexpr uid_t kNobody = 65534;

// Runs `work` in a child process as the unprivileged user nobody. nullopt: the switch was not
// possible here (not root), or the child did not end in time.
constexpr int kCannotSwitchUser = 250;
std::optional<int> RunAsNobody(const std::function<int()> &work)
{
    return RunInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return kCannotSwitchUser;
        return work();
    });
}

} // namespace

TEST_F(BoardFileCommandsTest, LoadingWhatIsNoRegularFileOrNeverEndsALineStopsAtOnceWithIoErrorAndChangesNothing)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &)> make;
        BoardFileStatus status;
    };
    const Case cases[] = {
        // open() would wait for a writer forever.
        {"fifo_without_writer.pbl",
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; },
         BoardFileStatus::CannotOpen},
        // Endless, without a line end.
        {"zero.pbl", [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
         BoardFileStatus::CannotOpen},
        {"a_folder.pbl", [](const QString &p) { return QDir().mkdir(p); }, BoardFileStatus::CannotOpen},
        // A terabyte of zero bytes: a regular file that would take minutes to read through.
        {"huge_without_line_end.pbl", [](const QString &p) { return MakeSparse(p, off_t(1) << 40); },
         BoardFileStatus::BadContents},
    };
    PlaceWithoutRecount(3, 3, CELL_WHITE);
    PlaceWithoutRecount(4, 4, CELL_BLACK); // last placed
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(file));
        const std::optional<int> status = RunInChild([&] { return LoadInChild(file); });
        if (!status) {
            // Nothing more of this case can run without hanging too.
            ADD_FAILURE() << "the load did not end within 10 s";
            continue;
        }
        EXPECT_EQ(*status, static_cast<int>(c.status));

        const State before = Now();
        ModalScript script;
        script.Box(QMessageBox::Ok);
        Run(script, [&] { LoadBoardFromPath(m_window, file); });
        ExpectOneBox(script, kIoError, QMessageBox::Warning);
        EXPECT_TRUE(Now() == before);
    }
}

TEST_F(BoardFileCommandsTest, BelowTheReadBoundEveryLineLengthStillLoads)
{
    // The first line is padded so that the file's end falls right at the bound, or one byte
    // past it.
    const auto file = [](qint64 total, bool lastLineEnd) {
        const std::string tail = Lines(18);
        std::string first(static_cast<std::size_t>(total) - tail.size() - (lastLineEnd ? 2 : 0), 'x');
        first.replace(0, 19, std::string(19, '1'));
        std::string bytes = first + "\r\n" + tail;
        if (!lastLineEnd)
            bytes.resize(bytes.size() - 2);
        return bytes;
    };
    struct Case {
        const char *name;
        std::string bytes;
        off_t sparseSize; // when not 0: the bytes are followed by zero bytes up to this size
        BoardFileStatus status;
    };
    const Case cases[] = {
        {"ends_at_the_bound", file(kBoardFileReadLimit, true), 0, BoardFileStatus::Ok},
        {"last_line_without_end_at_the_bound", file(kBoardFileReadLimit, false), 0, BoardFileStatus::Ok},
        {"last_line_end_past_the_bound", file(kBoardFileReadLimit + 1, true), 0, BoardFileStatus::BadContents},
        {"last_line_without_end_past_the_bound", file(kBoardFileReadLimit + 1, false), 0, BoardFileStatus::BadContents},
        // Nothing after the 19th line is read, however much follows.
        {"nineteen_lines_then_a_terabyte", Lines(19, std::string(19, '1')), off_t(1) << 40, BoardFileStatus::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        if (c.sparseSize) {
            ASSERT_TRUE(MakeSparse(path, c.sparseSize, c.bytes));
        } else {
            WriteBytes(path, c.bytes);
        }
        const std::optional<int> status = RunInChild([&] { return LoadInChild(path); });
        if (!status) {
            // Nothing more of this case can run without hanging too.
            ADD_FAILURE() << "the load did not end within 10 s";
            continue;
        }
        EXPECT_EQ(*status, static_cast<int>(c.status));
        if (c.status == BoardFileStatus::Ok) {
            BoardFileRows rows{};
            ASSERT_EQ(LoadBoardFile(path, rows), BoardFileStatus::Ok);
            EXPECT_EQ(std::string(rows.chars[0], 19), std::string(19, '1'));
            EXPECT_EQ(std::string(rows.chars[18], 19), std::string(19, c.sparseSize ? '1' : '0'));
        }
    }
}

TEST_F(BoardFileCommandsTest, SavingKeepsWhatTheReplacedFileHadAndRefusesWhatIsNoRegularFile)
{
    m_window.Board().SetCell(6, 2, CELL_BLACK);
    const std::string board = WriteBoardFile(m_window.Board().Model());
    const std::string old = FileWithOne(1, 1, '1');
    const mode_t umask = CurrentUmask();
    const mode_t newMode = 0666 & ~umask;

    struct Case {
        const char *name;                          // the name saved to
        std::function<bool(const QString &)> make; // the target before the save
        BoardFileStatus status;
        const char *written; // the name that must then hold the board (nullptr: none)
        FileKind expected;   // what lstat must show of `name` afterwards (type and mode; ids when set)
        bool checkIds;
    };
    const auto file = [&](mode_t mode, uid_t uid = 0, gid_t gid = 0) {
        return [&old, mode, uid, gid](const QString &p) {
            WriteBytes(p, old);
            const QByteArray n = QFile::encodeName(p);
            return ::chown(n.constData(), uid, gid) == 0 && ::chmod(n.constData(), mode) == 0;
        };
    };
    const Case cases[] = {
        {"new.pbl",
         [](const QString &) { return true; },
         BoardFileStatus::Ok,
         "new.pbl",
         {S_IFREG, newMode, 0, 0, 0},
         true},
        {"plain.pbl", file(0644), BoardFileStatus::Ok, "plain.pbl", {S_IFREG, 0644, 0, 0, 0}, true},
        {"setgid.pbl", file(02644), BoardFileStatus::Ok, "setgid.pbl", {S_IFREG, 02644, 0, 0, 0}, true},
        {"setuid.pbl", file(04755), BoardFileStatus::Ok, "setuid.pbl", {S_IFREG, 04755, 0, 0, 0}, true},
        {"sticky.pbl", file(01600), BoardFileStatus::Ok, "sticky.pbl", {S_IFREG, 01600, 0, 0, 0}, true},
        {"read_only.pbl", file(0444), BoardFileStatus::Ok, "read_only.pbl", {S_IFREG, 0444, 0, 0, 0}, true},
        {"someone_elses.pbl",
         file(0640, 1234, 5678),
         BoardFileStatus::Ok,
         "someone_elses.pbl",
         {S_IFREG, 0640, 1234, 5678, 0},
         true},
        {"with_acl.pbl",
         [&](const QString &p) { return file(0640)(p) && GiveAcl(p); },
         BoardFileStatus::Ok,
         "with_acl.pbl",
         {S_IFREG, 0640, 0, 0, 0},
         true},
        {"link.pbl",
         [&](const QString &p) {
             return file(0600)(Path(QStringLiteral("link_target.pbl"))) &&
                    QFile::link(QStringLiteral("link_target.pbl"), p);
         },
         BoardFileStatus::Ok,
         "link_target.pbl",
         {S_IFLNK, 0777, 0, 0, 0},
         false},
        {"fifo.pbl",
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; },
         BoardFileStatus::CannotOpen,
         nullptr,
         {S_IFIFO, 0644 & ~umask, 0, 0, 0},
         false},
        {"device.pbl",
         [](const QString &p) { return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         BoardFileStatus::CannotOpen,
         nullptr,
         {S_IFCHR, newMode, 0, 0, makedev(1, 3)},
         false},
        {"link_to_device.pbl",
         [&](const QString &p) {
             return ::mknod(QFile::encodeName(Path(QStringLiteral("node"))).constData(), S_IFCHR | 0666,
                            makedev(1, 3)) == 0 &&
                    QFile::link(QStringLiteral("node"), p);
         },
         BoardFileStatus::CannotOpen,
         nullptr,
         {S_IFLNK, 0777, 0, 0, 0},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(path));
        // Afterwards the folder holds what it held, and a new file if one was made.
        QStringList expectedEntries = Entries(m_dir.path());
        if (!Lstat(path) && c.status == BoardFileStatus::Ok)
            expectedEntries << QString::fromLatin1(c.name);
        expectedEntries.sort();
        const std::optional<std::string> acl =
            c.written ? AccessAcl(Path(QString::fromLatin1(c.written))) : std::nullopt;
        const std::optional<int> status =
            RunInChild([&] { return static_cast<int>(SaveBoardFile(m_window.Board().Model(), path)); });
        if (!status) {
            // Nothing more of this case can run without hanging too.
            ADD_FAILURE() << "the save did not end within 10 s";
            continue;
        }
        EXPECT_EQ(*status, static_cast<int>(c.status));
        EXPECT_EQ(Entries(m_dir.path()), expectedEntries) << "no file may be left behind or taken away";

        const std::optional<FileKind> after = Lstat(path);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->type, c.expected.type);
        if (c.expected.type != S_IFLNK) {
            EXPECT_EQ(after->mode, c.expected.mode) << std::oct << after->mode << " instead of " << c.expected.mode;
        }
        if (c.checkIds) {
            EXPECT_EQ(after->uid, c.expected.uid);
            EXPECT_EQ(after->gid, c.expected.gid);
        }
        if (c.expected.type == S_IFCHR) {
            EXPECT_EQ(after->rdev, c.expected.rdev);
        }
        if (c.written) {
            EXPECT_EQ(ReadBytes(Path(QString::fromLatin1(c.written))), board);
            EXPECT_EQ(AccessAcl(Path(QString::fromLatin1(c.written))), acl) << "the access ACL must stay as it was";
        }
        if (c.expected.type == S_IFLNK) {
            EXPECT_FALSE(LinkTarget(path).isEmpty()) << "the link itself stays";
            const std::optional<FileKind> target = Lstat(Path(LinkTarget(path)));
            ASSERT_TRUE(target.has_value());
            if (c.written) {
                EXPECT_EQ(target->mode, mode_t(0600));
            } else {
                EXPECT_EQ(target->type, mode_t(S_IFCHR));
            }
        }

        if (c.status != BoardFileStatus::Ok) {
            // The command shows the refusal as a file that cannot be opened.
            const State before = Now();
            ModalScript script;
            script.Box(QMessageBox::Ok);
            Run(script, [&] { SaveBoardToPath(m_window, path); });
            ExpectOneBox(script, kIoError, QMessageBox::Warning);
            EXPECT_TRUE(Now() == before);
            EXPECT_EQ(Lstat(path)->type, c.expected.type);
        }
    }
}

TEST_F(BoardFileCommandsTest, AReplacedFileNoLongerSharesItsContentsWithItsHardLinks)
{
    const QString target = Path(QStringLiteral("game.pbl"));
    const QString other = Path(QStringLiteral("other_name.pbl"));
    const std::string old = FileWithOne(0, 0, '2');
    WriteBytes(target, old);
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()), 0);
    m_window.Board().SetCell(18, 18, CELL_WHITE);
    ASSERT_EQ(SaveBoardFile(m_window.Board().Model(), target), BoardFileStatus::Ok);
    EXPECT_EQ(ReadBytes(target), FileWithOne(18, 18, '1'));
    EXPECT_EQ(ReadBytes(other), old);
}

TEST_F(BoardFileCommandsTest, WhereTheFolderIsNotWritableButTheFileIsTheSaveWritesInPlace)
{
    // Run as the unprivileged user nobody: for root every folder is writable. The folders on
    // the way must let that user through.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    m_window.Board().SetCell(9, 4, CELL_WHITE);
    const std::string board = WriteBoardFile(m_window.Board().Model());
    const std::string old = FileWithOne(2, 2, '2');

    struct Case {
        const char *name;
        mode_t folderMode; // the folder holding the file, owned by root
        mode_t fileMode;   // the file, owned by root
        rlim_t sizeLimit;  // when not 0: the largest file the saver may write
        BoardFileStatus status;
    };
    const Case cases[] = {
        {"folder_read_only_file_writable", 0755, 0666, 0, BoardFileStatus::Ok},
        // The file cannot pass to nobody: written in place, it stays root's.
        {"folder_writable_file_of_another_user", 0777, 0666, 0, BoardFileStatus::Ok},
        {"folder_read_only_disk_full", 0755, 0666, 100, BoardFileStatus::WriteError},
        {"folder_and_file_read_only", 0755, 0644, 0, BoardFileStatus::CannotOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/game.pbl");
        WriteBytes(target, old);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

        const std::optional<int> status = RunAsNobody([&] {
            if (c.sizeLimit) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{c.sizeLimit, c.sizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return kCannotSwitchUser;
            }
            return static_cast<int>(SaveBoardFile(m_window.Board().Model(), target));
        });
        if (!status) {
            ADD_FAILURE() << "the save did not end within 10 s";
            continue;
        }
        if (*status == kCannotSwitchUser)
            GTEST_SKIP() << "cannot run as an unprivileged user here (needs root)";
        EXPECT_EQ(*status, static_cast<int>(c.status));
        EXPECT_EQ(ReadBytes(target), c.status == BoardFileStatus::Ok ? board : old);
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("game.pbl")});
        const std::optional<FileKind> after = Lstat(target);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->uid, uid_t(0));
        EXPECT_EQ(after->mode, c.fileMode);
    }
}

// ---------------------------------------------------------------------------------------------
// Nothing written but the board

namespace {

const char kDialogsChildTest[] = "BoardFileCommandsTest.DISABLED_SaveAndLoadThroughTheDialogsAsAChild";

// Every file and folder below `dir`, as paths relative to it.
QStringList Everything(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

// Run only as the child of the next test, in a process of its own whose home and XDG folders
// are fresh: a save and a load through the real dialogs.
TEST_F(BoardFileCommandsTest, DISABLED_SaveAndLoadThroughTheDialogsAsAChild)
{
    const QString file = Path(QStringLiteral("board.pbl"));
    m_window.Board().SetCell(12, 3, CELL_BLACK);
    {
        ModalScript script;
        ChooseFile(script, file);
        Run(script, [&] { m_window.OnSaveBoard(); });
        EXPECT_TRUE(script.Boxes().empty());
    }
    m_window.Board().SetCell(12, 3, CELL_EMPTY);
    {
        ModalScript script;
        ChooseFile(script, file);
        Run(script, [&] { m_window.OnLoadBoard(); });
        EXPECT_TRUE(script.Boxes().empty());
    }
    EXPECT_EQ(m_window.Board().GetCell(12, 3), CELL_BLACK);
}

TEST_F(BoardFileCommandsTest, SavingAndLoadingThroughTheDialogsWriteNothingIntoHomeOrTheUsersFolders)
{
    const char *variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList folders;
    for (const char *variable : variables) {
        const QString folder = Path(QString::fromLatin1(variable).toLower());
        ASSERT_TRUE(QDir().mkdir(folder));
        environment.insert(QString::fromLatin1(variable), folder);
        folders << folder;
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + QString::fromLatin1(kDialogsChildTest)});
    ASSERT_TRUE(child.waitForStarted(10000));
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the child did not end within 60 s";
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    for (const QString &folder : folders) {
        const QStringList written = Everything(folder);
        EXPECT_TRUE(written.isEmpty()) << folder.toStdString() << " holds "
                                       << written.join(QStringLiteral(", ")).toStdString();
    }
}
