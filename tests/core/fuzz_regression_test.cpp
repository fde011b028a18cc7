// The fuzz harnesses of the core (board files, code page 932 text) over their seed corpora and
// the inputs of past findings: every rule a fuzz run checks must hold for each of them.
#include "fuzz/BoardFileHarness.h"
#include "fuzz/Corpus.h"
#include "fuzz/Cp932Harness.h"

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

Verdict BoardFile(const std::string &bytes)
{
    return pebble::fuzz::RunBoardFile(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

Verdict Cp932(const std::string &bytes)
{
    return pebble::fuzz::RunCp932(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

} // namespace

TEST(FuzzRegression, EveryBoardFileSeedKeepsTheReaderRules)
{
    const auto files = CorpusFiles("board_file");
    ASSERT_GE(files.size(), 10u) << "seed corpus missing";
    for (const auto &file : files)
        EXPECT_EQ(BoardFile(Bytes(file)), "") << file.filename();
}

TEST(FuzzRegression, EveryChatTextSeedDecodesAndCutsSoundly)
{
    const auto files = CorpusFiles("cp932_log");
    ASSERT_GE(files.size(), 10u) << "seed corpus missing";
    for (const auto &file : files)
        EXPECT_EQ(Cp932(Bytes(file)), "") << file.filename();
}

// The harness's own plain reading of the file rules must tell good files from bad ones, or the
// comparison with the reader proves nothing.
TEST(FuzzRegression, PlainReadingOfTheFileRulesAcceptsAndRefusesAsTheRulesSay)
{
    using pebble::fuzz::boardfile_detail::ReadPlainly;
    const std::string line(19, '1');
    std::string good;
    for (int y = 0; y < 19; ++y)
        good += line + "\r\n";
    EXPECT_TRUE(ReadPlainly(good));
    EXPECT_TRUE(ReadPlainly(good.substr(0, good.size() - 2)));         // last line without end
    EXPECT_FALSE(ReadPlainly(good.substr(0, good.size() - 21)));       // 18 lines
    EXPECT_FALSE(ReadPlainly("\r\n" + good));                          // empty first line
    EXPECT_FALSE(ReadPlainly(good.substr(0, 21 * 5) + "\x1A" + good)); // ends after 5 lines
    EXPECT_FALSE(ReadPlainly(line.substr(1) + "\r\n" + good));         // an 18-character line
    EXPECT_TRUE(ReadPlainly(std::string(9, '1') + "\r" + std::string(9, '1') + "\r\n" +
                            good.substr(21))); // a CR as a character
}
