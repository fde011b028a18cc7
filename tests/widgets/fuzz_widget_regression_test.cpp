// The fuzz harnesses of the widgets (snapshots painted, chat lines in the log, datagrams through
// an open session) over their seed corpora and the inputs of past findings: every rule a fuzz
// run checks must hold for each of them.
#include "fuzz/DatagramHarness.h"
#include "fuzz/LogHarness.h"
#include "fuzz/SnapshotPaintHarness.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pebble::fuzz::Verdict;

namespace {

// The files of fuzz/corpus/<target>, in name order.
std::vector<fs::path> CorpusFiles(const std::string &target)
{
    const fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / target;
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Bytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::uint8_t *Data(const std::string &bytes) { return reinterpret_cast<const std::uint8_t *>(bytes.data()); }

} // namespace

TEST(FuzzRegression, EverySnapshotSeedIsHeldAndPaintedExactly)
{
    pebble::fuzz::SnapshotPaintHarness harness;
    ASSERT_TRUE(harness.Ready());
    const auto files = CorpusFiles("snapshot_paint");
    ASSERT_GE(files.size(), 8u) << "seed corpus missing";
    for (const auto &file : files) {
        const std::string bytes = Bytes(file);
        EXPECT_EQ(harness.Run(Data(bytes), bytes.size()), "") << file.filename();
    }
}

TEST(FuzzRegression, EveryChatTextSeedShowsInTheLogAsReceived)
{
    pebble::fuzz::LogHarness harness;
    const auto files = CorpusFiles("cp932_log");
    ASSERT_GE(files.size(), 10u) << "seed corpus missing";
    for (const auto &file : files) {
        const std::string bytes = Bytes(file);
        EXPECT_EQ(harness.Run(Data(bytes), bytes.size()), "") << file.filename();
    }
}

// Opens a session, in a network namespace that the harness makes for this process.
TEST(FuzzRegression, EveryDatagramSeedHasExactlyItsEffectOnAnOpenSession)
{
    std::string why;
    pebble::fuzz::DatagramHarness *session = pebble::fuzz::DatagramHarness::Instance(&why);
    if (!session)
        GTEST_SKIP() << why;
    const auto files = CorpusFiles("datagram");
    ASSERT_GE(files.size(), 10u) << "seed corpus missing";
    for (const auto &file : files) {
        const std::string bytes = Bytes(file);
        EXPECT_EQ(session->Run(Data(bytes), bytes.size()), "") << file.filename();
    }
}

