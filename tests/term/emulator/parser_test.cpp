// The VT100 parser: byte streams and what it reports for them (see parser_test_util.h).
#include <gtest/gtest.h>

#include <string>

#include "term/emulator/IpVT100Parser.h"
#include "tests/term/emulator/parser_test_util.h"

using namespace qorm;

namespace {

// "\033" is ESC, "\030" CAN, "\032" SUB; octal escapes never swallow the next character.
struct TStreamCase {
    // Label printed when the case fails.
    const char* Name;
    // A std::string, so streams can hold NUL bytes.
    std::string Stream;
    // The events in the form ParserEvents gives them, separated by spaces.
    const char* Expected;
};

// Each stream is parsed alone by ParserEvents. "ignored controls" and "ignored control inside CSI"
// pass an explicit length because of their NUL bytes. In the expected text, an omitted argument
// shows as -1 where a command keeps it raw, and the '?' private marker as a leading -2. Keypad
// modes appear as mode 999, and a command number of 0 shows as a bare "0(...)".
const TStreamCase StreamCases[] = {
    // Characters
    {"printable", "A~ ", "'A' '~' ' '"},
    {"8-bit", "\177\351\200\377", "8bit:7F 8bit:E9 8bit:80 8bit:FF"},
    {"text after a command", "\033[mAB", "SGR(0) 'A' 'B'"},

    // Control characters
    {"reported controls", "\005\a\b\n\r\016\017", "ENQ BEL BS LF CR SO SI"},
    {"tab, vertical tab, form feed", "\t\v\f", "HT(1) VT(1) ED(2)"},
    {"ignored controls", std::string("\000\001\002\003\004\006\020\027\031\034\037", 11),
     "none none none none none none none none none none none"},
    {"CAN and SUB alone", "\030\032", "none none"},

    // Escape sequences
    {"ESC finals", "\0337\0338\033D\033E\033H\033M\033c",
     "DECSC DECRC IND NEL HTS RI RIS"},
    {"keypad modes", "\033=\033>", "SM(-2,999) RM(-2,999)"},
    {"identify", "\033Z", "DA(0)"},
    {"graphics processor option", "\0331\0332", "0 0"},
    {"unknown ESC finals", "\033<\033x\033\351\033[", "none none none"},
    {"ESC restarts ESC", "\033\0337", "DECSC"},
    {"line sizes", "\033#3\033#4\033#5\033#6\033#8", "DECDHL(0) DECDHL(1) DECSWL DECDWL DECALN"},
    {"unknown line size", "\033#7\033#\351", "none none"},
    {"designate G0", "\033(0\033(1\033(2\033(A\033(B", "SCS(0,0) SCS(0,1) SCS(0,2) SCS(0,65) SCS(0,66)"},
    {"designate G1", "\033)0\033)B", "SCS(1,0) SCS(1,66)"},
    {"unknown set", "\033(C\033)<", "none none"},
    {"designation with an intermediate", "\033(!0\033( B", "none none"},
    {"G2 and G3 are ignored", "\033*0\033+B\033-A\033.1\033/2\033* 0", "none none none none none none"},

    // CSI: arguments, defaults, validation
    {"ED", "\033[2J\033[J\033[1;2J", "ED(2) ED(0) none"},
    {"EL", "\033[K\033[1K\033[2K", "EL(0) EL(1) EL(2)"},
    {"CUP and HVP", "\033[12;40H\033[40f\033[H\033[;5H\033[7;H", "CUP(12,40) CUP(40,1) CUP(1,1) CUP(1,5) CUP(7,1)"},
    {"CUP with three arguments", "\033[1;2;3H", "none"},
    {"cursor moves", "\033[A\033[0A\033[3B\033[C\033[44D", "CUU(1) CUU(0) CUD(3) CUF(1) CUB(44)"},
    {"two arguments for one", "\033[5;3A", "none"},
    {"edit commands", "\033[@\033[3@\033[P\033[L\033[M\033[X\033[9X", "ICH(1) ICH(3) DCH(1) IL(1) DL(1) ECH(1) ECH(9)"},
    {"SGR", "\033[m\033[1;4;;7m\033[0m", "SGR(0) SGR(1,4,0,7) SGR(0)"},
    {"tab clear", "\033[g\033[3g", "TBC(0) TBC(3)"},
    {"reports keep an omitted argument", "\033[n\033[6n\033[x\033[1x", "DSR(-1) DSR(6) DECREQTPARM(-1) DECREQTPARM(1)"},
    {"device attributes", "\033[c\033[0c", "DA(0) DA(0)"},
    {"LEDs", "\033[q\033[1;2;3q", "DECLL(0) DECLL(1,2,3)"},
    {"modes keep raw arguments", "\033[h\033[4;20h\033[?h\033[?1;7l", "SM(-1) SM(4,20) SM(-2,-1) RM(-2,1,7)"},
    {"DEC private mode", "\033[?25h\033[?3l", "SM(-2,25) RM(-2,3)"},
    {"scroll region", "\033[r\033[5;20r\033[;9r", "DECSTBM(-1) DECSTBM(5,20) DECSTBM(-1,9)"},
    {"save and restore by CSI", "\033[s\033[u", "DECSC(-1) DECRC(-1)"},
    {"self test", "\033[2;1y", "DECTST(2,1)"},
    {"unsupported final", "\033[5i\033[1;2t", "none none"},
    {"leading zeros", "\033[0012;0040H", "CUP(12,40)"},
    {"largest argument", "\033[2147483647m", "SGR(2147483647)"},
    {"argument past 32 bits", "\033[2147483648m\033[99999999999m", "none none"},
    {"level 1 reset", "\033[61\"p", "RIS(61)"},
    {"other level; the intermediate is skipped", "\033[62\"p\033[61\"q", "none DECLL(61)"},
    {"intermediate ends the parameters", "\033[1!2;3H\033[ m", "CUP(1,1) SGR(0)"},
    {"invalid parameter bytes", "\033[>c\033[=1m\033[<1m\033[1:2m\033[1?m\033[?1;?2h",
     "none none none none none none"},
    {"8-bit bytes inside CSI", "\033[1\177m\033[\351H", "none none"},

    // Control characters inside sequences
    {"CR inside CSI", "\033[2\r3A", "CR CUU(23)"},
    {"controls inside ESC", "\033\r7\033(\n0\033#\b8\033[?\r25h",
     "CR DECSC LF SCS(0,0) BS DECALN CR SM(-2,25)"},
    {"ignored control inside CSI", std::string("\033[1\000;2H", 7), "none CUP(1,2)"},
    {"CAN cancels", "\033[2\0303A", "none '3' 'A'"},
    {"SUB cancels", "\033(\032B", "none 'B'"},
    {"ESC abandons a sequence", "\033[2\033[3A", "CUU(3)"},
    {"form feed inside CSI", "\033[1\f5m", "ED(2) SGR(15)"},

    // VT52 mode
    {"into VT52 and back", "\033[?2l\033A\033Y%0\033<\033A",
     "RM(-2,2) CUU(1) CUP(6,17) SM(-2,2) none"},
    {"VT52 cursor and erase", "\033[?2l\033B\033C\033D\033H\033I\033J\033K",
     "RM(-2,2) CUD(1) CUF(1) CUB(1) CUP(1,1) RI ED(0) EL(0)"},
    {"VT52 graphics, keypad, identify", "\033[?2l\033F\033G\033=\033>\033Z",
     "RM(-2,2) SO SI SM(-2,999) RM(-2,999) DA(52)"},
    {"no CSI in VT52", "\033[?2l\033[A\033(0", "RM(-2,2) none 'A' none '0'"},
    {"VT52 positions are codes minus 31", "\033[?2l\033Y\040\377", "RM(-2,2) CUP(1,224)"},
    // A control between ESC Y and its positions is carried out; the positioning that resumes
    // has lost its command (0) and, when the row had come, its row too.
    {"control before the VT52 row", "\033[?2l\033Y\r%0", "RM(-2,2) CR 0(6,17)"},
    {"control between VT52 row and column", "\033[?2l\033Y%\r01", "RM(-2,2) CR 0(17,18)"},
    {"only ESC [ ? 2 l enters VT52", "\033[?2;1l\033[2l\033A", "RM(-2,2,1) RM(2) none"},
};

} // namespace

TEST(VT100Parser, Streams)
{
    // EXPECT rather than ASSERT, so every failing stream is reported with its Name.
    for (const TStreamCase& c : StreamCases)
        EXPECT_EQ(ParserEvents(c.Stream), c.Expected) << c.Name;
}

TEST(VT100Parser, CommandCodesAreTheContract)
{
    namespace C = IpVT100Cmd;
    // The numeric values of IpVT100Cmd are pinned one by one, so any renumbering of the command
    // codes fails here.
    const struct { int Code, Expected; } Codes[] = {
        {C::None, 0}, {C::Char, 1}, {C::CUP, 2}, {C::CUU, 3}, {C::CUD, 4}, {C::CUF, 5},
        {C::CUB, 6}, {C::SM, 13}, {C::SGR, 16}, {C::DECSC, 17}, {C::DECRC, 18}, {C::DSR, 19},
        {C::HT, 34}, {C::VT, 40}, {C::DA, 41}, {C::DCH, 43}, {C::DL, 45}, {C::ECH, 49},
        {C::ED, 50}, {C::EL, 52}, {C::HTS, 65}, {C::ICH, 66}, {C::IL, 67}, {C::NEL, 76},
        {C::RI, 88}, {C::RIS, 89}, {C::RM, 90}, {C::TBC, 106}, {C::DECSTBM, 113},
        {C::ENQ, 114}, {C::BEL, 115}, {C::BS, 116}, {C::LF, 117}, {C::CR, 118}, {C::SO, 119},
        {C::SI, 120}, {C::IND, 121}, {C::DECALN, 122}, {C::DECDHL, 123}, {C::DECDWL, 124},
        {C::DECLL, 125}, {C::DECREQTPARM, 126}, {C::DECSWL, 127}, {C::DECTST, 128},
        {C::SCS, 129},
    };
    for (const auto& c : Codes)
        EXPECT_EQ(c.Code, c.Expected);
}

TEST(VT100Parser, CharactersCarryCommandOne)
{
    TIpVT100Parser Parser;
    // One parser takes every byte from 0x20 to 0xFF in turn. Each byte is a complete character
    // event whose sequence is that byte alone: 0x7F and up report pct8bitChar, the rest pctChar.
    for (int Ch = 0x20; Ch < 0x100; ++Ch) {
        const TIpParserCmdType Result = Parser.ProcessChar(static_cast<unsigned char>(Ch));
        ASSERT_EQ(Result, Ch < 0x7F ? pctChar : pct8bitChar) << Ch;
        ASSERT_EQ(Parser.Command(), IpVT100Cmd::Char);
        ASSERT_EQ(Parser.ArgumentCount(), 0);
        ASSERT_EQ(Parser.tpGetSequence(), std::string(1, static_cast<char>(Ch)));
    }
}

TEST(VT100Parser, ModeAndStatePersistAcrossSequences)
{
    TIpVT100Parser Parser;
    EXPECT_FALSE(Parser.InVT52Mode());
    // ESC [ ? 2 l switches to VT52. Until ESC < switches back, ESC A is a VT52 cursor up.
    EXPECT_EQ(ParserEvents(Parser, "\033[?2l"), "RM(-2,2)");
    EXPECT_TRUE(Parser.InVT52Mode());
    EXPECT_EQ(ParserEvents(Parser, "x\033A"), "'x' CUU(1)");
    EXPECT_EQ(ParserEvents(Parser, "\033<"), "SM(-2,2)");
    EXPECT_FALSE(Parser.InVT52Mode());
    // An unfinished CSI gives no event. A CR inside it is reported, and the state moves to
    // psGotInterCommand, not back to idle.
    EXPECT_EQ(ParserEvents(Parser, "\033[1"), "");
    EXPECT_EQ(Parser.State(), psParsingANSI);
    EXPECT_EQ(ParserEvents(Parser, "\r"), "CR");
    EXPECT_EQ(Parser.State(), psGotInterCommand);
    // The "0" continues the "1" read before the CR, so the argument is 10.
    EXPECT_EQ(ParserEvents(Parser, "0m"), "SGR(10)");
}

TEST(VT100Parser, SequenceAndArguments)
{
    TIpVT100Parser Parser;
    EXPECT_EQ(ParserEvents(Parser, "\033[12;40H"), "CUP(12,40)");
    EXPECT_EQ(Parser.tpGetSequence(), "\033[12;40H");
    // Indexes outside the arguments read as 0 rather than failing.
    EXPECT_EQ(Parser.tpGetArgument(-1), 0);
    EXPECT_EQ(Parser.tpGetArgument(2), 0);
    // A control inside a sequence is its own sequence and leaves the other one whole.
    EXPECT_EQ(ParserEvents(Parser, "\033[1\r"), "CR");
    // The CR's sequence is the CR alone. The CSI around it keeps its "1", so "2H" makes the row
    // 12, and the CR does not appear in the finished sequence.
    EXPECT_EQ(Parser.tpGetSequence(), "\r");
    EXPECT_EQ(ParserEvents(Parser, "2H"), "CUP(12,1)");
    EXPECT_EQ(Parser.tpGetSequence(), "\033[12H");
    EXPECT_EQ(ParserEvents(Parser, "\033[5i"), "none");
    // An unsupported final gives no command and leaves the sequence empty.
    EXPECT_EQ(Parser.tpGetSequence(), "");
    // A wide character gives no event, even a printable one.
    EXPECT_EQ(Parser.ProcessWideChar(u'A'), pctNone);
}

TEST(VT100Parser, ClearDropsTheCommandButKeepsTheMode)
{
    TIpVT100Parser Parser;
    // The stream stops after ESC Y has taken its row byte '%'.
    ParserEvents(Parser, "\033[?2l\033Y%");
    ASSERT_TRUE(Parser.InVT52Mode());
    Parser.Clear();
    EXPECT_EQ(Parser.Command(), IpVT100Cmd::None);
    EXPECT_EQ(Parser.ArgumentCount(), 0);
    EXPECT_EQ(Parser.tpGetArgument(0), 0);
    EXPECT_EQ(Parser.State(), psParsingCUP52);
    EXPECT_TRUE(Parser.InVT52Mode());
    // Clear dropped the row and the command but not the state. "%0" is read as row 37-31=6 and
    // column 48-31=17 under command 0.
    EXPECT_EQ(ParserEvents(Parser, "%0"), "0(6,17)");
}

TEST(VT100Parser, SequenceLengthIsBounded)
{
    static_assert(TIpVT100Parser::MaxSequence == 256);
    // An endless parameter string keeps its first 256 bytes and is still read to its end.
    TIpVT100Parser Parser;
    // Two bytes of ESC [, 100000 zeros, then ";1". The zeros make argument 0 however many there
    // are.
    const std::string Endless = "\033[" + std::string(100000, '0') + ";1";
    EXPECT_EQ(ParserEvents(Parser, Endless), "");
    EXPECT_EQ(ParserEvents(Parser, "m"), "SGR(0,1)");
    // Only the first 256 bytes are kept as the sequence, yet the whole parameter string was read,
    // and the next sequence starts clean.
    EXPECT_EQ(Parser.tpGetSequence(), Endless.substr(0, 256));
    EXPECT_EQ(ParserEvents(Parser, "\033[4m"), "SGR(4)");
    EXPECT_EQ(Parser.tpGetSequence(), "\033[4m");
}

TEST(VT100Parser, ArgumentCountIsBounded)
{
    static_assert(TIpVT100Parser::MaxArguments == 30000);
    // 30000 arguments, exactly MaxArguments.
    std::string Ones;
    for (int i = 0; i < 30000; ++i)
        Ones += i == 0 ? "1" : ";1";
    // Accepted at the limit. Only the start of the reply is compared, to avoid building the
    // 30000-argument event.
    EXPECT_EQ(ParserEvents("\033[" + Ones + "m").substr(0, 8), "SGR(1,1,");
    // One argument over the limit gives no command. The sequence is still read to its final byte,
    // so 'x' prints.
    EXPECT_EQ(ParserEvents("\033[" + Ones + ";1mx"), "none 'x'");
    // The '?' marker takes one argument's place, so the marker plus 30000 modes is over the limit.
    EXPECT_EQ(ParserEvents("\033[?" + Ones + "hx"), "none 'x'"); // the marker counts too
    std::string Many = "\033[";
    for (int i = 0; i < 30000; ++i)
        Many += "0;";
    // 30000 "0;" plus a last "0" make 30001 arguments.
    EXPECT_EQ(ParserEvents(Many + "0m"), "none");
}

// SGR and DECLL take up to 30000 arguments, however many bytes their list needs; a sequence of
// more bytes than the parser keeps is read to its final byte and never printed.
TEST(VT100Parser, LongSequencesAreReadToTheirFinalByte)
{
    // "P" then the arguments Count times over, then Last and Final; and the event it gives.
    const auto List = [](const std::string& P, const std::string& Arg, int Count, const std::string& Last,
                         const std::string& Final) {
        // ESC [ and P, then Count copies of Arg each followed by ';', then Last and Final. For
        // example, ("", "0", 32, "31", "m") has 33 arguments.
        std::string s = "\033[" + P;
        for (int i = 0; i < Count; ++i)
            s += Arg + ";";
        return s + Last + Final;
    };
    const auto Event = [](const std::string& Name, const std::string& Head, const std::string& Arg, int Count,
                          const std::string& Last) {
        // The matching event text: Name, then Head, Count copies of Arg each followed by ',', and
        // Last. Here Head carries "-2," for the private marker.
        std::string s = Name + "(" + Head;
        for (int i = 0; i < Count; ++i)
            s += Arg + ",";
        return s + Last + ")";
    };
    struct Case {
        const char* What;
        std::string Stream;
        std::string Events;
    };
    // "30000 lamps" ends with an empty argument, which DECLL reports as 0. The 300 empty arguments
    // of the next case give 301 zeros. "257 bytes" is ESC [, 254 zeros and 'm', one byte past what
    // is kept, yet it still gives SGR(0). In the 300-zero case the '7' lies past the first 255
    // digits, so the argument stays 0. "4!" ends the list at the intermediate, so the 4 still
    // counts.
    const Case Cases[] = {
        {"33 arguments", List("", "0", 32, "31", "m") + "x", Event("SGR", "", "0", 32, "31") + " 'x'"},
        {"30000 arguments", List("", "1", 29999, "31", "m") + "x", Event("SGR", "", "1", 29999, "31") + " 'x'"},
        {"30000 lamps", List("", "2", 29999, "", "q"), Event("DECLL", "", "2", 29999, "0")},
        {"30001 arguments", List("", "0", 30000, "31", "m") + "x", "none 'x'"},
        {"omitted ones take the default", List("", "", 300, "", "m"), Event("SGR", "", "0", 300, "0")},
        {"the private marker and 40 modes", List("?", "7", 39, "25", "h"), Event("SM", "-2,", "7", 39, "25")},
        {"a control inside", List("", "5", 150, "\r4", "m"), "CR " + Event("SGR", "", "5", 150, "4")},
        {"257 bytes", "\033[" + std::string(254, '0') + "mx", "SGR(0) 'x'"},
        {"only a number's first 255 digits count", "\033[" + std::string(300, '0') + "7mx", "SGR(0) 'x'"},
        {"a number past 32 bits", "\033[" + std::string(10000, '1') + "mx", "none 'x'"},
        {"an invalid byte late in the list", List("", "1", 200, ">1", "m") + "x", "none 'x'"},
        {"an intermediate late in the list", List("", "1", 200, "4!", "m") + "x", Event("SGR", "", "1", 200, "4") + " 'x'"},
        {"an endless designation", "\033(" + std::string(300, '!') + "0x", "none 'x'"},
        {"abandoned by ESC", List("", "1", 200, "1", "\033[4m"), "SGR(4)"},
    };
    for (const Case& c : Cases)
        EXPECT_EQ(ParserEvents(c.Stream), c.Events) << c.What;
}

// A host that interrupts a sequence over and over costs nothing extra and loses nothing.
TEST(VT100Parser, ControlsInsideASequenceDoNotUseItsRoom)
{
    // 1000 CRs inside one CSI. Each is reported, and "2" and "3" still join into 23.
    std::string Stream = "\033[2";
    std::string Expected;
    for (int i = 0; i < 1000; ++i) {
        Stream += "\r";
        Expected += "CR ";
    }
    // The controls take none of the 256 bytes a sequence may keep; otherwise 1000 of them would
    // overflow it.
    EXPECT_EQ(ParserEvents(Stream + "3A"), Expected + "CUU(23)");
}

TEST(VT100Parser, TakePrintableTakesWhatProcessCharWouldReportAsCharacters)
{
    const auto Bytes = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    TIpVT100Parser Parser;
    // TakePrintable counts the leading bytes that ProcessChar would report as pctChar (0x20..0x7E)
    // and leaves the parser as after the last one, so the command is Char and the sequence is "o".
    EXPECT_EQ(Parser.TakePrintable(Bytes("Hello\r\n"), 7), 5u);
    EXPECT_EQ(Parser.Command(), IpVT100Cmd::Char);
    EXPECT_EQ(Parser.tpGetSequence(), "o");
    EXPECT_EQ(Parser.TakePrintable(Bytes("\r\n"), 2), 0u);
    EXPECT_EQ(ParserEvents(Parser, "\r"), "CR");
    // DEL (0x7F) ends the run, since ProcessChar reports it as pct8bitChar.
    EXPECT_EQ(Parser.TakePrintable(Bytes("ab\177"), 3), 2u); // DEL is an 8-bit character
    EXPECT_EQ(Parser.TakePrintable(Bytes("\351"), 1), 0u);
    EXPECT_EQ(Parser.TakePrintable(Bytes("x"), 0), 0u);
    EXPECT_EQ(ParserEvents(Parser, "\033[1"), "");
    // Inside a sequence it takes nothing, even printable bytes, so parameters and finals always
    // reach ProcessChar.
    EXPECT_EQ(Parser.TakePrintable(Bytes("2;3H"), 4), 0u); // inside a sequence: nothing
    EXPECT_EQ(ParserEvents(Parser, "\r"), "CR");
    EXPECT_EQ(Parser.TakePrintable(Bytes("2;3H"), 4), 0u); // still inside, after a control
    // The "1" read earlier continues into 12 despite the CR, giving CUP(12,3).
    EXPECT_EQ(ParserEvents(Parser, "2;3H"), "CUP(12,3)");
}

// Whatever the stream, taking runs of text at once changes nothing that the parser reports.
TEST(VT100Parser, TakePrintableAgreesWithProcessCharOnRandomStreams)
{
    // A fixed seed makes every round the same on each run. The shift drops the low bits of the
    // linear congruential generator.
    std::uint32_t Seed = 12345;
    const auto Next = [&Seed] { return (Seed = Seed * 1103515245u + 12345u) >> 16; };
    // The alphabet mixes sequence starts, parameters, finals, designations, controls, CAN, DEL and
    // an 8-bit byte, so random streams reach most parser states. sizeof - 1 leaves out the
    // terminator.
    const char Alphabet[] = "\033[;?0123456789AHJKmhlr(#)Y\r\n\b\030 xyz\177\351";
    for (int Round = 0; Round < 200; ++Round) {
        std::string Stream;
        for (int i = 0; i < 300; ++i)
            Stream += Alphabet[Next() % (sizeof Alphabet - 1)];
        const auto* Data = reinterpret_cast<const unsigned char*>(Stream.data());
        TIpVT100Parser ByteWise, Bulk;
        std::string Expected, Got;
        for (unsigned char Ch : Stream)
            Expected += ParserEvent(ByteWise, Ch) + "|";
        // When TakePrintable takes nothing, one byte goes through ProcessChar, so the loop always
        // moves forward. Each taken byte is logged as the character event ByteWise gives for it.
        for (std::size_t i = 0; i < Stream.size();) {
            const std::size_t Text = Bulk.TakePrintable(Data + i, Stream.size() - i);
            for (std::size_t k = 0; k < Text; ++k)
                Got += std::string("'") + Stream[i + k] + "'|";
            if (Text == 0)
                Got += ParserEvent(Bulk, Data[i++]) + "|";
            i += Text;
        }
        ASSERT_EQ(Got, Expected) << "round " << Round;
    }
}
