// Code page 932: encoding of what users type, decoding of what peers send (which must never
// fail), and cutting byte strings without splitting a two-byte character.

#include "app/Cp932.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

using namespace pebble::text;

namespace {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(const std::string &s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false; // cut short
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Code page 932 is the system's own table: iconv's on Linux, Windows' own on Windows. The two
// agree on every character but where a row of TablesDiffer says otherwise.
#if defined(_WIN32)
constexpr bool kWindowsTable = true;
#else
constexpr bool kWindowsTable = false;
#endif

struct Pair {
    const char *utf8;
    const char *cp932;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

class EncodesTo : public ::testing::TestWithParam<Pair> {};

TEST_P(EncodesTo, TheWindowsCodePage932Bytes)
{
    const std::optional<std::string> bytes = ToCp932(GetParam().utf8);
    ASSERT_TRUE(bytes.has_value()) << GetParam().utf8;
    EXPECT_EQ(*bytes, GetParam().cp932) << GetParam().utf8;
}

INSTANTIATE_TEST_SUITE_P(
    Characters, EncodesTo,
    ::testing::Values(Pair{"", ""}, Pair{"taro>hello", "taro>hello"}, Pair{"   ", "   "},
                      // the change symbols of the placement lines
                      Pair{"×", "\x81\x7E"}, Pair{"○", "\x81\x9B"}, Pair{"●", "\x81\x9C"},
                      Pair{"taro>● [3][15]", "taro>\x81\x9C [3][15]"},
                      // hiragana, katakana, kanji, full-width punctuation
                      Pair{"あ", "\x82\xA0"}, Pair{"ア", "\x83\x41"}, Pair{"漢字", "\x8A\xBF\x8E\x9A"},
                      Pair{"盤上の駒を全て消去しますか?", "\x94\xD5\x8F\xE3\x82\xCC\x8B\xEE\x82\xF0\x91\x53\x82\xC4"
                                                          "\x8F\xC1\x8B\x8E\x82\xB5\x82\xDC\x82\xB7\x82\xA9?"},
                      Pair{"。", "\x81\x42"}, Pair{"　", "\x81\x40"},
                      // half-width katakana are single bytes 0xA1 to 0xDF
                      Pair{"ｱ", "\xB1"}, Pair{"｡", "\xA1"}, Pair{"ﾟ", "\xDF"}, Pair{"ｱｸｾｽ", "\xB1\xB8\xBE\xBD"},
                      // the Windows extensions: NEC specials and IBM kanji
                      Pair{"①", "\x87\x40"}, Pair{"ⅰ", "\xFA\x40"}, Pair{"～", "\x81\x60"},
                      // a kanji of both the NEC-selected (ED40) and the IBM (FA5C) rows is written
                      // as the IBM one
                      Pair{"纊", "\xFA\x5C"}));

TEST(ToCp932, RefusesACharacterThatCodePage932CannotEncode)
{
    for (const char *utf8 : {"😀", "a😀", "é", "한국어", "€", "日本😀語"})
        EXPECT_EQ(ToCp932(utf8), std::nullopt) << utf8;
}

// Characters that code page 932 gives the bytes of another character: the field would show
// one and every copy would read the other.
TEST(ToCp932, RefusesACharacterWhoseBytesReadBackAsAnother)
{
    for (const char *utf8 : {"¥", "100¥", "〜", "a〜b", "−", "‖", "¢", "£", "¬", "‾", "—"})
        EXPECT_EQ(ToCp932(utf8), std::nullopt) << utf8;
    // The characters those bytes read as are taken.
    for (const char *utf8 : {"\\", "～", "－", "∥", "￠", "￡", "￢", "~", "―", "￥"})
        EXPECT_NE(ToCp932(utf8), std::nullopt) << utf8;
}

namespace {

struct EntryCase {
    const char *what;
    std::string inserted;
    std::string taken;
};

void PrintTo(const EntryCase &c, std::ostream *out)
{
    *out << c.what;
}

class EntryTextOf : public ::testing::TestWithParam<EntryCase> {};

} // namespace

TEST_P(EntryTextOf, MakesLineBreaksSpacesAndDropsOtherControls)
{
    EXPECT_EQ(EntryText(GetParam().inserted), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    Insertions, EntryTextOf,
    ::testing::Values(EntryCase{"plain text", "taro>hello", "taro>hello"}, EntryCase{"empty", "", ""},
                      EntryCase{"a NUL", std::string("abc\0def", 7), "abcdef"},
                      EntryCase{"CR LF is one space", "hi\r\nmallory>x", "hi mallory>x"},
                      EntryCase{"a lone CR", "a\rb", "a b"}, EntryCase{"a lone LF", "a\nb", "a b"},
                      EntryCase{"LF CR is two breaks", "a\n\rb", "a  b"},
                      EntryCase{"dropped file names", "file:///a\r\nfile:///b\r\n", "file:///a file:///b "},
                      EntryCase{"tab, escape and DEL", "a\tb\x1b[31mc\x7F", "ab[31mc"},
                      EntryCase{"every other C0 control", std::string("\x01\x02\x08\x0B\x0C\x1F", 6), ""},
                      EntryCase{"Japanese around a break", "あ\r\nい", "あ い"}),
    [](const ::testing::TestParamInfo<EntryCase> &info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

TEST(ToCp932, RefusesInputThatIsNotUtf8)
{
    for (const char *utf8 : {"\xFF", "abc\x80", "\xE3\x81", "\xC0\xAF"})
        EXPECT_EQ(ToCp932(utf8), std::nullopt);
}

TEST(ToCp932, KeepsWorkingAfterARefusal)
{
    EXPECT_EQ(ToCp932("😀"), std::nullopt);
    EXPECT_EQ(ToCp932("あ"), std::optional<std::string>("\x82\xA0"));
    EXPECT_EQ(ToCp932("\xE3\x81"), std::nullopt); // cut in the middle of a character
    EXPECT_EQ(ToCp932("い"), std::optional<std::string>("\x82\xA2"));
}

TEST(ToCp932Lossy, ReplacesOnlyWhatHasNoCodePage932FormWithAQuestionMark)
{
    struct Case {
        std::string utf8;
        std::string cp932;
    };
    const Case cases[] = {
        {"taro", "taro"},
        {"", ""},
        {"\xE5\xA4\xAA\xE9\x83\x8E", "\x91\xBE\x98\x59"}, // 太郎, whole
        {"caf\xC3\xA9", "caf?"},                          // é has no form
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"},                                               // an emoji, four bytes, one '?'
        {"\xE5\xA4\xAA\xC3\xA9\xEF\xBD\xB1", "\x91\xBE?\xB1"}, // 太 é ｱ
        {"a\x80"
         "b",
         "a?b"},           // a stray continuation byte
        {"\xE5\xA4", "?"}, // a sequence cut short
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToCp932Lossy(c.utf8), c.cp932) << c.utf8;
}

TEST(ToCp932, EncodesTextLongerThanOneConversionBuffer)
{
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        utf8 += "あa";
        expected += "\x82\xA0"
                    "a";
    }
    const auto bytes = ToCp932(utf8);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, expected);
}

// ---------------------------------------------------------------------------------------------
// Decoding

class DecodesFrom : public ::testing::TestWithParam<Pair> {};

TEST_P(DecodesFrom, TheWindowsCodePage932Bytes)
{
    EXPECT_EQ(FromCp932(GetParam().cp932), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Characters, DecodesFrom,
                         ::testing::Values(Pair{"", ""}, Pair{"abc", "abc"}, Pair{"×", "\x81\x7E"},
                                           Pair{"○", "\x81\x9B"}, Pair{"●", "\x81\x9C"}, Pair{"あ", "\x82\xA0"},
                                           Pair{"ｱｸｾｽ", "\xB1\xB8\xBE\xBD"}, Pair{"①", "\x87\x40"},
                                           Pair{"漢字", "\x8A\xBF\x8E\x9A"},
                                           // the NEC-selected and the IBM row of one kanji
                                           Pair{"纊", "\xED\x40"}, Pair{"纊", "\xFA\x5C"},
                                           Pair{"%1 へのｱｸｾｽ中に不明なｴﾗｰが発生しました。",
                                                "%1 \x82\xD6\x82\xCC\xB1\xB8\xBE\xBD\x92\x86\x82\xC9\x95\x73\x96\xBE"
                                                "\x82\xC8\xB4\xD7\xB0\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82"
                                                "\xB5\x82\xBD\x81\x42"}));

TEST(FromCp932, RoundTripsWhatToCp932Encoded)
{
    for (const char *utf8 : {"taro>hello", "たろう>こんにちは", "ｱｲｳ ｴｵ", "×○●", "①②③ⅰⅱ", "全角　空白"}) {
        const auto bytes = ToCp932(utf8);
        ASSERT_TRUE(bytes.has_value()) << utf8;
        EXPECT_EQ(FromCp932(*bytes), utf8);
    }
}

struct BadBytes {
    const char *name;
    std::string cp932;
    std::string utf8;
};

class DecodesBadBytes : public ::testing::TestWithParam<BadBytes> {};

TEST_P(DecodesBadBytes, AsReplacementCharactersAndCarriesOn)
{
    EXPECT_EQ(FromCp932(GetParam().cp932), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DecodesBadBytes,
                         ::testing::Values(
                             // a lead byte at the very end: the peer's line was cut in the middle of a character
                             BadBytes{"TruncatedLeadByteAtTheEnd", "ab\x82", "ab" + kReplacement},
                             BadBytes{"LoneLeadByte", "\x82", kReplacement},
                             // a lead byte whose next byte cannot be a second byte gives up only itself
                             BadBytes{"LeadByteBeforeASpace", "\x82 x", kReplacement + " x"},
                             BadBytes{"LeadByteBeforeADigit",
                                      "\x82"
                                      "1\x82\xA0",
                                      kReplacement + "1あ"},
                             // but any byte of the second-byte range completes the pair: 82 82 is a full-width b
                             BadBytes{"LeadByteTakesALeadByteAsItsSecondByte", "\x82\x82\xA0", "ｂ" + kReplacement},
                             // a well-formed pair that names no character counts as one character
                             BadBytes{"UnassignedPair", "a\x85\x40z", "a" + kReplacement + "z"},
                             BadBytes{"TwoUnassignedPairs", "\x85\x40\x85\x41", kReplacement + kReplacement},
                             // single bytes that are no character at all
                             BadBytes{"ByteA0", "\xA0", kReplacement}, BadBytes{"ByteFD", "\xFD", kReplacement},
                             BadBytes{"ByteFFBetweenText", "\x82\xA0\xFF\x82\xA2", "あ" + kReplacement + "い"}),
                         [](const ::testing::TestParamInfo<BadBytes> &info) { return std::string(info.param.name); });

TEST(FromCp932, NeverFailsAndAlwaysGivesValidUtf8ForAnySingleByteOrPair)
{
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        const std::string text = FromCp932(one);
        ASSERT_FALSE(text.empty()) << "byte " << a;
        ASSERT_TRUE(IsValidUtf8(text)) << "byte " << a;
        for (int b = 0; b < 256; ++b) {
            // '!' can never be the second byte of a pair, so it must come through as itself
            const std::string two{static_cast<char>(a), static_cast<char>(b), '!'};
            const std::string decoded = FromCp932(two);
            ASSERT_TRUE(IsValidUtf8(decoded)) << a << " " << b;
            ASSERT_EQ(decoded.back(), '!') << a << " " << b;
        }
    }
}

TEST(FromCp932, KeepsDecodingAfterBadBytes)
{
    EXPECT_EQ(FromCp932("\x82"), kReplacement);
    EXPECT_EQ(FromCp932("\x82\xA0"), "あ");
}

// ---------------------------------------------------------------------------------------------
// Where the systems' tables differ

namespace {

struct TableRow {
    const char *name;
    std::string cp932;
    std::optional<std::string> posix;   // what the bytes read as on Linux; nullopt: no character
    std::optional<std::string> windows; // and on Windows
};

void PrintTo(const TableRow &row, std::ostream *out)
{
    *out << row.name;
}

} // namespace

class TablesDiffer : public ::testing::TestWithParam<TableRow> {};

TEST_P(TablesDiffer, AndEachSystemReadsAndWritesItsOwnTable)
{
    const TableRow &row = GetParam();
    const std::optional<std::string> &expected = kWindowsTable ? row.windows : row.posix;
    EXPECT_EQ(FromCp932(row.cp932), expected.value_or(kReplacement));
    if (expected) {
        EXPECT_EQ(ToCp932(*expected), std::optional<std::string>(row.cp932));
    }
    // The other system's character, where this one has none, is refused.
    const std::optional<std::string> &other = kWindowsTable ? row.posix : row.windows;
    if (!expected && other) {
        EXPECT_EQ(ToCp932(*other), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TablesDiffer,
                         ::testing::Values(
                             // Windows reads the single byte 80 as U+0080 and writes U+0080 back as it
                             TableRow{"Byte80", "\x80", std::nullopt, "\xC2\x80"}),
                         [](const ::testing::TestParamInfo<TableRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Cutting without splitting a character

struct Prefix {
    std::string cp932;
    std::size_t maxBytes;
    std::size_t length;
};

class WholeCharPrefixOf : public ::testing::TestWithParam<Prefix> {};

TEST_P(WholeCharPrefixOf, NeverEndsInsideATwoByteCharacter)
{
    const Prefix p = GetParam();
    EXPECT_EQ(WholeCharPrefix(p.cp932, p.maxBytes), p.length) << "max " << p.maxBytes;
}

INSTANTIATE_TEST_SUITE_P(Strings, WholeCharPrefixOf,
                         ::testing::Values(Prefix{"", 6, 0}, Prefix{"abc", 6, 3}, Prefix{"abcdef", 6, 6},
                                           Prefix{"abcdefg", 6, 6}, Prefix{"abcdefg", 0, 0},
                                           // あいう is 6 bytes; aあいう would put the second byte of う at byte 7
                                           Prefix{"\x82\xA0\x82\xA2\x82\xA4", 6, 6},
                                           Prefix{"a\x82\xA0\x82\xA2\x82\xA4", 6, 5}, Prefix{"abcde\x82\xA0", 6, 5},
                                           Prefix{"\x82\xA0", 1, 0},
                                           // half-width katakana are one byte each, though above 0x80
                                           Prefix{"\xB1\xB2\xB3\xB4\xB5\xB6\xB7", 6, 6},
                                           // a second byte in the lead-byte range is still a second byte
                                           Prefix{"\x81\x9C\x81\x9B\x81\x7E\x81", 6, 6},
                                           Prefix{"a\x81\x9C\x81\x9B", 4, 3},
                                           // a lead byte with its second byte cut off is not a whole character
                                           Prefix{"ab\x82", 6, 2}, Prefix{"\x82", 6, 0}));

TEST(WholeCharPrefix, OfTwentyFiveJapaneseCharactersIsFiftyBytes)
{
    std::string text;
    for (int i = 0; i < 26; ++i)
        text += "\x82\xA0";
    EXPECT_EQ(WholeCharPrefix(text, 50), 50u);
    EXPECT_EQ(WholeCharPrefix("x" + text, 50), 49u);
}

TEST(IsLeadByte, CoversExactly0x81To0x9FAnd0xE0To0xFC)
{
    for (int b = 0; b < 256; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), lead) << b;
    }
}
