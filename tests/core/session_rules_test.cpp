// What a copy does with each message of another copy in each state, and the bytes of every
// line it composes, without a window or a network.

#include "board/Board.h"
#include "net/Datagram.h"
#include "net/SessionRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

using namespace pebble;

namespace {

struct DecisionCase {
    std::int32_t type;
    bool synced;
    PeerAction action;
};

std::ostream &operator<<(std::ostream &os, const DecisionCase &c)
{
    return os << "type " << c.type << (c.synced ? ", synced" : ", waiting");
}

class PeerMessageDecision : public ::testing::TestWithParam<DecisionCase> {};

} // namespace

TEST_P(PeerMessageDecision, FollowsTheTypeAndOnlyTheFirstReplyIsAdopted)
{
    const DecisionCase &c = GetParam();
    EXPECT_EQ(DecidePeerMessage(c.type, c.synced), c.action);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerMessageDecision,
    ::testing::Values(
        // Chat, joins and boards act the same whether the copy is synced or not.
        DecisionCase{MSG_CHAT, false, PeerAction::AppendLine}, DecisionCase{MSG_CHAT, true, PeerAction::AppendLine},
        DecisionCase{MSG_JOIN, false, PeerAction::AnswerBoard}, DecisionCase{MSG_JOIN, true, PeerAction::AnswerBoard},
        DecisionCase{MSG_BOARD, false, PeerAction::ReplaceBoard},
        DecisionCase{MSG_BOARD, true, PeerAction::ReplaceBoard},
        // A reply is adopted while waiting and ignored once synced.
        DecisionCase{MSG_BOARD_REPLY, false, PeerAction::AdoptBoard},
        DecisionCase{MSG_BOARD_REPLY, true, PeerAction::Ignore},
        // Every other type, in either state: the neighbours of the four, zero, negatives, extremes.
        DecisionCase{0, false, PeerAction::Ignore}, DecisionCase{12, false, PeerAction::Ignore},
        DecisionCase{14, false, PeerAction::Ignore}, DecisionCase{20, true, PeerAction::Ignore},
        DecisionCase{24, false, PeerAction::Ignore}, DecisionCase{-13, false, PeerAction::Ignore},
        DecisionCase{-23, true, PeerAction::Ignore}, DecisionCase{INT_MIN, false, PeerAction::Ignore},
        DecisionCase{INT_MAX, true, PeerAction::Ignore}, DecisionCase{13 + 256, false, PeerAction::Ignore},
        DecisionCase{23 + 65536, false, PeerAction::Ignore}));

namespace {

struct LineCase {
    const char *what;
    std::string line;
    std::string bytes;
};

class ComposedLine : public ::testing::TestWithParam<LineCase> {};

// "太郎" in code page 932 and a half-width katakana "ﾀ" (one byte).
const std::string kTaro = "\x91\xBE\x98\x59";
const std::string kHalfTa = "\xC0";

} // namespace

TEST_P(ComposedLine, HasExactlyTheseBytes)
{
    const LineCase &c = GetParam();
    EXPECT_EQ(c.line, c.bytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComposedLine,
    ::testing::Values(LineCase{"entry", EntryLine("taro", "Taro"), "taro entry as Taro"},
                      LineCase{"entry without a login name", EntryLine("", "Taro"), " entry as Taro"},
                      LineCase{"entry with double-byte names", EntryLine(kTaro, kTaro + kHalfTa),
                               kTaro + " entry as " + kTaro + kHalfTa},
                      LineCase{"exit", ExitLine("Taro"), "Taro>Exit"},
                      LineCase{"exit with an empty name", ExitLine(""), ">Exit"},
                      LineCase{"chat", ChatLine("Taro", "hello"), "Taro>hello"},
                      LineCase{"chat of blanks", ChatLine("Taro", "   "), "Taro>   "},
                      LineCase{"chat that looks like a format", ChatLine("%s%n", "%d>"), "%s%n>%d>"},
                      LineCase{"white stone", CellChangeLine("Taro", CELL_WHITE, 3, 15), "Taro>\x81\x9B [3][15]"},
                      LineCase{"black stone", CellChangeLine("Taro", CELL_BLACK, 0, 0), "Taro>\x81\x9C [0][0]"},
                      LineCase{"erased", CellChangeLine("Taro", CELL_EMPTY, 18, 18), "Taro>\x81\x7E [18][18]"},
                      LineCase{"double-byte name", CellChangeLine(kTaro, CELL_BLACK, 4, 7), kTaro + ">\x81\x9C [4][7]"},
                      LineCase{"all clear", AllClearLine("Taro"), "Taro>All clear!"},
                      LineCase{"all clear, name holding a format", AllClearLine("%s"), "%s>All clear!"},
                      LineCase{"all clear, empty name", AllClearLine(""), ">All clear!"}));

namespace {

struct LoginCutCase {
    const char *what;
    std::string login;
    std::string name;
    std::size_t entryLoginBytes; // how much of the login the entry line keeps
    std::size_t joinBytes;       // how much of it MSG_JOIN carries
};

std::ostream &operator<<(std::ostream &os, const LoginCutCase &c)
{
    return os << c.what;
}

std::string Repeat(const std::string &unit, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// "あ" 82 A0, and "亜" 88 9F, whose second byte could also start a two-byte character.
const std::string kA = "\x82\xA0";
const std::string kAsia = "\x88\x9F";
const std::string kHalfA = "\xB1"; // half-width katakana: one byte

// A datagram of `payload` bytes as a peer with the capped link judges it.
ReceiveVerdict HeardAs(std::size_t payload)
{
    return Judge(static_cast<long>(payload + kHeaderSize + kTerminatorSize), kLinkDatagramCap, 1, 2);
}

class LongLogin : public ::testing::TestWithParam<LoginCutCase> {};

} // namespace

TEST_P(LongLogin, IsCutOnAWholeCharacterSoThatEveryPeerHearsTheEntryAndTheJoin)
{
    const LoginCutCase &c = GetParam();
    const std::string entry = EntryLine(c.login, c.name);
    EXPECT_EQ(entry, c.login.substr(0, c.entryLoginBytes) + " entry as " + c.name);
    EXPECT_EQ(HeardAs(entry.size()), ReceiveVerdict::Dispatch) << entry.size() << " bytes";
    const std::string join = JoinPayload(c.login);
    EXPECT_EQ(join, c.login.substr(0, c.joinBytes));
    EXPECT_EQ(HeardAs(join.size()), ReceiveVerdict::Dispatch) << join.size() << " bytes";
}

// The entry line has 1014 - 10 - (name) bytes for the login name; MSG_JOIN has 1014.
INSTANTIATE_TEST_SUITE_P(
    Table, LongLogin,
    ::testing::Values(
        LoginCutCase{"short login, unchanged", "taro", "Taro", 4, 4},
        LoginCutCase{"login that just fits", std::string(1000, 'a'), "Taro", 1000, 1000},
        LoginCutCase{"one byte too long", std::string(1001, 'a'), "Taro", 1000, 1001},
        LoginCutCase{"1,100 ASCII bytes", std::string(1100, 'a'), "Taro", 1000, 1014},
        LoginCutCase{"two-byte characters ending on the cut", Repeat(kA, 550), "Taro", 1000, 1014},
        LoginCutCase{"a two-byte character across the cut is left out", Repeat(kAsia, 550), "Tar", 1000, 1014},
        LoginCutCase{"half-width katakana first shifts the pairs", kHalfA + Repeat(kA, 550), "Taro", 999, 1013},
        LoginCutCase{"half-width katakana are single bytes", Repeat(kHalfA, 1100), "Taro", 1000, 1014},
        LoginCutCase{"mixed, with a six-byte name", Repeat("a" + kA + kHalfA, 275), kTaro + "ab", 997, 1013}));
