// Cross-check of the VT100 parser against libvterm's tokeniser (Debian's libvterm 0.1.4, in
// 8-bit mode) on the same byte streams. Both sides are written as tokens:
//   cXX        a character byte            ^XX       a control character
//   ESC <b>    an escape sequence          CSI <b>   a control sequence (bytes after ESC [)
//   none       ours: a sequence dropped    OSC/DCS   libvterm: a control string
// For CSI tokens the numeric arguments are compared too: every argument libvterm read must be
// ours at the same place (ours may add the command's defaults for omitted ones).
//
// Intended differences (each one is a row of DifferenceCases below, asserted on both sides):
//  - C1 bytes 0x80-0x9F are characters here (the VT100 is a 7-bit terminal and the emulator
//    draws or drops 8-bit bytes); libvterm takes them as C1 controls (0x9B as CSI).
//  - CSI parameters: only digits and ";" (and "?" as the third byte) are valid; a sequence with
//    another private marker (">", "=", "<"), sub-parameters (":"), a byte from 0x7F up, or a
//    number past 32 bits is dropped as none. libvterm tokenises these (and wraps big numbers).
//  - An intermediate in a CSI ends its parameters and the sequence goes on to its final;
//    libvterm drops such a sequence up to the next parameter byte and prints the rest.
//  - DEL inside a sequence: dropped with the sequence here; libvterm ignores the DEL.
//  - Sequences the VT100 does not know, or with arguments it does not accept, end as none here
//    (unknown CSI finals, CUP with three arguments, unknown character sets, G2/G3
//    designations, OSC and DCS strings, whose text then prints); libvterm tokenises them all.
//  - ESC 1 / ESC 2 are accepted with command 0; libvterm reports an escape.
//  - VT52 mode (after ESC [ ? 2 l): ESC Y row column is one command here; libvterm has no
//    VT52 mode and reports ESC Y followed by two characters.
//  - Bounds: a sequence longer than 256 bytes is read to its final byte like a short one (only
//    its first 256 bytes are kept; a CSI's arguments are read as they come), and only a
//    number's first 255 digits count; more than 30000 arguments make a sequence none.
//    (libvterm 0.1.4's tokeniser crashes on a CSI with more than 16 arguments, so no such
//    stream is fed to it: an SGR of 33 arguments, whose last ones count here, is checked in
//    parser_test and scripts/vt100_sgr.test alone.)
//  - C0 controls the VT100 ignores (NUL, SOH ... and CAN/SUB outside a sequence) give none
//    here; libvterm reports some of them as controls. Both are left out of the comparison.
//  - Meaning rather than tokens: ESC [ 6 1 " p (select level 1) is a reset (RIS) here.
#include <gtest/gtest.h>

#include <vterm.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "term/emulator/IpVT100Parser.h"

using namespace qorm;

namespace {

struct TToken {
    std::string Text;
    std::vector<long> Args; // CSI only; LONG_MIN for an argument libvterm found omitted
    bool operator==(const TToken& Other) const { return Text == Other.Text; }
};
using TTokens = std::vector<TToken>;

std::string Hex(const char* Format, unsigned Value)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof Buffer, Format, Value);
    return Buffer;
}

// C0 controls without effect on a VT100.
bool IgnoredControl(unsigned char c)
{
    return c < 0x20 && !(c == 0x05 || (c >= 0x07 && c <= 0x0F) || c == 0x1B);
}

std::string Join(const TTokens& Tokens)
{
    std::string s;
    for (const TToken& t : Tokens)
        s += (s.empty() ? "" : " ") + t.Text;
    return s;
}

TTokens OurTokens(const std::string& Stream)
{
    TIpVT100Parser Parser;
    TTokens Tokens;
    for (unsigned char Ch : Stream) {
        switch (Parser.ProcessChar(Ch)) {
        case pctPending:
            break;
        case pctChar:
        case pct8bitChar:
            Tokens.push_back({Hex("c%02X", Ch), {}});
            break;
        case pctNone:
            if (!IgnoredControl(Ch))
                Tokens.push_back({"none", {}});
            break;
        case pctComplete: {
            const std::string Seq = Parser.tpGetSequence();
            TToken t;
            if (Parser.Command() == IpVT100Cmd::None)
                t.Text = "cmd0";
            else if (Seq.size() == 1 && static_cast<unsigned char>(Seq[0]) < 0x20)
                t.Text = Hex("^%02X", static_cast<unsigned char>(Seq[0]));
            else if (Seq.compare(0, 2, "\033[") == 0)
                t.Text = "CSI " + Seq.substr(2);
            else
                t.Text = "ESC " + Seq.substr(1);
            for (int i = 0; i < Parser.ArgumentCount(); ++i)
                t.Args.push_back(Parser.tpGetArgument(i));
            Tokens.push_back(t);
            break;
        }
        }
    }
    return Tokens;
}

int OnText(const char* Bytes, size_t Len, void* User)
{
    // libvterm offers the rest of the input; take the characters, as its state layer does.
    auto& Tokens = *static_cast<TTokens*>(User);
    size_t n = 0;
    for (; n < Len; ++n) {
        const auto c = static_cast<unsigned char>(Bytes[n]);
        if (c < 0x20 || (c >= 0x80 && c < 0xA0))
            break;
        Tokens.push_back({Hex("c%02X", c), {}});
    }
    return static_cast<int>(n);
}

int OnControl(unsigned char Control, void* User)
{
    auto& Tokens = *static_cast<TTokens*>(User);
    if (Control >= 0x80 && Control < 0xA0) // libvterm turns ESC 0x40..0x5F into C1
        Tokens.push_back({"ESC " + std::string(1, static_cast<char>(Control - 0x40)), {}});
    else if (!IgnoredControl(Control))
        Tokens.push_back({Hex("^%02X", Control), {}});
    return 1;
}

int OnEscape(const char* Bytes, size_t Len, void* User)
{
    static_cast<TTokens*>(User)->push_back({"ESC " + std::string(Bytes, Len), {}});
    return 1;
}

int OnCsi(const char* Leader, const long Args[], int ArgCount, const char* Intermed,
          char Command, void* User)
{
    TToken t;
    t.Text = std::string("CSI ") + (Leader ? Leader : "");
    for (int i = 0; i < ArgCount; ++i) {
        const bool Missing = CSI_ARG_IS_MISSING(Args[i]);
        if (!Missing)
            t.Text += std::to_string(CSI_ARG(Args[i]));
        t.Args.push_back(Missing ? LONG_MIN : CSI_ARG(Args[i]));
        if (i + 1 < ArgCount)
            t.Text += CSI_ARG_HAS_MORE(Args[i]) ? ":" : ";";
    }
    t.Text += std::string(Intermed ? Intermed : "") + Command;
    static_cast<TTokens*>(User)->push_back(t);
    return 1;
}

int OnOsc(const char* Command, size_t Len, void* User)
{
    static_cast<TTokens*>(User)->push_back({"OSC " + std::string(Command, Len), {}});
    return 1;
}

int OnDcs(const char* Command, size_t Len, void* User)
{
    static_cast<TTokens*>(User)->push_back({"DCS " + std::string(Command, Len), {}});
    return 1;
}

TTokens VtermTokens(const std::string& Stream)
{
    static const VTermParserCallbacks Callbacks = {OnText, OnControl, OnEscape, OnCsi,
                                                   OnOsc,  OnDcs,     nullptr};
    TTokens Tokens;
    VTerm* Vt = vterm_new(25, 80);
    vterm_set_utf8(Vt, 0);
    vterm_parser_set_callbacks(Vt, &Callbacks, &Tokens);
    vterm_input_write(Vt, Stream.data(), Stream.size());
    vterm_free(Vt);
    return Tokens;
}

// The standard VT100 subset. "\033" is ESC; octal escapes never swallow the next character.
const std::string StandardStreams[] = {
    "Hello, World! ~{|}",
    "\240\351\377\177", // 8-bit characters and DEL outside a sequence
    "\a\b\t\n\v\f\r\016\017\005",
    "\033[H\033[2J\033[1;1HHello\033[7mInv\033[0m\r\n\033[2;10H\033(0lqqk\033(B\033[K",
    "\033[12;40H\033[40f\033[;5H\033[7;H\033[f",
    "\033[A\033[0A\033[3B\033[C\033[44D",
    "\033[J\033[0J\033[1J\033[2J\033[K\033[1K\033[2K",
    "\033[@\033[3@\033[P\033[2P\033[L\033[4L\033[M\033[X\033[9X",
    "\033[m\033[0m\033[1;4;5;7m\033[1;;7m\033[30;47m\033[22;24;25;27m",
    "\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m",
    "\033[5n\033[6n\033[c\033[0c\033[x\033[1x\033[2;1y\033[g\033[3g\033[1q\033[0;1;2;3q",
    "\033[4h\033[20l\033[4;20h\033[?1h\033[?3l\033[?5h\033[?6l\033[?7h\033[?8l\033[?25h",
    "\033[r\033[5;20r\033[s\033[u",
    "\0337\0338\033D\033E\033H\033M\033c\033Z\033=\033>",
    "\033#3\033#4\033#5\033#6\033#8",
    "\033(A\033(B\033(0\033(1\033(2\033)A\033)B\033)0\033)1\033)2",
    "\033[61\"p", // tokens agree; here it means RIS
    "\033[2\r3A\033[1;\n2H\033\r7\033(\r0\033#\b8\033[?\r25h",
    "\033[2\0303A\033\0307\033(\032B",
    "\033[2\033[3A\033\0337\033[1\033#8",
    "\033[?2l\033A\033B\033C\033D\033H\033I\033J\033K\033F\033G\033Z", // VT52 escapes agree
    "\033[1\0002H",
};

struct TDifference {
    const char* Name;
    std::string Stream;
    const char* Ours;
    const char* Vterm;
};

const TDifference DifferenceCases[] = {
    {"C1 bytes", "\2331A\205", "c9B c31 c41 c85", "CSI 1A ESC E"},
    {"private marker", "\033[>c", "none", "CSI >c"},
    {"sub-parameters", "\033[1:2m", "none", "CSI 1:2m"},
    {"argument past 32 bits", "\033[99999999999m", "none", "CSI 1215752191m"},
    {"intermediate, then parameters", "\033[1!2;3H", "CSI 1!2;3H", "c3B c33 c48"},
    {"DEL inside CSI", "\033[1\177A", "none", "CSI 1A"},
    {"DEL after ESC", "\033\1777", "none c37", "ESC 7"},
    {"DEL inside a designation", "\033(\177B", "none", "ESC (B"},
    {"8-bit byte inside CSI", "\033[\351H", "none", "c48"},
    {"unknown CSI final", "\033[5i", "none", "CSI 5i"},
    {"too many arguments for the command", "\033[1;2;3H", "none", "CSI 1;2;3H"},
    {"unknown character set", "\033(C", "none", "ESC (C"},
    {"G2 designation", "\033*0", "none", "ESC *0"},
    {"graphics processor option", "\0331", "cmd0", "ESC 1"},
    {"OSC string", "\033]0;ti\007x", "none c30 c3B c74 c69 ^07 c78", "OSC 0;ti c78"},
    {"DCS string", "\033P1$q\033\\x", "none c31 c24 c71 none c78", "DCS 1$q c78"},
    {"VT52 cursor position", "\033[?2l\033Y%0", "CSI ?2l ESC Y%0", "CSI ?2l ESC Y c25 c30"},
    {"VT52 has no CSI", "\033[?2l\033[1A", "CSI ?2l none c31 c41", "CSI ?2l CSI 1A"},
};

} // namespace

TEST(VT100ParserVsVterm, StandardSubsetTokenisesTheSame)
{
    for (const std::string& Stream : StandardStreams) {
        const TTokens Ours = OurTokens(Stream), Theirs = VtermTokens(Stream);
        ASSERT_EQ(Join(Ours), Join(Theirs)) << Stream;
        for (std::size_t i = 0; i < Ours.size(); ++i) {
            if (Ours[i].Text.compare(0, 4, "CSI ") != 0)
                continue;
            const bool Private = Ours[i].Text.compare(0, 5, "CSI ?") == 0;
            if (Private) {
                EXPECT_EQ(Ours[i].Args.at(0), IpArgPrivate) << Ours[i].Text;
            }
            for (std::size_t a = 0; a < Theirs[i].Args.size(); ++a) {
                if (Theirs[i].Args[a] != LONG_MIN) {
                    EXPECT_EQ(Ours[i].Args.at(a + Private), Theirs[i].Args[a])
                        << Ours[i].Text << " argument " << a;
                }
            }
        }
    }
}

TEST(VT100ParserVsVterm, IntendedDifferences)
{
    for (const TDifference& d : DifferenceCases) {
        EXPECT_EQ(Join(OurTokens(d.Stream)), d.Ours) << d.Name;
        EXPECT_EQ(Join(VtermTokens(d.Stream)), d.Vterm) << d.Name;
    }
}

TEST(VT100ParserVsVterm, OverLongSequence)
{
    // Past the 256 bytes a sequence keeps, it is still read to its final byte, as libvterm does.
    const std::string Stream = "\033[" + std::string(300, '0') + "m\033[" + std::string(300, '0') + "1;7mx";
    const TTokens Ours = OurTokens(Stream);
    ASSERT_EQ(Ours.size(), 3u) << Join(Ours);
    EXPECT_EQ(Ours[0].Text.substr(0, 4), "CSI ");
    EXPECT_EQ(Ours[0].Args, std::vector<long>({0}));
    EXPECT_EQ(Ours[1].Args, std::vector<long>({0, 7})); // only a number's first 255 digits count
    EXPECT_EQ(Ours[2].Text, "c78");
    EXPECT_EQ(Join(VtermTokens(Stream)), "CSI 0m CSI 1;7m c78");
}
