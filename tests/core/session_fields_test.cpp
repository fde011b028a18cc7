// The session dialog's field rules without the dialog: which port texts pass, which are not a
// number and which are out of range, and how long a name may be in code page 932 bytes.

#include "app/Cp932.h"
#include "net/SessionFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

using namespace pebble;

namespace {

struct PortCase {
    const char *text;
    PortCheck verdict;
    std::uint32_t port; // only for Ok
};

std::ostream &operator<<(std::ostream &os, const PortCase &c)
{
    os << '"';
    for (const char *p = c.text; *p; ++p) {
        if (*p == '\t')
            os << "\\t";
        else
            os << *p;
    }
    return os << '"';
}

class PortText : public ::testing::TestWithParam<PortCase> {};

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

} // namespace

TEST_P(PortText, IsJudgedAndOnlyAnAcceptedPortIsStored)
{
    const PortCase &c = GetParam();
    std::uint32_t port = kUntouched;
    EXPECT_EQ(CheckPortText(c.text, port), c.verdict);
    if (c.verdict == PortCheck::Ok)
        EXPECT_EQ(port, c.port);
    else
        EXPECT_EQ(port, kUntouched) << "a refused text must not set the port";
}

INSTANTIATE_TEST_SUITE_P(Table, PortText,
                         ::testing::Values(
                             // Not a number: nothing, blanks only, signs alone, a minus sign, other characters.
                             PortCase{"", PortCheck::NotANumber, 0}, PortCase{" ", PortCheck::NotANumber, 0},
                             PortCase{"   \t ", PortCheck::NotANumber, 0}, PortCase{"+", PortCheck::NotANumber, 0},
                             PortCase{"-", PortCheck::NotANumber, 0}, PortCase{"-1500", PortCheck::NotANumber, 0},
                             PortCase{"-0", PortCheck::NotANumber, 0}, PortCase{"++1500", PortCheck::NotANumber, 0},
                             PortCase{"+ 1500", PortCheck::NotANumber, 0}, PortCase{"1500+", PortCheck::NotANumber, 0},
                             PortCase{"15 00", PortCheck::NotANumber, 0}, PortCase{"1500x", PortCheck::NotANumber, 0},
                             PortCase{"x1500", PortCheck::NotANumber, 0}, PortCase{"0x5dc", PortCheck::NotANumber, 0},
                             PortCase{"1500.0", PortCheck::NotANumber, 0}, PortCase{"\n1500", PortCheck::NotANumber, 0},
                             PortCase{"1500\r", PortCheck::NotANumber, 0},
                             // Full-width digits are not decimal digits of the field's text.
                             PortCase{"\xEF\xBC\x91\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x90", PortCheck::NotANumber, 0},
                             // Numbers outside 1500..2000, also those too large for 32 bits.
                             PortCase{"0", PortCheck::OutOfRange, 0}, PortCase{"1499", PortCheck::OutOfRange, 0},
                             PortCase{"2001", PortCheck::OutOfRange, 0}, PortCase{"65535", PortCheck::OutOfRange, 0},
                             PortCase{"4294967295", PortCheck::OutOfRange, 0},
                             PortCase{"4294967296", PortCheck::OutOfRange, 0},
                             // 4294967296 + 1500 would wrap to 1500 in 32 bits.
                             PortCase{"4294968796", PortCheck::OutOfRange, 0},
                             PortCase{"18446744073709551616", PortCheck::OutOfRange, 0},
                             PortCase{"18446744073709553116", PortCheck::OutOfRange, 0},
                             PortCase{"99999999999999999999999999999999999999", PortCheck::OutOfRange, 0},
                             PortCase{"+2001", PortCheck::OutOfRange, 0}, PortCase{" 1499 ", PortCheck::OutOfRange, 0},
                             // Accepted: the bounds, blanks around, a plus sign directly before the digits,
                             // leading zeros.
                             PortCase{"1500", PortCheck::Ok, 1500}, PortCase{"2000", PortCheck::Ok, 2000},
                             PortCase{"1750", PortCheck::Ok, 1750}, PortCase{"+1500", PortCheck::Ok, 1500},
                             PortCase{" +1600", PortCheck::Ok, 1600}, PortCase{"  1999  ", PortCheck::Ok, 1999},
                             PortCase{"\t2000\t", PortCheck::Ok, 2000}, PortCase{"001500", PortCheck::Ok, 1500},
                             PortCase{"0000000000000000000001501", PortCheck::Ok, 1501}));

TEST(SessionPortRange, AcceptsExactlyFifteenHundredToTwoThousand)
{
    for (std::uint32_t n = 1400; n <= 2100; ++n) {
        std::uint32_t port = kUntouched;
        const PortCheck verdict = CheckPortText(std::to_string(n), port);
        if (n >= kMinPort && n <= kMaxPort) {
            EXPECT_EQ(verdict, PortCheck::Ok) << n;
            EXPECT_EQ(port, n);
        } else {
            EXPECT_EQ(verdict, PortCheck::OutOfRange) << n;
        }
    }
    EXPECT_EQ(kDefaultPort, 1500u);
}

TEST(SessionName, FitsUpToSixCodePage932Bytes)
{
    struct NameCase {
        const char *utf8;
        std::size_t bytes;
        bool fits;
    };
    const NameCase cases[] = {
        {"", 0, true},         {"taro", 4, true},     {"   ", 3, true},    // blanks only pass unchanged
        {"a>b", 3, true},                                                  // so does the line separator
        {"abcdef", 6, true},   {"abcdefg", 7, false}, {"太郎花", 6, true}, // three double-byte characters
        {"太郎花a", 7, false}, {"ﾀﾛｳﾀﾛｳ", 6, true},                        // half-width katakana are one byte each
        {"ﾀﾛｳﾀﾛｳﾀ", 7, false}, {"a太郎b", 6, true},   {"ab太郎b", 7, false},
    };
    for (const NameCase &c : cases) {
        const auto cp932 = text::ToCp932(c.utf8);
        ASSERT_TRUE(cp932) << c.utf8;
        EXPECT_EQ(cp932->size(), c.bytes) << c.utf8;
        EXPECT_EQ(NameFits(*cp932), c.fits) << c.utf8;
    }
}
