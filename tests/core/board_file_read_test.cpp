// Reading a file's bytes for a load through the system: what is read, where it stops, and what
// is refused without being read.

#include "files/BoardFileRead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace pebble;
namespace fs = std::filesystem;

namespace {

// A device that reads without end on each system: refused before a byte is read.
#if defined(_WIN32)
constexpr char kDevice[] = "NUL";
#else
// /dev/zero never runs out of bytes, so only a refusal made before reading gives no pieces in the
// test below.
constexpr char kDevice[] = "/dev/zero";
#endif

class BoardFileReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder named after the test, so tests never share files.
        const std::string name =
            "pebble-read-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_dir = fs::temp_directory_path() / name;
        // Whatever an earlier run left is removed first, since create_directory returns false for
        // a folder that already exists.
        fs::remove_all(m_dir);
        ASSERT_TRUE(fs::create_directory(m_dir));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The path of `name` in the test's folder, as UTF-8.
    std::string Path(const std::string &name) const { return (m_dir / fs::u8path(name)).u8string(); }

    void Write(const std::string &name, const std::string &bytes) const
    {
        // Binary, so the bytes land on disk unchanged by newline translation.
        std::ofstream out(m_dir / fs::u8path(name), std::ios::binary);
        out << bytes;
    }

    fs::path m_dir;
};

// Reads `path` with `limit` into one string, the sink taking everything.
BoardFileStatus ReadAll(const std::string &path, std::size_t limit, std::string &bytes)
{
    return ReadFileBytes(path, limit, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
}

} // namespace

TEST_F(BoardFileReadTest, GivesEveryByteOfAFileUpToTheLimitAndOneMoreWhenItGoesOn)
{
    struct Case {
        std::size_t size;
        std::size_t limit;
        std::size_t read;
    };
    // A file longer than the limit yields exactly limit + 1 bytes: 250000 bytes at limit 100000
    // give 100001.
    const Case cases[] = {
        {0, 100, 0}, {399, 100000, 399}, {100000, 100000, 100000}, {100001, 100000, 100001}, {250000, 100000, 100001}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i)
            bytes[i] = static_cast<char>(i * 7 % 251);
        Write("file.pbl", bytes);
        std::string read;
        ASSERT_EQ(ReadAll(Path("file.pbl"), c.limit, read), BoardFileStatus::Ok);
        EXPECT_EQ(read, bytes.substr(0, c.read));
    }
}

TEST_F(BoardFileReadTest, StopsAsSoonAsTheSinkNeedsNoMore)
{
    Write("file.pbl", std::string(100000, '1'));
    int pieces = 0;
    std::size_t taken = 0;
    ASSERT_EQ(ReadFileBytes(Path("file.pbl"), 1000000,
                            [&](std::string_view piece) {
                                ++pieces;
                                taken += piece.size();
                                // Refusing after the first piece must end the read while still
                                // returning Ok.
                                return false;
                            }),
              BoardFileStatus::Ok);
    EXPECT_EQ(pieces, 1);
    // Only part of the file was handed over before the stop.
    EXPECT_LT(taken, 100000u);
}

TEST_F(BoardFileReadTest, ReadsANameInJapanese)
{
    // Path gives the UTF-8 name, which ReadFileBytes must open as the same file Write made through
    // u8path.
    Write("盤面.pbl", "0123");
    std::string read;
    ASSERT_EQ(ReadAll(Path("盤面.pbl"), 100, read), BoardFileStatus::Ok);
    EXPECT_EQ(read, "0123");
}

TEST_F(BoardFileReadTest, RefusesWhatIsNoRegularFileWithoutReadingIt)
{
    // A missing file, a folder, an endless device, a file under a missing folder, and the empty
    // path.
    const std::string cases[] = {Path("missing.pbl"), m_dir.u8string(), kDevice, Path("no-folder/x.pbl"), ""};
    for (const std::string &path : cases) {
        SCOPED_TRACE(path);
        int pieces = 0;
        EXPECT_EQ(ReadFileBytes(path, 1000,
                                [&pieces](std::string_view) {
                                    ++pieces;
                                    return true;
                                }),
                  BoardFileStatus::CannotOpen);
        EXPECT_EQ(pieces, 0);
    }
}
