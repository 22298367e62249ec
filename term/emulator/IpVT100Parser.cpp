#include "term/emulator/IpVT100Parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qorm {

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

// CSI final bytes 0x40..0x7E: the command, how many arguments it takes, and what an omitted
// one becomes. Rows that take any arguments keep an omitted one as -1.
struct TCsiRow {
    std::uint8_t Command;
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
    constexpr std::int32_t Any = TIpVT100Parser::MaxArguments;
    t.Set('@', {Cmd::ICH, 1, 1, 1});
    t.Set('A', {Cmd::CUU, 1, 1, 1});
    t.Set('B', {Cmd::CUD, 1, 1, 1});
    t.Set('C', {Cmd::CUF, 1, 1, 1});
    t.Set('D', {Cmd::CUB, 1, 1, 1});
    t.Set('H', {Cmd::CUP, 2, 2, 1});
    t.Set('f', {Cmd::CUP, 2, 2, 1});
    t.Set('J', {Cmd::ED, 1, 1, 0});
    t.Set('K', {Cmd::EL, 1, 1, 0});
    t.Set('L', {Cmd::IL, 1, 1, 1});
    t.Set('M', {Cmd::DL, 1, 1, 1});
    t.Set('P', {Cmd::DCH, 1, 1, 1});
    t.Set('X', {Cmd::ECH, 1, 1, 1});
    t.Set('c', {Cmd::DA, 1, 1, 0});
    t.Set('g', {Cmd::TBC, 1, 1, 0});
    t.Set('m', {Cmd::SGR, 1, 30000, 0});
    t.Set('n', {Cmd::DSR, 1, 1, IpArgOmitted});
    t.Set('q', {Cmd::DECLL, 1, 30000, 0});
    t.Set('x', {Cmd::DECREQTPARM, 1, 1, IpArgOmitted});
    t.Set('h', {Cmd::SM, 0, Any, IpArgOmitted});
    t.Set('l', {Cmd::RM, 0, Any, IpArgOmitted});
    t.Set('r', {Cmd::DECSTBM, 0, Any, IpArgOmitted});
    t.Set('s', {Cmd::DECSC, 0, Any, IpArgOmitted});
    t.Set('u', {Cmd::DECRC, 0, Any, IpArgOmitted});
    t.Set('y', {Cmd::DECTST, 0, Any, IpArgOmitted});
    return t;
}
constexpr auto CsiTable = MakeCsiTable();

// What a byte of ESC [ ... F is to the argument parser: an intermediate (0x20..0x2F) or the
// final (0x40..0x7E) ends the parameters; ":", "<", "=", ">", "?" and bytes from 0x7F up are
// invalid there.
enum : std::uint8_t { pkInvalid, pkDigit, pkSeparator, pkEnd };
constexpr auto MakeParameterKinds()
{
    struct {
        std::uint8_t Kinds[256] {};
        constexpr std::uint8_t operator[](std::uint8_t c) const { return Kinds[c]; }
    } t;
    for (int c = 0x20; c <= 0x2F; ++c)
        t.Kinds[c] = pkEnd;
    for (int c = 0x40; c <= 0x7E; ++c)
        t.Kinds[c] = pkEnd;
    for (int c = '0'; c <= '9'; ++c)
        t.Kinds[c] = pkDigit;
    t.Kinds[static_cast<std::uint8_t>(';')] = pkSeparator;
    return t;
}
constexpr auto ParameterKinds = MakeParameterKinds();

// A number that does not fit 32 bits.
constexpr std::uint64_t TooBig = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1;

// DECSCL "ESC [ 6 1 " p" (level 1, VT100) is taken as a reset.
constexpr std::uint8_t Level1Reset[] = {ESC, '[', '6', '1', '"', 'p'};

} // namespace

std::string TIpVT100Parser::tpGetSequence() const
{
    if (CommandCode == Cmd::None)
        return {};
    if (ParserState == psGotInterCommand)
        return std::string(1, static_cast<char>(CtlByte));
    const std::int32_t Kept = std::min(SeqLen, MaxSequence);
    return std::string(reinterpret_cast<const char*>(Sequence), static_cast<std::size_t>(Kept));
}

void TIpVT100Parser::Clear()
{
    // While interrupted the buffer holds the sequence to resume, which stays.
    if (ParserState != psGotInterCommand)
        SeqLen = 0;
    CommandCode = Cmd::None;
    std::fill(Args.begin(), Args.end(), 0);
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
    // ProcessChar has resumed an interrupted sequence already.
    if (ParserState == psGotCommand) {
        ArgCount = 0;
        SeqLen = 0;
        CommandCode = Cmd::None;
        ParserState = psIdle;
    }
    if (Ch < 0x20)
        return vtpControl(Ch);
    // Past the kept bytes a sequence still runs to its final byte: an ESC [ one reads its
    // arguments on, a designation ends as none there.
    if (SeqLen < MaxSequence)
        Sequence[SeqLen++] = Ch;
    else if (ParserState == psParsingANSI)
        return vtpLongCSI(Ch);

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
    const TCsiRow& Row = CsiTable.Rows[Final - 0x40];
    if (Row.Command == Cmd::None) {
        const bool IsReset = SeqLen == static_cast<std::int32_t>(sizeof Level1Reset)
                             && std::memcmp(Sequence, Level1Reset, sizeof Level1Reset) == 0;
        return IsReset && vtpParseArguments(IpArgOmitted) ? vtpComplete(Cmd::RIS) : vtpEndAsNone();
    }
    if (SeqLen == LongSequence) {
        // Read while the final byte was unknown: omitted arguments get the command's default now.
        if (LongArgs.Failed)
            return vtpEndAsNone();
        ArgCount = LongArgs.Count;
        Args[0] = LongArgs.First;
        if (Row.Default != IpArgOmitted)
            std::replace(Args.begin(), Args.begin() + ArgCount, IpArgOmitted, Row.Default);
    } else if (!vtpParseArguments(Row.Default)) {
        return vtpEndAsNone();
    }
    if (ArgCount > Row.Maximum)
        return vtpEndAsNone();
    while (ArgCount < Row.Minimum)
        Args[ArgCount++] = Row.Default;
    // ESC [ ? 2 l: into VT52 mode.
    if (Row.Command == Cmd::RM && ArgCount == 2 && Args[0] == IpArgPrivate && Args[1] == 2)
        VT52 = true;
    return vtpComplete(Row.Command);
}

// A byte of an ESC [ sequence that has outgrown Sequence: its arguments are read as they come,
// so the memory it takes stays bounded however long the host makes it.
TIpParserCmdType TIpVT100Parser::vtpLongCSI(std::uint8_t Ch)
{
    const std::int32_t Before = SeqLen == MaxSequence ? 0 : LongArgs.Count;
    if (SeqLen == MaxSequence) {
        LongArgs = {};
        vtpWalkArguments<true>(LongArgs, vtpBeginArguments(LongArgs), Sequence + MaxSequence, IpArgOmitted);
        SeqLen = LongSequence;
    }
    vtpWalkArguments<true>(LongArgs, &Ch, &Ch + 1, IpArgOmitted);
    // A control character reported meanwhile puts its own argument 0 into Args.
    if (Before == 0 && LongArgs.Count > 0)
        LongArgs.First = Args[0];
    if (Ch < 0x40 || Ch > 0x7E)
        return pctPending;
    ParserState = psGotCommand;
    return vtpCSI(Ch);
}

const std::uint8_t* TIpVT100Parser::vtpBeginArguments(TArgWalk& Walk)
{
    const std::uint8_t* P = Sequence + 2;
    if (P < Sequence + SeqLen && *P == '?') {
        Args[Walk.Count++] = IpArgPrivate;
        ++P;
    }
    return P;
}

template <bool Long>
void TIpVT100Parser::vtpWalkArguments(TArgWalk& Walk, const std::uint8_t* P, const std::uint8_t* End,
                                      std::int32_t Omitted)
{
    if (Walk.Done)
        return;
    for (;;) {
        for (; P < End && static_cast<std::uint8_t>(*P - '0') < 10; ++P) {
            // Past 32 bits a number stays past them; a kept sequence has no room for more
            // digits than count.
            if (!Long || Walk.Digits < MaxDigits) {
                Walk.Value = std::min(Walk.Value * 10 + (*P - '0'), TooBig);
                ++Walk.Digits;
            }
        }
        if (P == End)
            return; // the number may go on in the next bytes
        // A separator, an intermediate or the final byte stores the number; the last two end
        // the arguments.
        const std::uint8_t Kind = ParameterKinds[*P++];
        if (Kind == pkInvalid || Walk.Value == TooBig || (Long && Walk.Count == MaxArguments)) {
            Walk.Failed = Walk.Done = true;
            return;
        }
        if (Long && static_cast<std::size_t>(Walk.Count) == Args.size())
            Args.resize(std::min<std::size_t>(Args.size() * 3 / 2, MaxArguments));
        Args[Walk.Count++] = Walk.Digits > 0 ? static_cast<std::int32_t>(Walk.Value) : Omitted;
        Walk.Value = 0;
        Walk.Digits = 0;
        if (Kind == pkEnd) {
            Walk.Done = true;
            return;
        }
    }
}

bool TIpVT100Parser::vtpParseArguments(std::int32_t Omitted)
{
    TArgWalk Walk;
    vtpWalkArguments<false>(Walk, vtpBeginArguments(Walk), Sequence + SeqLen, Omitted);
    ArgCount = Walk.Count;
    return !Walk.Failed;
}

} // namespace qorm
