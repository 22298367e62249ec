/*
 * Table-driven checks of the text and colour helpers: decimal integer parsing through three entry
 * points that must agree, trimming from either end or both, UTF-8 validation over raw bytes, and
 * packing colour channels into one integer with red in the low byte. Each row states its input and
 * every expected result, so a new case needs only a new row.
 */
#include "platform/core/Color.h"
#include "platform/core/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, StrToIntTakesDecimalIntegersOnly)
{
    // The rows bracket the 32-bit range: INT32_MAX and INT32_MIN parse, one past either end fails,
    // and so do blanks on either side, a lone or doubled sign, and any non-digit.
    struct Case {
        const char* text;
        bool valid;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"1749", true, 1749},
        {"-5", true, -5},
        {"+7", true, 7},
        {"007", true, 7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12.5", false, 0},
        {"1,000", false, 0},
        {"0x10", false, 0},
        {"$10", false, 0},
        {"1e3", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"+-1", false, 0},
        {"-+1", false, 0},
        {"--1", false, 0},
        {"\xb9", false, 0},  // superscript one in Latin-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The sentinel 12345 shows that a failed TryStrToInt leaves its out-value untouched, while
        // StrToIntDef returns the given default and StrToInt throws an EConvertError that quotes
        // the input.
        int32_t value = 12345;
        EXPECT_EQ(qorm::TryStrToInt(c.text, value), c.valid);
        EXPECT_EQ(value, c.valid ? c.value : 12345);
        EXPECT_EQ(qorm::StrToIntDef(c.text, 400000), c.valid ? c.value : 400000);
        if (c.valid) {
            EXPECT_EQ(qorm::StrToInt(c.text), c.value);
        } else {
            try {
                qorm::StrToInt(c.text);
                ADD_FAILURE() << "converted";
            } catch (const qorm::EConvertError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid integer value");
            }
        }
    }
}

TEST(Text, TrimTakesBlanksAndControlCharactersOnly)
{
    struct Case {
        // The rows expect NUL, 0x01, 0x1F, tab, CR, LF and space to be removed, and 0x7F and bytes
        // above it to stay; std::string(..., n) keeps embedded NULs in the inputs.
        std::string text, left, right, both;
    } cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {"  12.5 kg  ", "12.5 kg  ", "  12.5 kg", "12.5 kg"},
        {std::string("\0\x01\x1f" "A\x1f\0", 6), std::string("A\x1f\0", 3), std::string("\0\x01\x1f" "A", 4), "A"},
        // 8-bit characters are text, not blanks: a signed char must not make them look small.
        {"\xa0\xe9 x \xff", "\xa0\xe9 x \xff", "\xa0\xe9 x \xff", "\xa0\xe9 x \xff"},
        {"\x7f", "\x7f", "\x7f", "\x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qorm::TrimLeft(c.text), c.left);
        EXPECT_EQ(qorm::TrimRight(c.text), c.right);
        EXPECT_EQ(qorm::Trim(c.text), c.both);
    }
}

TEST(Text, IsUtf8TakesWellFormedUtf8Only)
{
    struct Case {
        std::string text;
        bool utf8;
    } cases[] = {
        {"", true},
        {"PROGRAM.BAS", true},
        {"na\xc3\xafve-\xc3\xbc\xe2\x82\xac.txt", true}, // "naïve-ü€.txt"
        {"\xf0\x9f\x98\x80", true},                      // U+1F600
        {"\xf4\x8f\xbf\xbf", true},                      // U+10FFFF, the last
        {"r\xe9sum\xe9.txt", false},                     // Latin-1
        {"\xc3", false},                                 // cut short
        {"\xe2\x82", false},
        {"\x80", false},     // a stray continuation byte
        {"\xc0\xaf", false}, // overlong "/"
        {"\xe0\x80\xaf", false},
        {"\xf0\x80\x80\xaf", false},
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xff", false},
        {std::string("a\0b", 3), true},
    };
    // An embedded NUL counts as valid UTF-8 because the length comes from the std::string, not
    // from a terminator.
    for (const Case& c : cases)
        EXPECT_EQ(qorm::IsUtf8(c.text), c.utf8) << c.text;
}

TEST(Color, RedIsTheLowByte)
{
    // RGB packs red | green << 8 | blue << 16, so RGB(0x12, 0x34, 0x56) gives 0x563412; the
    // getters take 0xC0, 0xFF and 0xA0 back out of 0x00A0FFC0.
    static_assert(qorm::RGB(0xFF, 0, 0) == 0x0000FF);
    static_assert(qorm::RGB(0x12, 0x34, 0x56) == 0x563412);
    EXPECT_EQ(qorm::GetRValue(0x00A0FFC0), 0xC0);
    EXPECT_EQ(qorm::GetGValue(0x00A0FFC0), 0xFF);
    EXPECT_EQ(qorm::GetBValue(0x00A0FFC0), 0xA0);
}

} // namespace
