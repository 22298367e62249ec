// The reply reader and the parsers of reply lines.
#include "term/ftp/FtpReply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qorm::ftp;

namespace {

struct ReaderCase {
    const char* name;
    std::vector<std::string> reads;  // what each read delivers
    bool acceptLF;
    std::vector<std::string> lines;  // lines cut, in order
    size_t heldAfter;                // bytes still held at the end
};

// Feeds the reads one by one, cutting every complete line after each, as the engine does.
std::vector<std::string> Feed(TFtpReplyReader& r, const ReaderCase& c)
{
    std::vector<std::string> out;
    for (const std::string& chunk : c.reads) {
        EXPECT_LE(chunk.size(), r.FreeLength());
        std::memcpy(r.FreeSpace(), chunk.data(), chunk.size());
        r.Commit(chunk.size());
        std::string line;
        while (r.Held() > 0 && r.NextLine(c.acceptLF, line))
            out.push_back(line);
    }
    return out;
}

class ReplyReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReplyReaderTable, CutsLines)
{
    const ReaderCase& c = GetParam();
    TFtpReplyReader r;
    EXPECT_EQ(Feed(r, c), c.lines);
    EXPECT_EQ(r.Held(), c.heldAfter);
}

const std::string NulLine = std::string("220 a\0b\r\n", 9);

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyReaderTable,
    ::testing::Values(
        ReaderCase{"OneLine", {"220 ready\r\n"}, true, {"220 ready"}, 0},
        ReaderCase{"SplitAcrossReads", {"22", "0 rea", "dy\r", "\n"}, true, {"220 ready"}, 0},
        ReaderCase{"SeveralInOneRead",
                   {"220-first\r\n220-second\r\n220 last\r\n"},
                   true,
                   {"220-first", "220-second", "220 last"},
                   0},
        ReaderCase{"LastLineIncomplete", {"230 ok\r\n150 Open"}, true, {"230 ok"}, 8},
        ReaderCase{"BareLFWithAcceptLF", {"220 a\n220 b\n"}, true, {"220 a", "220 b"}, 0},
        // Without ftpAcceptLF a bare LF does not end a line: it stays inside the next one.
        ReaderCase{"BareLFWithoutAcceptLF", {"220 a\n220 b\r\n"}, false, {"220 a\n220 b"}, 0},
        ReaderCase{"BareLFWaitsForCRLF", {"220 a\n"}, false, {}, 6},
        ReaderCase{"CRLFWithoutAcceptLF", {"220 a\r\n"}, false, {"220 a"}, 0},
        ReaderCase{"TrailingCRsRemoved", {"220 a\r\r\n"}, true, {"220 a"}, 0},
        ReaderCase{"LoneCRIsNoEnd", {"220 a\rb\r\n"}, false, {"220 a\rb"}, 0},
        ReaderCase{"EmptyLine", {"\r\n220 x\r\n"}, true, {"", "220 x"}, 0},
        // A zero byte ends the text: the line end behind it is never found.
        ReaderCase{"ZeroByteHidesTheRest", {NulLine, "230 more\r\n"}, true, {}, 19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyReader, HoldsAtMost4095BytesThenTakesNothing)
{
    TFtpReplyReader r;
    const std::string big(5000, 'x');
    size_t taken = 0;
    while (r.FreeLength() > 0) {
        const size_t n = std::min(r.FreeLength(), big.size() - taken);
        std::memcpy(r.FreeSpace(), big.data() + taken, n);
        r.Commit(n);
        taken += n;
    }
    EXPECT_EQ(taken, 4095u);
    EXPECT_EQ(r.Held(), 4095u);
    std::string line;
    EXPECT_FALSE(r.NextLine(true, line));
    // A commit beyond the free space is cut to it; the zero byte always fits.
    r.Commit(10);
    EXPECT_EQ(r.Held(), 4095u);
}

TEST(ReplyReader, LineOfExactly4094BytesPlusLFIsCut)
{
    TFtpReplyReader r;
    std::string text = "220 " + std::string(4090, 'y') + "\n";
    ASSERT_EQ(text.size(), 4095u);
    std::memcpy(r.FreeSpace(), text.data(), text.size());
    r.Commit(text.size());
    std::string line;
    ASSERT_TRUE(r.NextLine(true, line));
    EXPECT_EQ(line.size(), 4094u);
    EXPECT_EQ(r.Held(), 0u);
    EXPECT_EQ(r.FreeLength(), 4095u);
}

struct CodeCase {
    const char* line;
    bool hasCode;
    bool continuation;
    int code;
};

TEST(ReplyCode, Table)
{
    const CodeCase cases[] = {
        {"220 ready", true, false, 220},
        {"220-more follows", true, true, 220},
        {"220", true, false, 220},
        {"230-", true, true, 230},
        {"", false, false, 0},
        {" 220 leading blank", false, false, 0},
        {"hello", false, false, 0},
        {"2x", true, false, 2},
        // A hostile code never reaches 65536, which a 16-bit result would read as 0.
        {"65536 wraps", true, false, 65535},
        {"99999999999999999999999 big", true, false, 65535},
    };
    for (const CodeCase& c : cases) {
        const TFtpReplyCode rc = ReplyCode(c.line);
        EXPECT_EQ(rc.HasCode, c.hasCode) << c.line;
        EXPECT_EQ(rc.Continuation, c.continuation) << c.line;
        EXPECT_EQ(rc.Code, c.code) << c.line;
    }
}

// What each line is within the reply it belongs to: "F215" ends a reply with 215, "C215" is a
// line of an unfinished reply with 215, "-" is a line without a code.
std::string Reading(const TFtpReplyCode& rc)
{
    if (!rc.HasCode)
        return "-";
    return (rc.Continuation ? "C" : "F") + std::to_string(rc.Code);
}

struct PairingCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lines; // line, its reading
};

class ReplyPairingTable : public ::testing::TestWithParam<PairingCase> {};

TEST_P(ReplyPairingTable, KeepsLinesWithTheirReply)
{
    const PairingCase& c = GetParam();
    std::string bytes;
    std::vector<std::string> expected;
    for (const auto& [line, reading] : c.lines) {
        bytes += line + "\r\n";
        expected.push_back(reading);
    }
    TFtpReplyReader r;
    ASSERT_LE(bytes.size(), r.FreeLength());
    std::memcpy(r.FreeSpace(), bytes.data(), bytes.size());
    r.Commit(bytes.size());
    std::vector<std::string> got;
    std::string line;
    TFtpReplyCode rc;
    while (r.NextReplyLine(true, line, rc))
        got.push_back(Reading(rc));
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyPairingTable,
    ::testing::Values(
        PairingCase{"SingleLines", {{"220 ready", "F220"}, {"230", "F230"}, {"257 \"/\"", "F257"}}},
        // Only the reply's own code with a blank or the line end behind it ends the reply.
        PairingCase{"InnerLinesNeverEndTheReply",
                    {{"215-System status", "C215"},
                     {"2024 is a number", "C215"},
                     {"12 foo", "C215"},
                     {"1234 x", "C215"},
                     {"220-other code", "C215"},
                     {"220 other code", "C215"},
                     {"", "C215"},
                     {"no digits", "C215"},
                     {" 215 indented", "C215"},
                     {"215x", "C215"},
                     {"2150 longer", "C215"},
                     {"215-still open", "C215"},
                     {"215 UNIX", "F215"},
                     {"257 next reply", "F257"}}},
        PairingCase{"CodeAloneEndsTheReply", {{"230-Welcome", "C230"}, {"230", "F230"}, {"200 ok", "F200"}}},
        PairingCase{"RepliesBackToBack",
                    {{"150-opening", "C150"},
                     {"150 opened", "F150"},
                     {"226-done", "C226"},
                     {"150 text", "C226"},
                     {"226 closed", "F226"}}},
        // A line that is not a well-formed start is read alone and opens nothing: its digits
        // are its code, and the next line is read afresh.
        PairingCase{"MalformedStartsAreReadAlone",
                    {{"25 two digits", "F25"},
                     {"2x", "F2"},
                     {"1234 four digits", "F1234"},
                     {"2024-four digits", "C2024"},
                     {"230 ok", "F230"},
                     {"hello", "-"},
                     {"", "-"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply cut off by the end of a connection does not swallow the next connection's lines.
TEST(ReplyPairing, ANewConnectionBeginsOutsideAnyReply)
{
    TFtpReplyReader r;
    const std::string first = "220-Welcome\r\n";
    std::memcpy(r.FreeSpace(), first.data(), first.size());
    r.Commit(first.size());
    std::string line;
    TFtpReplyCode rc;
    ASSERT_TRUE(r.NextReplyLine(true, line, rc));
    EXPECT_EQ(Reading(rc), "C220");
    r.Clear();
    const std::string second = "421 Too many users\r\n";
    std::memcpy(r.FreeSpace(), second.data(), second.size());
    r.Commit(second.size());
    ASSERT_TRUE(r.NextReplyLine(true, line, rc));
    EXPECT_EQ(Reading(rc), "F421");
}

TEST(ParseReplyNumber, Table)
{
    struct Case {
        const char* text;
        int64_t value;
        const char* rest;
    };
    const Case cases[] = {
        {"213 5368709120", 213, " 5368709120"},
        {"  \t\r\n42x", 42, "x"},
        {"-17 a", -17, " a"},
        {"+8", 8, ""},
        {"abc", 0, "abc"},
        {"", 0, ""},
        {"99999999999999999999999", INT64_MAX, ""},
    };
    for (const Case& c : cases) {
        int64_t n = -1;
        const char* p = ParseReplyNumber(c.text, n);
        EXPECT_EQ(n, c.value) << c.text;
        EXPECT_STREQ(p, c.rest) << c.text;
    }
    int64_t size = 0;
    int64_t code = 0;
    ParseReplyNumber(ParseReplyNumber("213 5368709120", code), size);
    EXPECT_EQ(size, 5368709120LL);
    EXPECT_EQ(ParseReplyNumber(nullptr, code), nullptr);
    EXPECT_EQ(SkipBlanks(nullptr), nullptr);
}

TEST(ParseQuotedText, Table)
{
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {" \"/pub/files\" is current directory", "/pub/files"},
        {" \"/a \"\"quoted\"\" dir\" created", "/a \"quoted\" dir"},
        {" \"\"\"\"\"\"", "\"\""},
        {" \"\"", ""},
        {" /no/quotes", ""},
        {" \"unterminated", "unterminated"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = "junk";
        ParseQuotedText(c.text, s);
        EXPECT_EQ(s, c.name) << c.text;
    }
}

} // namespace
