/*
 * Table-driven tests of the panel's plain helpers: padding, normalising and checking addresses,
 * splitting stored lists and input labels, decoding a display reply, translating typed keys and
 * choosing the poll interval. Each test loops over a table of input and expected result and prints
 * the input on failure. None of them needs a window or the fixture.
 */
#include "remote/panel/PanelLogic.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using namespace qorm::panel;
using Strings = std::vector<std::string>;

// Each dot-separated part is read as an integer, with 0 for anything that is not one, and padded
// to three digits. A sign stays in front of the digits, and an empty input gives one part.
TEST(PanelLogic, PadIP)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"10.1.2.3", "010.001.002.003"},
        {"", "000"},
        {"1.", "001.000"},
        {"1234.5.6.7", "1234.005.006.007"},   // parts are neither limited nor cut
        {"192.168.000.010", "192.168.000.010"},
        {"a.b", "000.000"},                   // not integers: 0
        {"-5.1", "-005.001"},
        {" 7.8", "000.008"},                  // a blank makes a part no integer
        {"1..2", "001.000.002"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadIP(c.in), c.out) << '"' << c.in << '"';
}

// Each part is reduced to its low 8 bits: 300 - 256 = 44, and -1 gives 255. Without a dot the text
// is cut into three-character groups, and an incomplete last group is dropped, so "12345" gives
// "123".
TEST(PanelLogic, NormalizeIP)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"192.168.000.010", "192.168.0.10"},
        {"300.1.1.1", "44.1.1.1"},           // low 8 bits, not clamped to 255
        {"1..2", "1.0.2"},
        {"1.2.3.4.5", "1.2.3.4."},           // a fifth part dropped, trailing dot stays
        {"1.2.3.4.", "1.2.3.4."},
        {"192168000010", "192.168.0.10"},    // no dot: groups of three characters
        {"12345", "123"},
        {"12", ""},
        {"", ""},
        {"-1.0.0.1", "255.0.0.1"},
        {"x.2", "0.2"},
        {"127.000.000.002", "127.0.0.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeIP(c.in), c.out) << '"' << c.in << '"';
}

// An empty text gives no entries, but a lone comma gives two empty ones.
TEST(PanelLogic, SplitStoredList)
{
    const struct {
        const char* in;
        Strings out;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A,B", {"A", "B"}},
        {"A,", {"A", ""}},
        {",A", {"", "A"}},
        {",", {"", ""}},
        {" A , B", {" A ", " B"}}, // nothing trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitStoredList(c.in), c.out) << '"' << c.in << '"';
}

// CR ends a label as a comma does, and an LF that follows is kept at the start of the next. So
// "A\r\rB" gives "A", an empty line holding only the LF, and "\nB".
TEST(PanelLogic, SplitLabels)
{
    const struct {
        const char* in;
        Strings out;
    } cases[] = {
        {"In 1,In 2,In 3,In 4", {"In 1", "In 2", "In 3", "In 4"}},
        {"", {}},
        {"A,B", {"A", "B"}},                          // fewer than four
        {"A,B,", {"A", "B", ""}},
        {"A,B,C,D,E", {"A", "B", "C", "D", "E"}},
        {"A\r\nB,C", {"A", "\nB", "C"}},              // a line break ends a label; LF joins the next
        {"A\nB", {"A", "\nB"}},
        {"A\r\n", {"A"}},                             // a final break adds no line
        {"A\r\rB", {"A", "\n", "\nB"}},               // CR alone ends a line, the empty line stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLabels(c.in), c.out) << '"' << c.in << '"';
}

// The flags form a 22-bit mask. The seven flag characters are bits 0 to 6, and the fifteen after
// the unused character are bits 7 to 21. For example, "100000100001011" lights bits 7, 13, 18, 20
// and 21. Only '1' counts as lit. The weight loses its blanks and control characters; the lower
// display is not trimmed.
TEST(PanelLogic, DecodeDisplay)
{
    // 8 weight, 16 lower display, 7 flags, 1 unused, 15 flags, 4 unused.
    const std::string full = "  1250.5" "NET  1250.5 kg  " "0101001" "1" "100000100001011" "xxxx";
    ASSERT_EQ(full.size(), 51u);
    // Builds a mask with one bit set for each listed index.
    auto bits = [](std::initializer_list<int> lit) {
        uint32_t v = 0;
        for (int b : lit)
            v |= 1u << b;
        return v;
    };
    const uint32_t fullFlags = bits({1, 3, 6, 7, 13, 18, 20, 21});
    const struct {
        std::string in;
        std::string weight, lower;
        uint32_t flags;
    } cases[] = {
        {full, "1250.5", "NET  1250.5 kg  ", fullFlags},
        {std::string(51, '1'), "11111111", "1111111111111111", (1u << 22) - 1},
        {std::string(51, 'x'), "xxxxxxxx", "xxxxxxxxxxxxxxxx", 0},        // only "1" lights
        {"   12", "12", "", 0},                                             // short reply
        {"  -12.5 lower", "-12.5", "lower", 0},
        {full.substr(0, 30), "1250.5", "NET  1250.5 kg  ", bits({1, 3})}, // flags past the end unlit
        {std::string("\t5\x01     ") + std::string(16, ' ') + "1", "5", std::string(16, ' '), 1},
        {full + "1111111111", "1250.5", "NET  1250.5 kg  ", fullFlags},
        {std::string("12") + '\0' + std::string(48, '1'), "12", "", 0},   // NUL ends the text
    };
    for (const auto& c : cases) {
        const TDisplayFields f = DecodeDisplay(c.in);
        EXPECT_EQ(f.Weight, c.weight) << c.in;
        EXPECT_EQ(f.Lower, c.lower) << c.in;
        EXPECT_EQ(f.Flags, c.flags) << c.in;
    }
}

TEST(PanelLogic, ReplyTextStopsAtTheTerminatorOrTheMaximum)
{
    char buffer[53];
    std::memset(buffer, 'A', sizeof buffer);
    // The buffer holds no terminator, so the maximum alone limits the read to 51 of the 53
    // characters.
    EXPECT_EQ(ReplyText(buffer, 51).size(), 51u);
    buffer[5] = '\0';
    EXPECT_EQ(ReplyText(buffer, 51), "AAAAA");
}

TEST(PanelLogic, TypedKeys)
{
    const struct {
        unsigned char ch;
        int code;
        bool swallow, clear;
    } cases[] = {
        {'/', 5, false, false}, {8, 127, false, false}, {13, 13, true, true},
        {27, 2, false, false},  {'a', 'a', false, false}, {'5', '5', false, false},
        {0xE9, -23, false, false}, {0x80, -128, false, false}, {0xFF, -1, false, false},
        {0x7F, 127, false, false},
    };
    for (const auto& c : cases) {
        // Carriage return is the only key that is swallowed and clears the line. Bytes from 0x80
        // up come out as signed values, for example 0xE9 = 233 - 256 = -23, while 0x7F stays 127.
        const TTypedKey k = TranslateTypedKey(c.ch);
        EXPECT_EQ(k.Code, c.code) << int(c.ch);
        EXPECT_EQ(k.Swallow, c.swallow) << int(c.ch);
        EXPECT_EQ(k.ClearLine, c.clear) << int(c.ch);
    }
}

// The panel names a bad list entry by the rule the library applies to it.
TEST(PanelLogic, TerminalAddresses)
{
    // A valid address has exactly four parts, each of one to three digits with a value of 0 to
    // 255. "0001", blanks, a sign and a trailing dot are all rejected.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"127.000.000.002", true}, {"1.2.3.4", true}, {"255.255.255.255", true}, {"000.000.000.000", true},
        {"256.0.0.1", false},      {"1.2.3", false},  {"1.2.3.4.", false},       {"1.2.3.4.5", false},
        {"1..3.4", false},         {"0001.2.3.4", false}, {"a.b.c.d", false},    {"", false},
        {" 1.2.3.4", false},       {"1.2.3.4 ", false},   {"-1.2.3.4", false},   {"1.2.3.999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTerminalAddress(c.text), c.valid) << '"' << c.text << '"';
    // Returns the index of the first invalid entry, or -1 when all are valid or the list is empty.
    EXPECT_EQ(FirstBadAddress({"1.2.3.4", "1.2.3.400", "x"}), 1);
    EXPECT_EQ(FirstBadAddress({"1.2.3.4", "5.6.7.8"}), -1);
    EXPECT_EQ(FirstBadAddress({}), -1);
}

// The net scan's subnet: three parts by the same rule.
TEST(PanelLogic, Subnets)
{
    // A subnet has exactly three parts, and a part of blanks fails.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.001", true},
        {"255.255.255", true},
        {"000.000.000", true},
        {"999.999.999", false},
        {"192.168.256", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {"1.2.", false},
        {"127.000.  ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSubnet(c.text), c.valid) << '"' << c.text << '"';
}

TEST(PanelLogic, PollIntervalIsRaisedToTheMinimum)
{
    const struct {
        int stored, minimum, interval;
    } cases[] = {
        {0, 100, 100}, {-5, 250, 250}, {50, 100, 100}, {300, 100, 300},
        {0, 0, InitialMinimumRefreshInterval}, {20, -1, InitialMinimumRefreshInterval},
    };
    // A stored interval below the minimum is raised to it. A minimum of zero or less is replaced
    // by InitialMinimumRefreshInterval, which then also raises a stored 20.
    for (const auto& c : cases)
        EXPECT_EQ(PollInterval(c.stored, c.minimum), c.interval) << c.stored << " " << c.minimum;
}
