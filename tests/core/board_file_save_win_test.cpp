// Saving a board file on Windows: the bytes, what the replaced file keeps, and what is left alone
// (the Windows side of board_file_save_posix_test).

#include "files/BoardFileSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <windows.h>

using namespace pebble;
namespace fs = std::filesystem;

namespace {

// Tests that SaveFileBytes on Windows writes exactly the given bytes, keeps the attributes of a
// file it replaces, and returns CannotOpen while leaving the folder unchanged when the name cannot
// be written or is taken by another file during the save. Each test works in its own folder under
// the temp directory, named after the test, which SetUp creates and TearDown removes. The optional
// third argument of SaveFileBytes is a callback given each SaveStage; the tests use it to record
// the order of stages and to swap another file in at the Checked stage.
const std::string kBytes = "0000000000000000000\r\n1111111111111111111\r\n";

class BoardFileSaveWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder left by an earlier run of the same test is removed first, because
        // create_directory returns false for an existing folder and the ASSERT would then fail.
        const std::string name =
            "pebble-save-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_dir = fs::temp_directory_path() / name;
        // Runs before remove_all so that a read-only file left in the folder is normal again when
        // it is removed.
        ClearAttributes();
        fs::remove_all(m_dir);
        ASSERT_TRUE(fs::create_directory(m_dir));
    }
    void TearDown() override
    {
        ClearAttributes();
        fs::remove_all(m_dir);
    }

    // u8path reads the name as UTF-8, so "盤面.pbl" gives the right wide path; Path gives the same
    // path back as a UTF-8 string, the form passed to SaveFileBytes.
    fs::path At(const std::string &name) const { return m_dir / fs::u8path(name); }
    std::string Path(const std::string &name) const { return At(name).u8string(); }

    void Write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream out(At(name), std::ios::binary);
        out << bytes;
    }
    std::string Read(const std::string &name) const
    {
        std::ifstream in(At(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the test's folder.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(m_dir))
            names.insert(entry.path().filename().u8string());
        return names;
    }
    // A missing file gives INVALID_FILE_ATTRIBUTES, so comparing with an earlier value also
    // catches a file that vanished.
    DWORD Attributes(const std::string &name) const { return ::GetFileAttributesW(At(name).c_str()); }

    // Read-only and hidden files are removed like any other.
    void ClearAttributes() const
    {
        std::error_code error;
        if (!fs::is_directory(m_dir, error))
            return;
        // With an error_code a failed listing ends the loop instead of throwing; only top-level
        // entries are reset.
        for (const auto &entry : fs::directory_iterator(m_dir, error))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    fs::path m_dir;
};

} // namespace

TEST_F(BoardFileSaveWinTest, ANewFileHoldsExactlyTheBytesAndNothingElseIsLeftInTheFolder)
{
    // Each name is removed at the end of its pass, so the Names check in the next pass sees only
    // that pass's file.
    for (const std::string name : {"board.pbl", "盤面.pbl", "a name with spaces.pbl"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(SaveFileBytes(Path(name), kBytes), BoardFileStatus::Ok);
        EXPECT_EQ(Read(name), kBytes);
        EXPECT_EQ(Names(), std::set<std::string>{name});
        fs::remove(At(name));
    }
}

TEST_F(BoardFileSaveWinTest, ReplacingWritesTheBytesKeepsTheFilesAttributesAndLeavesNoOtherFile)
{
    struct Case {
        const char *what;
        DWORD attributes;
    };
    const Case cases[] = {
        {"plain", FILE_ATTRIBUTE_ARCHIVE},
        {"hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"system", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The old content is 5000 bytes, longer than kBytes, so a tail left from it would show in
        // Read.
        Write("board.pbl", std::string(5000, 'x'));
        ASSERT_TRUE(::SetFileAttributesW(At("board.pbl").c_str(), c.attributes));
        // Compared with what the system reports after setting, not with c.attributes, so the check
        // compares like with like.
        const DWORD before = Attributes("board.pbl");
        ASSERT_EQ(SaveFileBytes(Path("board.pbl"), kBytes), BoardFileStatus::Ok);
        EXPECT_EQ(Read("board.pbl"), kBytes);
        EXPECT_EQ(Attributes("board.pbl"), before);
        EXPECT_EQ(Names(), std::set<std::string>{"board.pbl"});
        ClearAttributes();
        fs::remove(At("board.pbl"));
    }
}

TEST_F(BoardFileSaveWinTest, WhatCannotBeReplacedIsLeftExactlyAsItWas)
{
    // A folder under the name.
    ASSERT_TRUE(fs::create_directory(At("folder.pbl")));
    // The folder must stay empty: nothing may be written inside it.
    EXPECT_EQ(SaveFileBytes(Path("folder.pbl"), kBytes), BoardFileStatus::CannotOpen);
    EXPECT_TRUE(fs::is_directory(At("folder.pbl")));
    EXPECT_TRUE(fs::is_empty(At("folder.pbl")));

    // A read-only file.
    Write("read-only.pbl", "old");
    ASSERT_TRUE(::SetFileAttributesW(At("read-only.pbl").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(SaveFileBytes(Path("read-only.pbl"), kBytes), BoardFileStatus::CannotOpen);
    EXPECT_EQ(Read("read-only.pbl"), "old");

    // A device and a folder that does not exist.
    EXPECT_EQ(SaveFileBytes("NUL", kBytes), BoardFileStatus::CannotOpen);
    EXPECT_EQ(SaveFileBytes(Path("missing/board.pbl"), kBytes), BoardFileStatus::CannotOpen);
    EXPECT_EQ(SaveFileBytes("", kBytes), BoardFileStatus::CannotOpen);

    // Only the two entries made here remain: no failed save left a file behind, and no "missing"
    // folder was created.
    EXPECT_EQ(Names(), (std::set<std::string>{"folder.pbl", "read-only.pbl"}));
}

// What the name holds when the save is about to put its file in place is what the save checked,
// or the save leaves it alone.
TEST_F(BoardFileSaveWinTest, AFileThatTakesTheNameDuringTheSaveIsLeftToIt)
{
    struct Case {
        const char *what;
        bool existed; // the name held a file when the save began
    };
    for (const Case c : {Case{"a new file appears", false}, Case{"the file is swapped for another", true}}) {
        SCOPED_TRACE(c.what);
        if (c.existed)
            Write("board.pbl", "checked");
        // At the Checked stage the callback replaces the name with another file; the save must
        // then give up and leave that file's content.
        const BoardFileStatus status = SaveFileBytes(Path("board.pbl"), kBytes, [&](SaveStage stage) {
            if (stage != SaveStage::Checked)
                return;
            // Another file in its place: written beside it and moved over the name.
            Write("other.tmp", "someone else's");
            // An ASSERT in a void lambda returns only from the lambda on failure, not from the
            // test.
            ASSERT_TRUE(::MoveFileExW(At("other.tmp").c_str(), At("board.pbl").c_str(), MOVEFILE_REPLACE_EXISTING));
        });
        EXPECT_EQ(status, BoardFileStatus::CannotOpen);
        EXPECT_EQ(Read("board.pbl"), "someone else's");
        EXPECT_EQ(Names(), std::set<std::string>{"board.pbl"});
        fs::remove(At("board.pbl"));
    }
}

TEST_F(BoardFileSaveWinTest, TheSeamIsToldEachStageOnceInOrder)
{
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        if (existed)
            Write("board.pbl", "old");
        std::string stages;
        // Anything other than Resolved counts as 'C'; "RC" shows both stages once, Resolved first,
        // for a new and an existing file.
        ASSERT_EQ(SaveFileBytes(Path("board.pbl"), kBytes,
                                [&stages](SaveStage stage) { stages += stage == SaveStage::Resolved ? 'R' : 'C'; }),
                  BoardFileStatus::Ok);
        EXPECT_EQ(stages, "RC");
        EXPECT_EQ(Read("board.pbl"), kBytes);
        fs::remove(At("board.pbl"));
    }
}
