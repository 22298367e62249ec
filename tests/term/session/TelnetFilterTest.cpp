// The Telnet filter and its negotiation, byte for byte: what reaches the terminal and what is
// answered, for reads as a host may split them.
#include "tests/term/session/RefTelnet.h"
#include "term/session/TelnetFilter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

using namespace qorm::telnet;

namespace {

// Each int is cut to a char, so 255 becomes the byte 0xFF; this lets a case mix the IAC, DO and SB
// constants with plain byte values.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

// Everything the filter sends and every echo change land in the one Replies string, in the order
// they happen, so a case can check the whole exchange against a single expected string.
class RecordingPeer final : public ITelnetPeer {
public:
    void TelnetSend(std::string_view bytes) override { Replies.append(bytes); }
    std::string TelnetTermType() override { return TermType; }
    std::string TelnetTermSize() override { return TermSize; }
    void TelnetRemoteEcho(bool on) override { Replies += on ? "<echo>" : "<no echo>"; }
    // The default size is 80 columns by 24 rows, each as two bytes with the high byte first.
    std::string TermType = "vt100";
    std::string TermSize = B({0, 80, 0, 24});
    std::string Replies;
};

// Receive is handed a writable copy and returns how many bytes at the front of that buffer are
// terminal data, so that prefix is the result; the check holds the count to the input length.
std::string Feed(TTelnetFilter& f, const std::string& bytes)
{
    std::string buf = bytes;
    const size_t n = f.Receive(buf.data(), buf.size());
    EXPECT_LE(n, bytes.size());
    return buf.substr(0, n);
}

// Fields after replies are positional, so a fifth value replaces the terminal type: the empty
// string in TerminalTypeWithoutTerminalIsDumb is answered with "dumb".
struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string data;    // what reaches the terminal
    std::string replies; // what goes back to the host (and echo changes)
    const char* termType = "vt100";
    std::string termSize = B({0, 80, 0, 24});
};

// gtest shows a failing parameter by its name instead of dumping its read vectors.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// TT is the host's DO for option 24 (terminal type); TTSend is that option's subnegotiation
// carrying the byte 1 (SEND).
const std::string TT = B({IAC, DO, 24});
const std::string TTSend = B({IAC, SB, 24, 1, IAC, SE});

class Negotiation : public ::testing::TestWithParam<Case> {};

// One filter takes every read, so state carries across read edges; the data is checked against the
// row and also against the reference filter run over all reads joined, which ties each split to
// the unsplit result.
TEST_P(Negotiation, AnswersAndFilters)
{
    const Case& c = GetParam();
    RecordingPeer peer;
    peer.TermType = c.termType;
    peer.TermSize = c.termSize;
    TTelnetFilter f(peer);
    std::string data, whole;
    for (const std::string& r : c.reads) {
        data += Feed(f, r);
        whole += r;
    }
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(peer.Replies, c.replies);
    EXPECT_EQ(data, qorm::telnet::test::ReferenceFilter(whole));
}

// 5000 bytes is past the 4096-byte payload that the bound cases below show still answered.
const std::string Long(5000, 'x');
// A TERMINAL-TYPE SEND whose payload (option, SEND and the rest) is n bytes long.
std::string TTSendOf(size_t n)
{
    // The payload counted is the option byte, the SEND byte and n - 2 filler bytes, so
    // TTSendOf(4096) holds 4096 bytes between IAC SB and IAC SE; callers pass n of at least 2.
    return B({IAC, SB, 24, 1}) + std::string(n - 2, 'p') + B({IAC, SE});
}
// The answer to a SEND: WILL for option 24, then the subnegotiation with 0 (IS) and the peer's
// type name.
const std::string TTAnswer = B({IAC, WILL, 24, IAC, SB, 24, 0}) + "vt100" + B({IAC, SE});

// Each Case name becomes the test's name through the lambda at the end, so names must be unique
// and usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, Negotiation,
    ::testing::Values(
        Case{"TerminalType", {TT, TTSend}, "", B({IAC, WILL, 24, IAC, SB, 24, 0}) + "vt100" + B({IAC, SE})},
        Case{"TerminalTypeWithoutTerminalIsDumb", {TT + TTSend}, "", B({IAC, WILL, 24, IAC, SB, 24, 0}) + "dumb" + B({IAC, SE}), ""},
        Case{"TerminalTypeSendNotAgreedIsIgnored", {TTSend}, "", ""},
        Case{"TerminalTypeNameDoublesIac", {TT, TTSend}, "", B({IAC, WILL, 24, IAC, SB, 24, 0, 'v', IAC, IAC, IAC, SE}), "v\xff"},
        Case{"Naws80x24", {B({IAC, DO, 31})}, "", B({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE})},
        Case{"NawsBeforeAnyTerminal", {B({IAC, DO, 31})}, "", B({IAC, WILL, 31}), "vt100", ""},
        Case{"NawsDoublesIac", {B({IAC, DO, 31})}, "", B({IAC, WILL, 31, IAC, SB, 31, 0, 255, 255, 0, 24, IAC, SE}), "vt100", B({0, 255, 0, 24})},
        Case{"DoEchoRefused", {B({IAC, DO, 1})}, "", B({IAC, WONT, 1})},
        Case{"WillEchoAgreed", {B({IAC, WILL, 1})}, "", B({IAC, DO, 1}) + "<echo>"},
        Case{"WontEchoAfterWillEcho", {B({IAC, WILL, 1}), B({IAC, WONT, 1})}, "", B({IAC, DO, 1}) + "<echo>" + B({IAC, DONT, 1}) + "<no echo>"},
        Case{"WillEchoTwiceAnsweredOnce", {B({IAC, WILL, 1, IAC, WILL, 1})}, "", B({IAC, DO, 1}) + "<echo>"},
        Case{"WillNawsRefused", {B({IAC, WILL, 31})}, "", B({IAC, DONT, 31})},
        Case{"DoBinaryTwice", {B({IAC, DO, 0}), B({IAC, DO, 0})}, "", B({IAC, WILL, 0})},
        Case{"DontNeverEnabled", {B({IAC, DONT, 24, IAC, WONT, 1})}, "", ""},
        Case{"DontAfterDo", {B({IAC, DO, 3, IAC, DONT, 3})}, "", B({IAC, WILL, 3, IAC, WONT, 3})},
        Case{"UnknownOptionRefusedEveryTime", {B({IAC, DO, 99, IAC, DO, 99})}, "", B({IAC, WONT, 99, IAC, WONT, 99})},
        Case{"StatusAscending",
             {B({IAC, DO, 5, IAC, WILL, 1, IAC, WILL, 3, IAC, SB, 5, 1, IAC, SE})},
             "",
             B({IAC, WILL, 5, IAC, DO, 1}) + "<echo>" + B({IAC, DO, 3}) +
                 B({IAC, SB, 5, 0, DO, 1, DO, 3, WILL, 5, IAC, SE})},
        Case{"StatusNotAgreedIsIgnored", {B({IAC, SB, 5, 1, IAC, SE})}, "", ""},
        Case{"CommandSplitAfterIac", {"a" + B({IAC}), B({DO, 24}) + "b"}, "ab", B({IAC, WILL, 24})},
        Case{"CommandSplitAfterVerb", {B({IAC, DO}), B({24})}, "", B({IAC, WILL, 24})},
        Case{"IacIac", {B({'a', IAC, IAC, 'b'})}, "a\xff"
                                                  "b",
             ""},
        Case{"IacIacSplit", {B({'a', IAC}), B({IAC, 'b'})}, "a\xff"
                                                            "b",
             ""},
        Case{"OtherCommandsDropped", {B({'a', IAC, 241, 'b', IAC, 249, IAC, 246, 'c', IAC, SE})}, "abc", ""},
        Case{"CrNulWithoutBinary", {B({65, 13, 0, 66, 13, 10})}, B({65, 13, 66, 13, 10}), ""},
        Case{"CrNulSplitOverReads", {B({65, 13}), B({0, 66})}, B({65, 13, 66}), ""},
        Case{"NulAloneStays", {B({65, 0, 66})}, B({65, 0, 66}), ""},
        Case{"CrNulWithBinary", {B({IAC, WILL, 0}), B({65, 13, 0, 66})}, B({65, 13, 0, 66}), B({IAC, DO, 0})},
        Case{"BinaryEndsWithWont", {B({IAC, WILL, 0, IAC, WONT, 0, 13, 0})}, B({13}), B({IAC, DO, 0, IAC, DONT, 0})},
        Case{"TextAroundSubnegotiation", {"a" + B({IAC, SB, 24, 1, IAC, SE}) + "b"}, "ab", ""},
        Case{"OversizedSubnegotiationDropped",
             {TT, B({IAC, SB, 24, 1}) + Long.substr(0, 3000), Long, B({IAC, SE}) + "z"},
             "z",
             B({IAC, WILL, 24})},
        Case{"OversizedSubnegotiationInOneRead",
             {TT + B({IAC, SB, 24, 1}) + Long + B({IAC, SE}) + "z" + TTSend},
             "z",
             B({IAC, WILL, 24, IAC, SB, 24, 0}) + "vt100" + B({IAC, SE})},
        Case{"OversizedSubnegotiationEndSplitAfterIac",
             {B({IAC, SB, 24}) + Long + B({IAC}), B({SE}) + "z"},
             "z",
             ""},
        Case{"DroppedSubnegotiationEndSplitAfterIac",
             {B({IAC, SB, 24}) + Long, "more" + B({IAC}), B({SE}) + "z"},
             "z",
             ""},
        // A payload of exactly the bound is answered, whole or split; one byte more is not.
        Case{"SubnegotiationAtTheBoundAnswered", {TT + TTSendOf(4096)}, "", TTAnswer},
        Case{"SubnegotiationAtTheBoundSplitAnswered",
             {TT + TTSendOf(4096).substr(0, 3000), TTSendOf(4096).substr(3000)},
             "",
             TTAnswer},
        Case{"SubnegotiationPastTheBoundDropped", {TT + TTSendOf(4097) + "z"}, "z", B({IAC, WILL, 24})},
        // Only IAC SE ends a dropped subnegotiation: an SE byte alone, even first in a read, is
        // payload.
        Case{"DroppedSubnegotiationSeAloneIsPayload",
             {B({IAC, SB, 24}) + Long, B({SE}) + "leak" + B({SE, IAC, SE}) + "z"},
             "z",
             ""},
        Case{"DroppedSubnegotiationSeInsideIsPayload",
             {B({IAC, SB, 24}) + Long, "more" + B({SE}) + "leak", B({IAC, SE}) + "z"},
             "z",
             ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// IAC SB opens in one read, the SEND byte and IAC arrive in the next and SE in a third; no answer
// goes out until IAC SE is complete, text on either side still passes, and nothing is held
// afterwards.
TEST(TelnetFilter, SubnegotiationOverThreeReadsAnswersWhenItEnds)
{
    RecordingPeer peer;
    TTelnetFilter f(peer);
    EXPECT_EQ(Feed(f, TT), "");
    // Drops the WILL sent for TT, so only the subnegotiation answer is compared below.
    peer.Replies.clear();
    EXPECT_EQ(Feed(f, "a" + B({IAC, SB, 24})), "a");
    EXPECT_EQ(Feed(f, B({1, IAC})), "");
    EXPECT_EQ(peer.Replies, "");
    EXPECT_EQ(Feed(f, B({SE}) + "b"), "b");
    EXPECT_EQ(peer.Replies, B({IAC, SB, 24, 0}) + "vt100" + B({IAC, SE}));
    EXPECT_EQ(f.TailLength(), 0u);
}

// About 4 MB of payload with no end: after each read the held tail must stay within a few bytes of
// the bound, and IAC SE still ends the subnegotiation so the following text passes.
TEST(TelnetFilter, EndlessSubnegotiationHoldsNoMoreThanItsBound)
{
    RecordingPeer peer;
    TTelnetFilter f(peer);
    Feed(f, B({IAC, SB, 24}));
    std::string chunk(4096, 'q');
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(Feed(f, chunk), "");
        // ASSERT stops at the first read over the bound instead of reporting it up to 1000 times.
        ASSERT_LE(f.TailLength(), TTelnetFilter::MaxSubnegotiation + 3);
    }
    EXPECT_EQ(Feed(f, B({IAC, SE}) + "after"), "after");
}

TEST(TelnetFilter, NawsAgainWhenTheSizeChanges)
{
    RecordingPeer peer;
    TTelnetFilter f(peer);
    f.SendTerminalSize(); // not asked yet: nothing
    EXPECT_EQ(peer.Replies, "");
    Feed(f, B({IAC, DO, 31}));
    // Drops the WILL and the first 80x24 report that answered the DO.
    peer.Replies.clear();
    // 132 is sent as its low byte with a zero high byte.
    peer.TermSize = B({0, 132, 0, 24});
    f.SendTerminalSize();
    EXPECT_EQ(peer.Replies, B({IAC, SB, 31, 0, 132, 0, 24, IAC, SE}));
}

// A size the host was told is not sent again; a new agreement hears it again.
TEST(TelnetFilter, NawsOnlyWhenTheSizeDiffersFromTheLastSent)
{
    RecordingPeer peer;
    TTelnetFilter f(peer);
    const std::string s80 = B({IAC, SB, 31, 0, 80, 0, 24, IAC, SE});
    const std::string s132 = B({IAC, SB, 31, 0, 132, 0, 24, IAC, SE});
    Feed(f, B({IAC, DO, 31}));
    EXPECT_EQ(peer.Replies, B({IAC, WILL, 31}) + s80);
    peer.Replies.clear();
    // Of the four calls only the first 132 and the return to 80 differ from the size last sent, so
    // the replies are s132 followed by s80.
    f.SendTerminalSize(); // unchanged
    peer.TermSize = B({0, 132, 0, 24});
    f.SendTerminalSize();
    f.SendTerminalSize();
    peer.TermSize = B({0, 80, 0, 24});
    f.SendTerminalSize();
    EXPECT_EQ(peer.Replies, s132 + s80);
    peer.Replies.clear();
    // DONT then DO is a new agreement: WONT and WILL are answered and 80x24 is sent again although
    // it was the last size sent.
    Feed(f, B({IAC, DONT, 31, IAC, DO, 31}));
    EXPECT_EQ(peer.Replies, B({IAC, WONT, 31, IAC, WILL, 31}) + s80);
}

// Plain text moves in blocks: a command, a NUL or a CR NUL anywhere in a long run (at every
// offset around the block edges), the run in place or shifted behind an earlier command,
// whole or split into reads of any size, must hand on what the byte-wise reference does.
TEST(TelnetFilter, LongPlainRunsMatchTheReferenceWhereverTheSpecialBytesFall)
{
    // 300 letters cycling A to Z, none of which the filter treats specially.
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 300; ++i)
            t += char('A' + i % 26);
        return t;
    }();
    // Each entry holds a byte the filter must act on: a doubled IAC, CR NUL, a lone NUL or CR, a
    // dropped command, or BINARY switched on, and on then off.
    const std::vector<std::string> specials = {
        B({IAC, IAC}),
        B({13, 0}),
        B({0}),
        B({13}),
        B({IAC, 241}),
        B({IAC, WILL, 0}), // BINARY on: a NUL stays after a CR
        B({IAC, WILL, 0, 13, 0, IAC, WONT, 0, 13, 0}),
    };
    for (const std::string& special : specials) {
        for (size_t at = 0; at < 140; ++at) {
            // A leading IAC IAC makes every later byte move one place back.
            for (const std::string& lead : {std::string(), B({IAC, IAC})}) {
                // The special is placed at offset at in the first copy of the text and again
                // between the two copies, with the optional lead shifting all of it by one byte.
                const std::string in = lead + text.substr(0, at) + special + text.substr(at) +
                                       special + text;
                const std::string want = qorm::telnet::test::ReferenceFilter(in);
                // Read sizes of 1, 31, 64, 97 and the whole input put the read edges at changing
                // offsets from the specials.
                for (size_t read : {size_t(1), size_t(31), size_t(64), size_t(97), in.size()}) {
                    RecordingPeer peer;
                    TTelnetFilter f(peer);
                    std::string got;
                    for (size_t pos = 0; pos < in.size(); pos += read)
                        got += Feed(f, in.substr(pos, read));
                    // The message names the special, its offset, the lead and the read size of the
                    // failing combination.
                    ASSERT_EQ(got, want) << "special " << ::testing::PrintToString(special)
                                         << " at " << at << " lead " << lead.size()
                                         << " reads of " << read;
                }
            }
        }
    }
}

// Every occurrence of the given byte is doubled and all other bytes are kept; an input without it,
// or an empty one, comes back unchanged.
TEST(TelnetFilter, DoubleChar)
{
    EXPECT_EQ(DoubleChar("abc", 255), "abc");
    EXPECT_EQ(DoubleChar(B({255, 1, 255}), 255), B({255, 255, 1, 255, 255}));
    EXPECT_EQ(DoubleChar("", 255), "");
}

} // namespace
