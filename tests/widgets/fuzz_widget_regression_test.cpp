// The fuzz harnesses of the widgets (snapshots painted, chat lines in the log, datagrams through
// an open session) over their seed corpora and the inputs of past findings: every rule a fuzz
// run checks must hold for each of them.
#include "fuzz/Corpus.h"
#include "fuzz/DatagramHarness.h"
#include "fuzz/LogHarness.h"
#include "fuzz/SnapshotPaintHarness.h"

#include "chat/LogEdit.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pebble::fuzz::Bytes;
using pebble::fuzz::CorpusFiles;
using pebble::fuzz::Verdict;

namespace {

const std::uint8_t *Data(const std::string &bytes)
{
    return reinterpret_cast<const std::uint8_t *>(bytes.data());
}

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

// Found by the cp932_log target (fuzz/corpus/cp932_log/finding_log_growth.txt): a received line
// holding many CR LF pairs is many lines of the log, but each addition took only the two
// oldest lines away, so a peer could make the log grow without bound.
TEST(FuzzRegression, LinesThatHoldManyLinesCannotGrowTheLogWithoutBound)
{
    CLogEdit log;
    std::string manyLines;
    for (int i = 0; i < 50; ++i)
        manyLines += "x\r\n";
    manyLines += "end";
    for (int i = 1; i <= 20; ++i) {
        log.AppendLine(manyLines);
        ASSERT_LE(log.LineCount(), CLogEdit::kMaxLines + 1 + 50) << "after " << i << " additions";
    }
    log.AppendLine("single");
    EXPECT_LE(log.LineCount(), CLogEdit::kMaxLines + 1);
    EXPECT_EQ(log.document()->lastBlock().previous().text(), QStringLiteral("single"));
}

// The same through an open session: a burst of the largest chat datagrams a link reads, each
// all line breaks.
TEST(FuzzRegression, ABurstOfChatDatagramsFullOfLineBreaksLeavesTheLogBounded)
{
    std::string why;
    pebble::fuzz::DatagramHarness *session = pebble::fuzz::DatagramHarness::Instance(&why);
    if (!session)
        GTEST_SKIP() << why;
    std::string payload;
    while (payload.size() + 3 <= 1014)
        payload += "a\r\n"; // 338 breaks
    std::string input;
    for (int i = 0; i < 32; ++i) {
        std::string datagram = std::string("\x78\x56\x34\x12\x0d\x00\x00\x00", 8) + payload + std::string(2, '\0');
        input += static_cast<char>(datagram.size() & 0xFF);
        input += static_cast<char>(datagram.size() >> 8);
        input += datagram;
    }
    EXPECT_EQ(session->Run(Data(input), input.size()), "");
    EXPECT_LE(session->Window().Log().LineCount(), CLogEdit::kMaxLines + 1 + 338);
}
