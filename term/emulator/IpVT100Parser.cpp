#include "IpVT100Parser.h"

#include <cstring>
#include <limits>

namespace Cmd = IpVT100Cmd;

namespace {

constexpr std::uint8_t ESC = 0x1B;

// Control characters reported as commands (Command 0: ignored); Arg > 0 gives the command that
// one argument.
struct TControlRow {
    std::uint8_t Command;
    std::int8_t Arg;
};
constexpr TControlRow ControlTable[0x20] = {
    {}, {}, {}, {}, {},
    {Cmd::ENQ, 0},  // 0x05
    {},
    {Cmd::BEL, 0},  // 0x07
    {Cmd::BS, 0},   // 0x08
    {Cmd::HT, 1},   // 0x09
    {Cmd::LF, 0},   // 0x0A
    {Cmd::VT, 1},   // 0x0B
    {Cmd::ED, 2},   // 0x0C form feed erases the whole screen
    {Cmd::CR, 0},   // 0x0D
    {Cmd::SO, 0},   // 0x0E
    {Cmd::SI, 0},   // 0x0F
};

// CSI final bytes 0x40..0x7E. Rows without validation keep omitted arguments as -1.
struct TCsiRow {
    std::uint8_t Command;
    bool Validate;
    std::int16_t Minimum;
    std::int32_t Maximum;
    std::int32_t Default;
};

constexpr auto MakeCsiTable()
{
    struct {
        TCsiRow Rows[0x7F - 0x40] {};
        constexpr void Set(char Final, TCsiRow Row) { Rows[Final - 0x40] = Row; }
    } t;
    t.Set('@', {Cmd::ICH, true, 1, 1, 1});
    t.Set('A', {Cmd::CUU, true, 1, 1, 1});
    t.Set('B', {Cmd::CUD, true, 1, 1, 1});
    t.Set('C', {Cmd::CUF, true, 1, 1, 1});
    t.Set('D', {Cmd::CUB, true, 1, 1, 1});
    t.Set('H', {Cmd::CUP, true, 2, 2, 1});
    t.Set('f', {Cmd::CUP, true, 2, 2, 1});
    t.Set('J', {Cmd::ED, true, 1, 1, 0});
    t.Set('K', {Cmd::EL, true, 1, 1, 0});
    t.Set('L', {Cmd::IL, true, 1, 1, 1});
    t.Set('M', {Cmd::DL, true, 1, 1, 1});
    t.Set('P', {Cmd::DCH, true, 1, 1, 1});
    t.Set('X', {Cmd::ECH, true, 1, 1, 1});
    t.Set('c', {Cmd::DA, true, 1, 1, 0});
    t.Set('g', {Cmd::TBC, true, 1, 1, 0});
    t.Set('m', {Cmd::SGR, true, 1, 30000, 0});
    t.Set('n', {Cmd::DSR, true, 1, 1, -1});
    t.Set('q', {Cmd::DECLL, true, 1, 30000, 0});
    t.Set('x', {Cmd::DECREQTPARM, true, 1, 1, -1});
    t.Set('h', {Cmd::SM, false, 0, 0, 0});
    t.Set('l', {Cmd::RM, false, 0, 0, 0});
    t.Set('r', {Cmd::DECSTBM, false, 0, 0, 0});
    t.Set('s', {Cmd::DECSC, false, 0, 0, 0});
    t.Set('u', {Cmd::DECRC, false, 0, 0, 0});
    t.Set('y', {Cmd::DECTST, false, 0, 0, 0});
    return t;
}
constexpr auto CsiTable = MakeCsiTable();

// DECSCL "ESC [ 6 1 " p" (level 1, VT100) is taken as a reset.
constexpr std::uint8_t Level1Reset[] = {ESC, '[', '6', '1', '"', 'p'};

} // namespace

std::string TIpVT100Parser::tpGetSequence() const
{
    if (CommandCode == Cmd::None)
        return {};
    if (ParserState == psGotInterCommand)
        return std::string(1, static_cast<char>(CtlByte));
    return std::string(reinterpret_cast<const char*>(Sequence), static_cast<std::size_t>(SeqLen));
}

void TIpVT100Parser::Clear()
{
    // While interrupted the buffer holds the sequence to resume, which stays.
    if (ParserState != psGotInterCommand)
        SeqLen = 0;
    CommandCode = Cmd::None;
    std::memset(Args, 0, sizeof Args);
    ArgCount = 0;
}

TIpParserCmdType TIpVT100Parser::vtpComplete(std::uint8_t Command)
{
    ParserState = psGotCommand;
    CommandCode = Command;
    return pctComplete;
}

TIpParserCmdType TIpVT100Parser::vtpComplete(std::uint8_t Command, std::int32_t Arg0)
{
    Args[0] = Arg0;
    ArgCount = 1;
    return vtpComplete(Command);
}

TIpParserCmdType TIpVT100Parser::vtpComplete(std::uint8_t Command, std::int32_t Arg0,
                                             std::int32_t Arg1)
{
    Args[0] = Arg0;
    Args[1] = Arg1;
    ArgCount = 2;
    return vtpComplete(Command);
}

TIpParserCmdType TIpVT100Parser::vtpEndAsNone()
{
    ParserState = psGotCommand;
    CommandCode = Cmd::None;
    ArgCount = 0;
    return pctNone;
}

TIpParserCmdType TIpVT100Parser::vtpProcessByte(std::uint8_t Ch)
{
    if (ParserState == psGotCommand) {
        ArgCount = 0;
        SeqLen = 0;
        CommandCode = Cmd::None;
        ParserState = psIdle;
    } else if (ParserState == psGotInterCommand) {
        // Resume the interrupted sequence; its command and arguments start over.
        ArgCount = 0;
        CommandCode = Cmd::None;
        ParserState = SavedState;
    }
    if (Ch < 0x20)
        return vtpControl(Ch);
    if (SeqLen == MaxSequence)
        return vtpEndAsNone();
    Sequence[SeqLen++] = Ch;

    switch (ParserState) {
    case psIdle:
        ParserState = psGotCommand;
        CommandCode = Cmd::Char;
        return Ch < 0x7F ? pctChar : pct8bitChar;
    case psGotEscape:
        return VT52 ? vtpVT52(Ch) : vtpEscape(Ch);
    case psParsingANSI:
        if (Ch >= 0x40 && Ch <= 0x7E) {
            ParserState = psGotCommand;
            return vtpCSI(Ch);
        }
        return pctPending;
    case psParsingHash:
        switch (Ch) {
        case '3': return vtpComplete(Cmd::DECDHL, 0);
        case '4': return vtpComplete(Cmd::DECDHL, 1);
        case '5': return vtpComplete(Cmd::DECSWL);
        case '6': return vtpComplete(Cmd::DECDWL);
        case '8': return vtpComplete(Cmd::DECALN);
        default: return vtpEndAsNone();
        }
    case psParsingLeftParen:
        return vtpCharSet(Ch, 0);
    case psParsingRightParen:
        return vtpCharSet(Ch, 1);
    case psParsingCharSet:
        // G2/G3 designations are ignored.
        return Ch >= 0x30 && Ch <= 0x7E ? vtpEndAsNone() : pctPending;
    case psParsingCUP52:
        if (ArgCount == 0) {
            Args[0] = Ch - 31;
            ArgCount = 1;
            return pctPending;
        }
        Args[1] = Ch - 31;
        ArgCount = 2;
        ParserState = psGotCommand;
        return pctComplete; // CUP, set by ESC Y; 0 when a control came in between
    case psGotCommand:
    case psGotInterCommand:
        break;
    }
    return vtpEndAsNone();
}

TIpParserCmdType TIpVT100Parser::vtpControl(std::uint8_t Ch)
{
    SavedState = ParserState;
    ParserState = psGotInterCommand;
    switch (Ch) {
    case ESC:
        // A sequence in progress is abandoned; a new one starts.
        Sequence[0] = ESC;
        SeqLen = 1;
        ArgCount = 0;
        ParserState = psGotEscape;
        return pctPending;
    case 0x18: // CAN
    case 0x1A: // SUB
        return vtpEndAsNone();
    default:
        break;
    }
    const TControlRow& Row = ControlTable[Ch];
    CommandCode = Row.Command;
    if (Row.Command == Cmd::None) {
        ArgCount = 0;
        return pctNone;
    }
    CtlByte = Ch;
    Args[0] = Row.Arg;
    ArgCount = Row.Arg > 0 ? 1 : 0;
    return pctComplete;
}

TIpParserCmdType TIpVT100Parser::vtpEscape(std::uint8_t Ch)
{
    switch (Ch) {
    case '#': ParserState = psParsingHash; return pctPending;
    case '(': ParserState = psParsingLeftParen; return pctPending;
    case ')': ParserState = psParsingRightParen; return pctPending;
    case '*':
    case '+':
    case '-':
    case '.':
    case '/': ParserState = psParsingCharSet; return pctPending;
    case '[': ParserState = psParsingANSI; return pctPending;
    case '7': return vtpComplete(Cmd::DECSC);
    case '8': return vtpComplete(Cmd::DECRC);
    case 'D': return vtpComplete(Cmd::IND);
    case 'E': return vtpComplete(Cmd::NEL);
    case 'H': return vtpComplete(Cmd::HTS);
    case 'M': return vtpComplete(Cmd::RI);
    case 'c': return vtpComplete(Cmd::RIS);
    case 'Z': return vtpComplete(Cmd::DA, 0);
    case '=': return vtpComplete(Cmd::SM, IpArgPrivate, 999); // keypad application mode
    case '>': return vtpComplete(Cmd::RM, IpArgPrivate, 999); // keypad numeric mode
    case '1':
    case '2': return vtpComplete(Cmd::None); // graphics processor option: accepted, no effect
    default: return vtpEndAsNone();
    }
}

TIpParserCmdType TIpVT100Parser::vtpVT52(std::uint8_t Ch)
{
    switch (Ch) {
    case '<':
        VT52 = false;
        return vtpComplete(Cmd::SM, IpArgPrivate, 2);
    case '=': return vtpComplete(Cmd::SM, IpArgPrivate, 999);
    case '>': return vtpComplete(Cmd::RM, IpArgPrivate, 999);
    case 'A': return vtpComplete(Cmd::CUU, 1);
    case 'B': return vtpComplete(Cmd::CUD, 1);
    case 'C': return vtpComplete(Cmd::CUF, 1);
    case 'D': return vtpComplete(Cmd::CUB, 1);
    case 'F': return vtpComplete(Cmd::SO);
    case 'G': return vtpComplete(Cmd::SI);
    case 'H': return vtpComplete(Cmd::CUP, 1, 1);
    case 'I': return vtpComplete(Cmd::RI);
    case 'J': return vtpComplete(Cmd::ED, 0);
    case 'K': return vtpComplete(Cmd::EL, 0);
    case 'Y':
        CommandCode = Cmd::CUP;
        ParserState = psParsingCUP52;
        return pctPending;
    case 'Z': return vtpComplete(Cmd::DA, 52);
    default: return vtpEndAsNone();
    }
}

TIpParserCmdType TIpVT100Parser::vtpCharSet(std::uint8_t Ch, std::int32_t Designator)
{
    if (Ch < 0x30 || Ch > 0x7E)
        return pctPending; // an intermediate
    if (SeqLen != 3)
        return vtpEndAsNone();
    switch (Ch) {
    case '0': return vtpComplete(Cmd::SCS, Designator, 0);
    case '1': return vtpComplete(Cmd::SCS, Designator, 1);
    case '2': return vtpComplete(Cmd::SCS, Designator, 2);
    case 'A': return vtpComplete(Cmd::SCS, Designator, 'A');
    case 'B': return vtpComplete(Cmd::SCS, Designator, 'B');
    default: return vtpEndAsNone();
    }
}

TIpParserCmdType TIpVT100Parser::vtpCSI(std::uint8_t Final)
{
    const bool IsReset = SeqLen == static_cast<std::int32_t>(sizeof Level1Reset)
                         && std::memcmp(Sequence, Level1Reset, sizeof Level1Reset) == 0;
    if (!vtpParseArguments())
        return vtpEndAsNone();
    const TCsiRow& Row = CsiTable.Rows[Final - 0x40];
    if (Row.Command == Cmd::None)
        return IsReset ? vtpComplete(Cmd::RIS) : vtpEndAsNone();
    if (Row.Validate && !vtpValidate(Row.Minimum, Row.Maximum, Row.Default))
        return vtpEndAsNone();
    // ESC [ ? 2 l: into VT52 mode.
    if (Row.Command == Cmd::RM && ArgCount == 2 && Args[0] == IpArgPrivate && Args[1] == 2)
        VT52 = true;
    return vtpComplete(Row.Command);
}

bool TIpVT100Parser::vtpParseArguments()
{
    ArgCount = 0;
    std::int32_t i = 2;
    if (SeqLen > 2 && Sequence[2] == '?') {
        Args[0] = IpArgPrivate;
        ArgCount = 1;
        i = 3;
    }
    std::int64_t Value = 0;
    bool HasDigits = false;
    const auto Store = [&]() {
        if (Value > std::numeric_limits<std::int32_t>::max() || ArgCount == MaxArguments)
            return false;
        Args[ArgCount++] = HasDigits ? static_cast<std::int32_t>(Value) : IpArgOmitted;
        Value = 0;
        HasDigits = false;
        return true;
    };
    for (; i < SeqLen; ++i) {
        const std::uint8_t c = Sequence[i];
        if ((c >= 0x20 && c <= 0x2F) || (c >= 0x40 && c <= 0x7E))
            break; // an intermediate or the final byte ends the parameters
        if (c >= '0' && c <= '9') {
            HasDigits = true;
            // Past the 32-bit range it only has to stay past it.
            if (Value <= std::numeric_limits<std::int32_t>::max())
                Value = Value * 10 + (c - '0');
        } else if (c == ';') {
            if (!Store())
                return false;
        } else {
            return false; // ":", "<", "=", ">", a later "?", or a byte from 0x7F up
        }
    }
    return Store();
}

bool TIpVT100Parser::vtpValidate(std::int32_t Minimum, std::int32_t Maximum,
                                 std::int32_t Default)
{
    if (ArgCount > Maximum)
        return false;
    while (ArgCount < Minimum)
        Args[ArgCount++] = Default;
    for (std::int32_t i = 0; i < ArgCount; ++i)
        if (Args[i] == IpArgOmitted)
            Args[i] = Default;
    return true;
}
