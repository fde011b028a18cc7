// Saving a board file over what a path names, on a real file system and without a window:
// what the replaced file keeps (owner, mode, ACL, user attributes), which names fit, which
// links are followed, what a file swapped in under the save meets, and what a write cut short
// by the file-size limit leaves behind. Every save runs in a child process, so that the user it
// runs as and the limits it meets are its own.

#include "files/BoardFileSave.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace pebble;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 1234;
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr char kOriginUrl[] = "user.xdg.origin.url";

// The bytes saved in every case: a board file's length, so that a cut-short write shows.
const std::string kBoard = [] {
    std::string bytes;
    for (int y = 0; y < 19; ++y)
        bytes += std::string(19, y % 3 == 0 ? '1' : '0') + "\r\n";
    return bytes;
}();

// What the old file held: longer than the board, so that a length not put back shows.
const std::string kOld = std::string(1399, 'o');

bool WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string ReadBytes(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "<cannot open " + path + ">";
    std::string bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// Every name in a folder, hidden ones included, sorted.
std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> Attribute(const std::string &path, const char *name)
{
    char buffer[1024];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(n)));
}

// Every extended attribute of a file and its value.
std::map<std::string, std::string> Attributes(const std::string &path)
{
    std::map<std::string, std::string> all;
    char names[4096];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        all[names + at] = Attribute(path, names + at).value_or("<gone>");
    return all;
}

// An ACL in the kernel's stored form: version 2, then tag, permissions and id of each entry,
// little-endian as on the machines this runs on. Owner rw, user 1234 rw, group r, mask rw,
// others nothing.
std::string AclGivingAnotherUserReadAndWrite()
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, kOtherUser}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
    std::string value(reinterpret_cast<const char *>(&version), sizeof version);
    for (const Entry &e : entries) {
        value.append(reinterpret_cast<const char *>(&e.tag), 2);
        value.append(reinterpret_cast<const char *>(&e.perm), 2);
        value.append(reinterpret_cast<const char *>(&e.id), 4);
    }
    return value;
}

bool SetAttribute(const std::string &path, const char *name, const std::string &value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs `work` in a child process and gives its exit status; nullopt when it was killed by a
// signal or did not end within 10 s. With `asNobody`, the child works as the unprivileged
// user nobody but keeps root as its saved user, so that work done for the test (a seam) can
// take root back for a moment; kCannotSwitchUser when that is not possible here.
constexpr int kCannotSwitchUser = 250;
std::optional<int> RunInChild(const std::function<int()> &work, bool asNobody = false)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0))
            ::_exit(kCannotSwitchUser);
        ::_exit(work());
    }
    int status = 0;
    for (int waited = 0; waited < 10000; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        ::usleep(10 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

// Work done as root inside a child that runs as nobody.
template <class F> auto AsRoot(F work)
{
    const bool wasNobody = ::geteuid() == kNobody;
    // A switch that fails shows as the work not done.
    if (wasNobody && ::seteuid(0) != 0)
        return decltype(work())();
    auto result = work();
    if (wasNobody && ::seteuid(kNobody) != 0)
        ::_exit(kCannotSwitchUser);
    return result;
}

int Save(const std::string &path, const SaveSeam &seam = {})
{
    return static_cast<int>(SaveFileBytes(path, kBoard, seam));
}

struct FileState {
    mode_t type = 0; // S_IFMT bits of lstat
    mode_t mode = 0; // permission bits, the special ones included
    uid_t uid = 0;
    gid_t gid = 0;
    std::map<std::string, std::string> attributes; // every extended attribute, the ACL included
    bool operator==(const FileState &o) const
    {
        return type == o.type && mode == o.mode && uid == o.uid && gid == o.gid && attributes == o.attributes;
    }
};

std::ostream &operator<<(std::ostream &out, const FileState &s)
{
    out << "type " << std::oct << s.type << " mode " << s.mode << std::dec << " owner " << s.uid << ":" << s.gid
        << " attributes";
    for (const auto &[name, value] : s.attributes)
        out << " " << name << "(" << value.size() << " bytes)";
    return out;
}

std::optional<FileState> StateOf(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileState{st.st_mode & S_IFMT, st.st_mode & 07777, st.st_uid, st.st_gid, Attributes(path)};
}

ino_t Inode(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class BoardFileSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/board_file_save_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_dir = pattern;
        // Children that run as nobody must get through to the folders below.
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        ::nftw(
            m_dir.c_str(),
            [](const char *path, const struct stat *, int, FTW *) {
                ::chmod(path, 0700); // a folder made read-only by a case
                ::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

    std::string Path(const std::string &name) const { return m_dir + "/" + name; }

    // Why this file system cannot hold what a case needs, or empty when it can.
    std::string MissingSupport() const
    {
        const std::string probe = Path("probe");
        if (!WriteBytes(probe, "probe"))
            return "cannot write a file in " + m_dir;
        std::string why;
        if (!SetAttribute(probe, kAccessAcl, AclGivingAnotherUserReadAndWrite()))
            why = std::string("no POSIX ACLs on the file system of ") + m_dir + ": " + std::strerror(errno);
        else if (!SetAttribute(probe, kOriginUrl, "probe"))
            why =
                std::string("no user extended attributes on the file system of ") + m_dir + ": " + std::strerror(errno);
        ::unlink(probe.c_str());
        return why;
    }

    std::string m_dir;
};

} // namespace

TEST_F(BoardFileSaveTest, TheSavedFileHasExactlyTheAccessAndAttributesOfTheFileItReplaces)
{
    if (const std::string why = MissingSupport(); !why.empty())
        GTEST_SKIP() << why;
    const std::string acl = AclGivingAnotherUserReadAndWrite();
    const std::string japanese = "\xE7\x9B\xA4"; // 盤, three bytes
    std::string longJapanese;
    for (int i = 0; i < 85; ++i)
        longJapanese += japanese;

    struct Case {
        const char *what;
        std::string folder;                            // below the test's folder; made first
        std::function<bool(const std::string &)> make; // given the folder; makes the target
        std::string saved;                             // the name saved to, in the folder
        std::string written;                           // the name that must then hold the board
        std::optional<FileState> expected;             // of `written`; nullopt: as it was before
        bool asNobody = false;
        bool inPlace = false; // the old file itself is written, not replaced by a new one
    };
    const auto file = [](const std::string &name, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
        return [=](const std::string &dir) {
            const std::string p = dir + "/" + name;
            return WriteBytes(p, kOld) && ::chown(p.c_str(), uid, gid) == 0 && ::chmod(p.c_str(), mode) == 0;
        };
    };
    const auto withAttribute = [](auto make, std::string name, const char *attribute, std::string value) {
        return [=](const std::string &dir) { return make(dir) && SetAttribute(dir + "/" + name, attribute, value); };
    };
    // A folder whose new files inherit an ACL that lets another user read and write them,
    // given once the target is made.
    const auto inDefaultAclFolder = [acl](auto make) {
        return [=](const std::string &dir) { return make(dir) && SetAttribute(dir, kDefaultAcl, acl); };
    };
    const mode_t newMode = 0666 & ~CurrentUmask();
    const Case cases[] = {
        {"a new file", "new", [](const std::string &) { return true; }, "board.pbl", "board.pbl",
         FileState{S_IFREG, newMode, 0, 0, {}}},
        {"a plain file keeps its mode", "plain", file("board.pbl", 0640), "board.pbl", "board.pbl", std::nullopt},
        {"another user's file keeps its owner and set-ID bits", "owner", file("board.pbl", 06750, kOtherUser, 5678),
         "board.pbl", "board.pbl", std::nullopt},
        {"a file's ACL is kept exactly", "acl", withAttribute(file("board.pbl", 0640), "board.pbl", kAccessAcl, acl),
         "board.pbl", "board.pbl", std::nullopt},
        {"a file without an ACL has none after, in a folder with a default ACL", "default_acl",
         inDefaultAclFolder(file("board.pbl", 0640)), "board.pbl", "board.pbl", FileState{S_IFREG, 0640, 0, 0, {}}},
        {"a file's own ACL is kept, in a folder with a default ACL", "default_acl_and_acl",
         inDefaultAclFolder(withAttribute(file("board.pbl", 0600), "board.pbl", kAccessAcl,
                                          AclGivingAnotherUserReadAndWrite().replace(14, 1, "\x04"))),
         "board.pbl", "board.pbl", std::nullopt},
        {"user attributes are kept", "user_attributes",
         withAttribute(withAttribute(file("board.pbl", 0644), "board.pbl", kOriginUrl, "https://example.org/b.pbl"),
                       "board.pbl", "user.note", std::string("\0binary\xff", 8)),
         "board.pbl", "board.pbl", std::nullopt},
        {"a new file with a 255-byte name", "long_new", [](const std::string &) { return true; }, std::string(255, 'n'),
         std::string(255, 'n'), FileState{S_IFREG, newMode, 0, 0, {}}},
        {"a 255-byte name of three-byte characters is replaced", "long_japanese", file(longJapanese, 0640),
         longJapanese, longJapanese, std::nullopt},
        {"a 255-byte name in a folder with a default ACL", "long_default_acl",
         inDefaultAclFolder(file(std::string(255, 'l'), 0600)), std::string(255, 'l'), std::string(255, 'l'),
         FileState{S_IFREG, 0600, 0, 0, {}}},
        {"a link chosen by the user is followed through a chain and stays", "links",
         [&file](const std::string &dir) {
             return ::mkdir((dir + "/sub").c_str(), 0755) == 0 && file("real.pbl", 0604)(dir) &&
                    ::symlink("../real.pbl", (dir + "/sub/second").c_str()) == 0 &&
                    ::symlink("sub/second", (dir + "/board.pbl").c_str()) == 0;
         },
         "board.pbl", "real.pbl", std::nullopt},
        {"a link chosen by the user to a file not made yet makes that file and stays", "dangling_link",
         [](const std::string &dir) { return ::symlink("made.pbl", (dir + "/board.pbl").c_str()) == 0; }, "board.pbl",
         "made.pbl", FileState{S_IFREG, newMode, 0, 0, {}}},
        {"an unprivileged user's own file in a folder of theirs with a default ACL", "own_folder",
         [make = inDefaultAclFolder(
              withAttribute(withAttribute(file("board.pbl", 0640, kNobody, kNobody), "board.pbl", kAccessAcl, acl),
                            "board.pbl", kOriginUrl, "https://example.org/own.pbl"))](const std::string &dir) {
             return make(dir) && ::chown(dir.c_str(), kNobody, kNobody) == 0;
         },
         "board.pbl", "board.pbl", std::nullopt, true},
        {"a folder that takes no new file: written in place", "read_only_folder",
         [&file](const std::string &dir) { return file("board.pbl", 0666)(dir) && ::chmod(dir.c_str(), 0755) == 0; },
         "board.pbl", "board.pbl", std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = Path(c.folder);
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_TRUE(c.make(dir));
        const std::string saved = dir + "/" + c.saved;
        const std::string written = dir + "/" + c.written;
        const std::optional<FileState> before = StateOf(written);
        const std::optional<FileState> link = StateOf(saved);
        const ino_t inode = Inode(written);
        std::vector<std::string> entries = Entries(dir);
        if (!before)
            entries.push_back(c.written);
        std::sort(entries.begin(), entries.end());

        const std::optional<int> status = RunInChild([&] { return Save(saved); }, c.asNobody);
        ASSERT_TRUE(status.has_value()) << "the save was killed or did not end";
        if (*status == kCannotSwitchUser)
            GTEST_SKIP() << "cannot run as an unprivileged user here (needs root)";
        EXPECT_EQ(*status, static_cast<int>(BoardFileStatus::Ok));
        EXPECT_EQ(ReadBytes(written), kBoard);
        const std::optional<FileState> after = StateOf(written);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(*after, c.expected ? *c.expected : *before);
        EXPECT_EQ(Entries(dir), entries) << "nothing may be left behind";
        if (before) {
            EXPECT_EQ(Inode(written) == inode, c.inPlace) << "replaced by a new file, or written in place";
        }
        if (c.saved != c.written) {
            EXPECT_EQ(StateOf(saved), link) << "the link itself stays as it was";
        }
    }
}

TEST_F(BoardFileSaveTest, ALinkSwappedInAfterTheCheckIsNotFollowedAndNothingIsReplaced)
{
    struct Case {
        const char *what;
        SaveStage stage;
        bool asNobody; // nobody saves into a folder that takes no new file: the in-place path
    };
    const Case cases[] = {
        {"swapped once the path is resolved, replacing", SaveStage::Resolved, false},
        {"swapped once the file is checked, replacing", SaveStage::Checked, false},
        {"swapped once the path is resolved, in place", SaveStage::Resolved, true},
        {"swapped once the file is checked, in place", SaveStage::Checked, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = Path("case" + std::to_string(n));
        const std::string elsewhere = Path("elsewhere" + std::to_string(n++));
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
        const std::string target = dir + "/board.pbl";
        const std::string victim = elsewhere + "/victim";
        ASSERT_TRUE(WriteBytes(target, kOld));
        ASSERT_TRUE(WriteBytes(victim, "another user's file"));
        if (c.asNobody) {
            // Both writable by nobody, so that only the check keeps the victim safe.
            ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
            ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
        } else {
            ASSERT_EQ(::chown(victim.c_str(), kOtherUser, kOtherUser), 0);
            ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        }
        const std::optional<FileState> victimBefore = StateOf(victim);

        // The name is moved aside and a link to the victim put in its place.
        const auto swap = [&](SaveStage stage) {
            if (stage != c.stage)
                return;
            AsRoot([&] {
                return ::rename(target.c_str(), (dir + "/moved_aside").c_str()) == 0 &&
                       ::symlink(victim.c_str(), target.c_str()) == 0;
            });
        };
        const std::optional<int> status = RunInChild([&] { return Save(target, swap); }, c.asNobody);
        ASSERT_TRUE(status.has_value()) << "the save was killed or did not end";
        if (*status == kCannotSwitchUser)
            GTEST_SKIP() << "cannot run as an unprivileged user here (needs root)";
        EXPECT_EQ(*status, static_cast<int>(BoardFileStatus::CannotOpen));
        EXPECT_EQ(ReadBytes(victim), "another user's file");
        EXPECT_EQ(StateOf(victim), victimBefore);
        EXPECT_EQ(ReadBytes(dir + "/moved_aside"), kOld) << "the file checked is not written either";
        const std::optional<FileState> name = StateOf(target);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->type, mode_t(S_IFLNK)) << "what was put there stays";
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"board.pbl", "moved_aside"})) << "nothing may be left behind";
        EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{"victim"});
    }
}

TEST_F(BoardFileSaveTest, AWriteCutShortByTheFileSizeLimitFailsAndLeavesTheOldFileWhole)
{
    struct Case {
        const char *what;
        bool asNobody; // nobody saves into a folder that takes no new file: the in-place path
    };
    const Case cases[] = {{"replacing", false}, {"in place", true}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = Path("case" + std::to_string(n++));
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const std::string target = dir + "/board.pbl";
        ASSERT_TRUE(WriteBytes(target, kOld));
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);

        // The signal keeps what the program starts with: the save itself must not be killed.
        const std::optional<int> status = RunInChild(
            [&] {
                ::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{200, RLIM_INFINITY};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return kCannotSwitchUser;
                return Save(target);
            },
            c.asNobody);
        ASSERT_TRUE(status.has_value()) << "the save was killed (SIGXFSZ) or did not end";
        if (*status == kCannotSwitchUser)
            GTEST_SKIP() << "cannot limit the file size or run as an unprivileged user here";
        EXPECT_EQ(*status, static_cast<int>(BoardFileStatus::WriteError));
        EXPECT_EQ(ReadBytes(target), kOld) << "the old bytes and length must be back";
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"board.pbl"}) << "no temporary file may be left";
    }
}
