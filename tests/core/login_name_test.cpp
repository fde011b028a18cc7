// The display name a login name gives: at most 6 bytes of code page 932, never ending in half
// a two-byte character.

#include "app/Cp932.h"
#include "app/LoginName.h"

#include <gtest/gtest.h>

#include <string>

using namespace pebble;

namespace {

struct NameCase {
    const char *name;
    std::string login;   // code page 932
    std::string display; // code page 932
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

} // namespace

TEST_P(DisplayName, IsAtMostSixBytesOfWholeCharacters)
{
    const NameCase c = GetParam();
    const std::string display = DisplayNameFromLogin(c.login);
    EXPECT_EQ(display, c.display);
    EXPECT_LE(display.size(), kMaxNameBytes);
    EXPECT_EQ(text::WholeCharPrefix(display, display.size()), display.size()) << "ends in half a character";
}

INSTANTIATE_TEST_SUITE_P(
    Logins, DisplayName,
    ::testing::Values(
        NameCase{"EmptyStaysEmpty", "", ""}, NameCase{"ShortAsciiIsKept", "taro", "taro"},
        NameCase{"SixAsciiBytesAreKept", "hanako", "hanako"},
        NameCase{"SevenAsciiBytesLoseTheLast", "hanakos", "hanako"},
        NameCase{"LongAsciiIsCutAtSix", "administrator", "admini"},
        // たろう is exactly 6 bytes
        NameCase{"ThreeJapaneseCharactersAreKept", "\x82\xBD\x82\xEB\x82\xA4", "\x82\xBD\x82\xEB\x82\xA4"},
        NameCase{"FourJapaneseCharactersLoseTheLast", "\x82\xBD\x82\xEB\x82\xA4\x82\xBE", "\x82\xBD\x82\xEB\x82\xA4"},
        // aたろう: the sixth byte is the first half of う, so the name stops before it
        NameCase{"AHalfCharacterAtByteSixIsLeftOut", "a\x82\xBD\x82\xEB\x82\xA4", "a\x82\xBD\x82\xEB"},
        NameCase{"FiveAsciiThenJapaneseKeepsFive", "abcde\x82\xA0", "abcde"},
        // half-width katakana are one byte each
        NameCase{"HalfWidthKatakanaCountOneByteEach", "\xC0\xDB\xB3\xC0\xDB\xB3\xC0", "\xC0\xDB\xB3\xC0\xDB\xB3"},
        NameCase{"MixedWidthsCutAtACharacterBoundary", "\xC0\x82\xBD\x82\xEB\xB3", "\xC0\x82\xBD\x82\xEB\xB3"},
        NameCase{"MixedWidthsCutBeforeAWideCharacter", "\xC0\xDB\xB3\x82\xBD\x82\xEB", "\xC0\xDB\xB3\x82\xBD"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });
