// Framing of PeerDatagram and the receive-side rules, without sockets.

#include "net/Datagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace pebble;

namespace {

// Narrows each int with static_cast so byte tables can be written as plain int literals; a value
// outside 0..255 would wrap modulo 256 rather than fail.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::vector<std::uint8_t> Frame(std::uint32_t sender, std::int32_t type, const std::vector<std::uint8_t> &payload)
{
    std::vector<std::uint8_t> out;
    FrameDatagram(sender, type, payload.data(), payload.size(), out);
    return out;
}

TEST(DatagramFraming, WritesSenderTypePayloadAndTwoZeroBytesLittleEndian)
{
    // Expected layout: sender 0x12345678 low byte first (78 56 34 12), then MSG_BOARD as the
    // 32-bit value 22, the three payload bytes, and two zero bytes: 4 + 4 + 3 + 2 = 13 bytes.
    const auto datagram = Frame(0x12345678u, MSG_BOARD, Bytes({0xAA, 0x00, 0xBB}));
    EXPECT_EQ(datagram, Bytes({0x78, 0x56, 0x34, 0x12, 22, 0, 0, 0, 0xAA, 0x00, 0xBB, 0, 0}));
}

TEST(DatagramFraming, AnEmptyPayloadGivesTenBytes)
{
    // 4 sender bytes + 4 type bytes (MSG_JOIN expected as 21) + no payload + 2 zero bytes = 10.
    EXPECT_EQ(Frame(1, MSG_JOIN, {}), Bytes({1, 0, 0, 0, 21, 0, 0, 0, 0, 0}));
}

TEST(DatagramFraming, NegativeTypesAndHighSenderIdsKeepTheirBits)
{
    // -2 as a two's-complement int32 is 0xFFFFFFFE, so the type field carries the same four bytes
    // as the sender.
    EXPECT_EQ(Frame(0xFFFFFFFEu, -2, {}), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST(DatagramFraming, ReusingTheOutputBufferLeavesNothingOfTheLongerDatagramBefore)
{
    std::vector<std::uint8_t> out;
    const auto longer = Bytes({9, 9, 9, 9, 9, 9});
    FrameDatagram(7, MSG_CHAT, longer.data(), longer.size(), out);
    const auto shorter = Bytes({5});
    FrameDatagram(7, MSG_CHAT, shorter.data(), shorter.size(), out);
    // The first call wrote 4 + 4 + 6 + 2 = 16 bytes. The expected 11 bytes (MSG_CHAT as 13, then
    // payload 5 and the two zeros) prove that FrameDatagram replaces the buffer's contents rather
    // than appending or overwriting only a prefix.
    EXPECT_EQ(out, Bytes({7, 0, 0, 0, 13, 0, 0, 0, 5, 0, 0}));
}

TEST(DatagramFraming, TheLinkLimitIsTheReportedSizeCappedAt1024)
{
    // The result is min(reported, 1024); a reported 0 stays 0, which leaves no room for any
    // datagram.
    EXPECT_EQ(LinkMaxDatagram(65507), 1024);
    EXPECT_EQ(LinkMaxDatagram(1025), 1024);
    EXPECT_EQ(LinkMaxDatagram(1024), 1024);
    EXPECT_EQ(LinkMaxDatagram(500), 500);
    EXPECT_EQ(LinkMaxDatagram(0), 0);
}

struct FitCase {
    std::size_t length;
    std::uint16_t maxDatagram;
    bool fits;
};

class PayloadFitsTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(PayloadFitsTable, AcceptsExactlyThePayloadsWhoseLengthPlusEightIsWithinTheLimit)
{
    const FitCase c = GetParam();
    // The streamed text names the row, because a parameterised failure otherwise shows only the
    // row's index.
    EXPECT_EQ(PayloadFits(c.length, c.maxDatagram), c.fits) << "length " << c.length << ", max " << c.maxDatagram;
}

// A row fits when length + 8 <= maxDatagram, so a limit under 8 admits nothing. The last three
// lengths would wrap: SIZE_MAX + 8 becomes 7, (SIZE_MAX - 7) + 8 becomes 0, and (SIZE_MAX - 3) + 8
// becomes 4. Each of these is below 1024, so they must be refused.
INSTANTIATE_TEST_SUITE_P(Limits, PayloadFitsTable,
                         ::testing::Values(FitCase{1016, 1024, true}, FitCase{1017, 1024, false},
                                           FitCase{0, 1024, true}, FitCase{492, 500, true}, FitCase{493, 500, false},
                                           FitCase{0, 8, true}, FitCase{1, 8, false}, FitCase{0, 7, false},
                                           FitCase{0, 0, false}, FitCase{369, 0, false},
                                           // Lengths near the top of size_t must not wrap around and pass.
                                           FitCase{std::numeric_limits<std::size_t>::max(), 1024, false},
                                           FitCase{std::numeric_limits<std::size_t>::max() - 7, 1024, false},
                                           FitCase{std::numeric_limits<std::size_t>::max() - 3, 1024, false}));

TEST(DatagramParsing, ReadsAFullDatagram)
{
    const auto datagram = Frame(0xA1B2C3D4u, MSG_CHAT, Bytes({'h', 'i'}));
    const PeerMessage m = ParseDatagram(datagram.data(), datagram.size());
    EXPECT_EQ(m.sender, 0xA1B2C3D4u);
    EXPECT_EQ(m.type, MSG_CHAT);
    ASSERT_EQ(m.payloadSize, 4u); // two text bytes and the two zero bytes
    // Pointer equality shows the payload is a view into the caller's bytes and not a copy: it
    // stays valid only while that buffer lives.
    EXPECT_EQ(m.payload, datagram.data() + 8);
}

TEST(DatagramParsing, ANegativeTypeReadsBackSigned)
{
    // Checks that the type field is read back as a signed int32 rather than as an unsigned value.
    const auto datagram = Frame(1, -5, {});
    EXPECT_EQ(ParseDatagram(datagram.data(), datagram.size()).type, -5);
}

struct ShortCase {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sender;
    std::int32_t type;
};

class ShortDatagramTable : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortDatagramTable, ReadsTheMissingHeaderBytesAsZeroAndHasNoPayload)
{
    // Copies the row, because the padding added below must not change the parameter itself.
    const ShortCase c = GetParam();
    // Bytes after the datagram must not be looked at: fill them with a pattern.
    std::vector<std::uint8_t> storage = c.bytes;
    // Filling past the datagram with 0xEE means any read beyond the given length would put 0xEE
    // into the sender or type and fail the comparison.
    storage.resize(16, 0xEE);
    // The size passed is the datagram's own length, not the 16 bytes of storage.
    const PeerMessage m = ParseDatagram(storage.data(), c.bytes.size());
    EXPECT_EQ(m.sender, c.sender);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.payloadSize, 0u);
}

// Each field is read little-endian from only the bytes present, with absent bytes taken as zero.
// For example, in the 6-byte row the type is 0x0D | 0x01 << 8 = 0x010D.
INSTANTIATE_TEST_SUITE_P(OneToEightBytes, ShortDatagramTable,
                         ::testing::Values(ShortCase{Bytes({0x11}), 0x11, 0}, ShortCase{Bytes({0x11, 0x22}), 0x2211, 0},
                                           ShortCase{Bytes({0x11, 0x22, 0x33}), 0x332211, 0},
                                           ShortCase{Bytes({0x11, 0x22, 0x33, 0x44}), 0x44332211, 0},
                                           // A 5-byte datagram's type is its fifth byte.
                                           ShortCase{Bytes({0x11, 0x22, 0x33, 0x44, 0x2A}), 0x44332211, 0x2A},
                                           ShortCase{Bytes({1, 0, 0, 0, 0x0D, 0x01}), 1, 0x010D},
                                           ShortCase{Bytes({1, 0, 0, 0, 0x05, 0x06, 0x07}), 1, 0x070605},
                                           ShortCase{Bytes({1, 0, 0, 0, 0x16, 0, 0, 0}), 1, 22}));

TEST(DatagramParsing, ThePayloadStartsJustPastTheHeaderBytesThatArrived)
{
    // What the link hands to its owner: a payload pointer that never leaves the received
    // bytes (one past them at most) and a size that counts only bytes after a whole header.
    const std::vector<std::uint8_t> bytes = Frame(7, MSG_CHAT, Bytes({'a', 'b'}));
    // Walks every truncation of a 12-byte datagram (8 header bytes, 'a', 'b', two zeros), from 1
    // byte up to all 12.
    for (std::size_t size = 1; size <= bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const PeerMessage m = ParseDatagram(bytes.data(), size);
        // For size 5 the payload pointer sits at data + 5, one past the received bytes, with size
        // 0. For size 10 it sits at data + 8 with size 2.
        EXPECT_EQ(m.payload, bytes.data() + std::min<std::size_t>(size, 8));
        EXPECT_EQ(m.payloadSize, size > 8 ? size - 8 : 0u);
    }
}

TEST(DatagramParsing, ANineByteDatagramHasAOneBytePayload)
{
    // The smallest datagram with a payload: a whole 8-byte header plus one byte.
    const auto bytes = Bytes({1, 0, 0, 0, 13, 0, 0, 0, 'x'});
    const PeerMessage m = ParseDatagram(bytes.data(), bytes.size());
    ASSERT_EQ(m.payloadSize, 1u);
    EXPECT_EQ(m.payload[0], 'x');
}

// The length is a signed long so that a failed read can be given as -1, the same as for a read
// that returned nothing.
struct JudgeCase {
    const char *what;
    long length;
    std::uint16_t maxDatagram;
    std::uint32_t sender;
    ReceiveVerdict verdict;
};

class JudgeTable : public ::testing::TestWithParam<JudgeCase> {};

constexpr std::uint32_t kOwnId = 0xC0FFEEu;

TEST_P(JudgeTable, DecidesWhatTheLinkDoesWithOneRead)
{
    const JudgeCase c = GetParam();
    EXPECT_EQ(Judge(c.length, c.maxDatagram, kOwnId, c.sender), c.verdict) << c.what;
}

// Rows fix the order of the checks. A length of 0 or less is Empty even with the link's own id. A
// length above maxDatagram is Oversize before the sender is compared. Only then does the own id
// give Own. A 1-byte read is dispatched, so Judge needs no whole header; a limit of 0 makes every
// non-empty read Oversize.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, JudgeTable,
    ::testing::Values(JudgeCase{"read error", -1, 1024, 1, ReceiveVerdict::Empty},
                      JudgeCase{"empty datagram", 0, 1024, 1, ReceiveVerdict::Empty},
                      JudgeCase{"one byte", 1, 1024, 1, ReceiveVerdict::Dispatch},
                      JudgeCase{"exactly the limit", 1024, 1024, 1, ReceiveVerdict::Dispatch},
                      JudgeCase{"one over the limit", 1025, 1024, 1, ReceiveVerdict::Oversize},
                      JudgeCase{"1016-byte payload datagram", 1026, 1024, 1, ReceiveVerdict::Oversize},
                      JudgeCase{"over a limit of 500", 501, 500, 1, ReceiveVerdict::Oversize},
                      JudgeCase{"limit of 0", 1, 0, 1, ReceiveVerdict::Oversize},
                      JudgeCase{"own id", 10, 1024, kOwnId, ReceiveVerdict::Own},
                      JudgeCase{"own id but oversize", 2000, 1024, kOwnId, ReceiveVerdict::Oversize},
                      JudgeCase{"empty with own id", 0, 1024, kOwnId, ReceiveVerdict::Empty}));

// The bytes are a std::string built with an explicit length so that embedded zero bytes survive.
struct TextCase {
    std::string bytes;
    std::size_t length;
};

class TextLengthTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLengthTable, EndsTheTextAtItsFirstZeroByteOrAtTheEnd)
{
    const TextCase c = GetParam();
    // The string's chars are reinterpreted as bytes so that high bytes such as 0x81 are compared
    // unsigned.
    EXPECT_EQ(TextLength(reinterpret_cast<const std::uint8_t *>(c.bytes.data()), c.bytes.size()), c.length);
}

// "ab\0cd\0\0" gives 2: counting stops at the first zero, not the last. A leading zero gives 0,
// and no zero at all gives the full size.
INSTANTIATE_TEST_SUITE_P(Texts, TextLengthTable,
                         ::testing::Values(TextCase{std::string("abc\0\0", 5), 3},
                                           TextCase{std::string("ab\0cd\0\0", 7), 2},
                                           TextCase{std::string("\0abc", 4), 0}, TextCase{std::string("abc", 3), 3},
                                           TextCase{std::string("", 0), 0},
                                           // Shift-JIS bytes are not zero and are kept.
                                           TextCase{std::string("\x81\x9b\x8e\x9a\0", 5), 4}));

TEST(TextLength, ANullPayloadIsEmpty)
{
    // A null pointer is allowed when the size is 0, so an empty payload needs no buffer.
    EXPECT_EQ(TextLength(nullptr, 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Which interfaces a broadcast leaves on: one per LAN.

constexpr std::uint32_t Ip(int a, int b, int c, int d)
{
    // Packs a dotted quad with the first part highest, so Ip(10, 0, 0, 5) is 0x0A000005 and masks
    // apply directly.
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}
constexpr std::uint32_t kSlash24 = 0xFFFFFF00u;
constexpr std::uint32_t kSlash16 = 0xFFFF0000u;

struct InterfaceCase {
    const char *name;
    std::vector<InterfaceAddress> addresses;
    int preferred; // the default route's interface, 0 for none
    std::vector<int> expected;
};

// GoogleTest calls this to print a parameter in failure output, so the case's name stands in for
// its vector contents.
void PrintTo(const InterfaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class InterfaceTable : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceTable, SendsOncePerSubnetOnTheDefaultRouteOrTheLowestIndex)
{
    const InterfaceCase &c = GetParam();
    // Every expected list is in ascending index order, so the comparison also fixes the order of
    // the result.
    EXPECT_EQ(BroadcastInterfaces(c.addresses, c.preferred), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InterfaceTable,
    ::testing::Values(
        InterfaceCase{"None", {}, 0, {}}, InterfaceCase{"One", {{3, Ip(10, 0, 0, 5), kSlash24}}, 0, {3}},
        InterfaceCase{
            "TwoOnOneSubnetLowestIndex", {{5, Ip(10, 0, 0, 5), kSlash24}, {3, Ip(10, 0, 0, 9), kSlash24}}, 0, {3}},
        InterfaceCase{
            "TwoOnOneSubnetDefaultRoute", {{3, Ip(10, 0, 0, 5), kSlash24}, {5, Ip(10, 0, 0, 9), kSlash24}}, 5, {5}},
        InterfaceCase{
            "DefaultRouteElsewhere",
            {{3, Ip(10, 0, 0, 5), kSlash24}, {5, Ip(10, 0, 0, 9), kSlash24}, {7, Ip(192, 168, 1, 2), kSlash24}},
            7,
            {3, 7}},
        InterfaceCase{"DefaultRouteOnAnUnlistedInterface",
                      {{3, Ip(10, 0, 0, 5), kSlash24}, {5, Ip(10, 0, 0, 9), kSlash24}},
                      9,
                      {3}},
        InterfaceCase{"TwoSubnets", {{3, Ip(10, 0, 0, 5), kSlash24}, {4, Ip(10, 0, 1, 5), kSlash24}}, 0, {3, 4}},
        InterfaceCase{
            "SameNetworkOtherMask", {{3, Ip(10, 0, 0, 5), kSlash24}, {4, Ip(10, 0, 0, 6), kSlash16}}, 0, {3, 4}},
        InterfaceCase{"JoinedThroughASecondAddress",
                      {{3, Ip(10, 0, 0, 5), kSlash24}, {4, Ip(10, 0, 1, 5), kSlash24}, {4, Ip(10, 0, 0, 7), kSlash24}},
                      0,
                      {3}},
        InterfaceCase{"JoinedInAChain",
                      {{6, Ip(10, 0, 1, 5), kSlash24},
                       {4, Ip(10, 0, 0, 5), kSlash24},
                       {6, Ip(10, 0, 2, 5), kSlash24},
                       {2, Ip(10, 0, 2, 9), kSlash24},
                       {8, Ip(172, 16, 0, 1), kSlash16},
                       {4, Ip(10, 0, 1, 6), kSlash24}},
                      0,
                      {2, 8}},
        InterfaceCase{
            "TwoAddressesOfOneInterface", {{3, Ip(10, 0, 0, 5), kSlash24}, {3, Ip(10, 0, 0, 6), kSlash24}}, 0, {3}}),
    [](const ::testing::TestParamInfo<InterfaceCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The same broadcast heard through a second interface.

struct Arrival {
    // An index into the four datagrams built at the start of the test.
    int datagram; // which of a few distinct datagrams
    int ifindex;
    std::uint32_t atMs;
    bool copy; // expected verdict
};

struct CopyCase {
    const char *name;
    std::vector<Arrival> arrivals;
};

void PrintTo(const CopyCase &c, std::ostream *out)
{
    *out << c.name;
}

class CopyTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTable, DropsTheSecondHearingOfABroadcastOnlyThroughAnotherInterface)
{
    const std::vector<std::vector<std::uint8_t>> datagrams = {
        Frame(0x11, 13, Bytes({'h', 'i'})), Frame(0x11, 13, Bytes({'h', 'o'})), // one byte differs
        Frame(0x12, 13, Bytes({'h', 'i'})),                                     // another sender
        Frame(0x11, 13, Bytes({'h', 'i', 0})),                                  // one byte longer
    };
    // One filter serves the whole row, since each verdict depends on the arrivals before it.
    CopyFilter filter;
    int step = 0;
    for (const Arrival &a : GetParam().arrivals) {
        const auto &d = datagrams[static_cast<std::size_t>(a.datagram)];
        EXPECT_EQ(filter.IsCopy(d.data(), d.size(), a.ifindex, a.atMs), a.copy) << "arrival " << step;
        ++step;
    }
}

// Rows show that each hearing through another interface pairs off with an earlier uncovered
// hearing of the same bytes. Once every earlier hearing is covered, the next arrival counts as a
// new post, as in "TheSecondInterfaceFirst" at 150 ms. The window includes exactly kCopyWindowMs.
// Ticks are compared across the wrap: 0xFFFFFFF0 to 0x10 is 32 ms. Interface 0 is neither recorded
// nor matched.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, CopyTable,
    ::testing::Values(
        CopyCase{"OnceThroughEach", {{0, 2, 100, false}, {0, 3, 100, true}}},
        CopyCase{"RepeatsThroughOneInterfaceAreKept", {{0, 2, 100, false}, {0, 2, 101, false}, {0, 2, 102, false}}},
        CopyCase{"TwoPostsInterleaved", {{0, 2, 100, false}, {0, 3, 100, true}, {0, 2, 101, false}, {0, 3, 101, true}}},
        CopyCase{"TwoPostsOneInterfaceFirst",
                 {{0, 2, 100, false}, {0, 2, 101, false}, {0, 3, 101, true}, {0, 3, 102, true}}},
        CopyCase{"TheSecondInterfaceFirst",
                 {{0, 3, 100, false}, {0, 2, 100, true}, {0, 2, 150, false}, {0, 3, 150, true}}},
        CopyCase{"RepeatsThroughEachInterfaceInTurn",
                 {{0, 2, 100, false},
                  {0, 3, 100, true},
                  {0, 3, 150, false},
                  {0, 2, 150, true},
                  {0, 2, 160, false},
                  {0, 3, 160, true},
                  {0, 4, 170, true},
                  {0, 4, 180, true},
                  {0, 4, 190, true},
                  {0, 4, 195, false},
                  {0, 4, 196, false},
                  {0, 3, 196, true}}},
        CopyCase{"ThreeInterfaces", {{0, 2, 100, false}, {0, 3, 100, true}, {0, 4, 100, true}, {0, 2, 200, false}}},
        CopyCase{"OtherBytesAreNoCopy",
                 {{0, 2, 100, false}, {1, 3, 100, false}, {2, 3, 100, false}, {3, 3, 100, false}}},
        CopyCase{"TooLateIsNoCopy", {{0, 2, 100, false}, {0, 3, 100 + CopyFilter::kCopyWindowMs + 1, false}}},
        CopyCase{"JustInTimeIsACopy", {{0, 2, 100, false}, {0, 3, 100 + CopyFilter::kCopyWindowMs, true}}},
        CopyCase{"AcrossTheTickCountWrap", {{0, 2, 0xFFFFFFF0u, false}, {0, 3, 0x10u, true}}},
        CopyCase{"UnknownInterfaceIsNeverACopy", {{0, 0, 100, false}, {0, 3, 100, false}, {0, 0, 100, false}}},
        CopyCase{"CopiesAfterAStretchThroughOneInterface",
                 {{0, 2, 100, false},
                  {1, 2, 110, false},
                  {2, 2, 120, false},
                  {1, 3, 130, true},
                  {0, 3, 140, true},
                  {2, 3, 120 + CopyFilter::kCopyWindowMs + 1, false}}},
        CopyCase{"ACopyOfOneHeardWhileOnlyOneInterfaceWasHeard",
                 {{0, 2, 100, false}, {1, 3, 100, false}, {2, 3, 700, false}, {3, 3, 800, false}, {3, 2, 900, true}}}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.name); });

TEST(DatagramDigest, ChangesWithAnyOneByteAndWithTheLength)
{
    // 379 bytes of i * 7 give a varied, fixed content for the digest.
    std::vector<std::uint8_t> board(379);
    for (std::size_t i = 0; i < board.size(); ++i)
        board[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint64_t digest = DatagramDigest(board.data(), board.size());
    for (std::size_t i = 0; i < board.size(); ++i) {
        // Flipping bit 0 and bit 7 of every byte checks both ends of each byte; the second XOR
        // restores the byte before the next check.
        for (std::uint8_t flip : {0x01, 0x80}) {
            board[i] ^= flip;
            EXPECT_NE(DatagramDigest(board.data(), board.size()), digest) << "byte " << i;
            board[i] ^= flip;
        }
    }
    // Every shorter prefix of the same bytes must also give another digest, so the length counts,
    // not only the content.
    for (std::size_t length = 0; length < board.size(); ++length)
        EXPECT_NE(DatagramDigest(board.data(), length), digest) << length;
    EXPECT_EQ(DatagramDigest(board.data(), board.size()), digest);
}

TEST(CopyFilter, KeepsRecognisingCopiesAfterTheRingWrapsManyTimes)
{
    CopyFilter filter;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // The two payload bytes are i's low and high bytes, so all 1000 datagrams differ while the
        // sender and type stay the same.
        const auto d = Frame(0x11, 22, Bytes({int(i & 0xFF), int(i >> 8)}));
        // Each new datagram at tick i is an original through 2 and must be a copy through 3 at the
        // same tick.
        ASSERT_FALSE(filter.IsCopy(d.data(), d.size(), 2, i)) << i;
        ASSERT_TRUE(filter.IsCopy(d.data(), d.size(), 3, i)) << i;
    }
}

namespace {

// A flood of distinct datagrams through interface 2, each heard again through interface 3
// `delayMs` later (a slower second path to the same LAN), with simulated tick counts.
struct FloodCase {
    const char *name;
    std::uint32_t perSecond;
    std::uint32_t delayMs;
    std::uint32_t seconds;
    // With sends above 1, each datagram is heard that many times through interface 2 before and
    // among its copies; all of those must be kept.
    int sends; // how many times each datagram is sent: repeats through one interface
};

void PrintTo(const FloodCase &c, std::ostream *out)
{
    *out << c.name;
}

class CopyFlood : public ::testing::TestWithParam<FloodCase> {};

// The datagram numbered `n` of a flood: a chat line of its own.
void FloodDatagram(std::uint32_t n, std::vector<std::uint8_t> &out)
{
    // A '#' and the four bytes of n, low first, make each n's datagram distinct.
    const std::uint8_t payload[] = {'#', std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                                    std::uint8_t(n >> 24)};
    FrameDatagram(0x11, MSG_CHAT, payload, sizeof payload, out);
}

} // namespace

TEST_P(CopyFlood, RecognisesEveryCopyOfTheWindowAndKeepsEveryOriginal)
{
    const FloodCase &c = GetParam();
    // The number of arrivals in each stream; for "RepeatsThroughOneInterfaceAllKept" this is 300 *
    // 2 * 3 = 1800.
    const std::uint32_t count = c.perSecond * c.seconds * std::uint32_t(c.sends);
    // Arrival n is datagram n / sends, at n * 1000 / (perSecond * sends) ms after the start.
    const auto sentAt = [&](std::uint32_t n) {
        // Computed in 64 bits so that n * 1000 cannot wrap. At 400 a second with sends 1, arrival
        // 3 is at 3000 / 400 = 7 ms.
        return std::uint32_t(std::uint64_t(n) * 1000 / (std::uint64_t(c.perSecond) * std::uint32_t(c.sends)));
    };
    CopyFilter filter;
    std::vector<std::uint8_t> d;
    std::uint32_t originals = 0, copies = 0, wrongOriginals = 0, missedCopies = 0;
    // Both streams in the order of their tick counts; the originals first on a tie.
    while (originals < count || copies < count) {
        // Takes an original while it is not later than the next copy's tick (sentAt + delayMs), or
        // once the copies have run out. In the 400000-a-second row, originals 0 to 180399 all come
        // at or before 450 ms, so they precede the first copy.
        const bool original = originals < count && (copies == count || sentAt(originals) <= sentAt(copies) + c.delayMs);
        const std::uint32_t n = original ? originals++ : copies++;
        FloodDatagram(n / std::uint32_t(c.sends), d);
        // Originals arrive through interface 2 at their sending tick; copies arrive through
        // interface 3, delayMs later.
        const bool copy = filter.IsCopy(d.data(), d.size(), original ? 2 : 3, sentAt(n) + (original ? 0 : c.delayMs));
        // Each mistake is counted, but only the first three get a message, which keeps a failing
        // flood readable.
        if (original && copy && ++wrongOriginals <= 3)
            ADD_FAILURE() << "original " << n << " taken for a copy";
        if (!original && !copy && ++missedCopies <= 3)
            ADD_FAILURE() << "copy " << n << " not recognised";
    }
    EXPECT_EQ(wrongOriginals, 0u);
    EXPECT_EQ(missedCopies, 0u);
    // However many entries the window held, the filter's capacity must not pass kMaxEntries.
    EXPECT_LE(filter.Capacity(), CopyFilter::kMaxEntries);
}

INSTANTIATE_TEST_SUITE_P(Rates, CopyFlood,
                         ::testing::Values(FloodCase{"At400PerSecondCopies100msLate", 400, 100, 3, 1},
                                           FloodCase{"At300PerSecondCopies300msLate", 300, 300, 3, 1},
                                           FloodCase{"At1000PerSecondCopiesAtTheWindowsEnd", 1000,
                                                     CopyFilter::kCopyWindowMs, 2, 1},
                                           FloodCase{"RepeatsThroughOneInterfaceAllKept", 300, 300, 2, 3},
                                           FloodCase{"At400000PerSecond", 400000, 450, 1, 1}),
                         [](const ::testing::TestParamInfo<FloodCase> &info) { return std::string(info.param.name); });

TEST(CopyFilter, StaysSmallAtAChatRateAndBoundedUnderAnyFlood)
{
    CopyFilter filter;
    std::vector<std::uint8_t> d;
    // n * 10 / 3 spaces 300 datagrams a second, with the last at 9996 ms.
    for (std::uint32_t n = 0; n < 3000; ++n) { // ten seconds at 300 a second
        FloodDatagram(n, d);
        filter.IsCopy(d.data(), d.size(), 2, n * 10 / 3);
    }
    // At a chat rate the filter never grows past its starting capacity.
    EXPECT_EQ(filter.Capacity(), CopyFilter::kFirstEntries);
    // Twice kMaxEntries distinct datagrams all at tick 20000, so none can leave the window by age.
    for (std::uint32_t n = 0; n < 2 * CopyFilter::kMaxEntries; ++n) { // all in one millisecond
        FloodDatagram(n, d);
        filter.IsCopy(d.data(), d.size(), 2, 20000);
    }
    EXPECT_EQ(filter.Capacity(), CopyFilter::kMaxEntries);
    // The newest of the window are still known.
    FloodDatagram(2 * CopyFilter::kMaxEntries - 1, d);
    // The last datagram of the flood, heard through 3 one millisecond later, must still be found
    // as a copy once capacity is at its maximum.
    EXPECT_TRUE(filter.IsCopy(d.data(), d.size(), 3, 20001));
}

} // namespace
