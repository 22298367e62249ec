// The VT100 parser: a byte-at-a-time state machine that turns the received stream into
// printable characters and complete commands (a command code with integer arguments) for the
// VT100 emulator. ANSI escape and control sequences, and VT52 sequences in VT52 mode; a control
// character inside a sequence is reported on its own and the sequence then goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qorm {

// Result of ProcessChar.
enum TIpParserCmdType : std::uint8_t {
    pctNone,      // ignored, or ended a sequence that is not supported or not valid
    pctChar,      // printable character 0x20..0x7E
    pct8bitChar,  // character 0x7F..0xFF
    pctPending,   // part of a sequence that is not complete yet
    pctComplete,  // a command is ready: Command(), ArgumentCount(), tpGetArgument()
};

enum TIpVTParserState : std::uint8_t {
    psIdle,
    psGotEscape,         // ESC
    psParsingANSI,       // ESC [
    psParsingHash,       // ESC #
    psParsingLeftParen,  // ESC (
    psParsingRightParen, // ESC )
    psParsingCharSet,    // ESC * + - . /
    psGotCommand,        // a byte was reported; the next one starts afresh
    psGotInterCommand,   // a control character interrupted a sequence; the next byte resumes it
    psParsingCUP52,      // VT52 ESC Y, row and column follow
};

// Command codes: the contract between the parser and the VT100 emulator.
namespace IpVT100Cmd {
enum : std::uint8_t {
    None = 0,
    Char = 1, // a printable character (pctChar, pct8bitChar)
    CUP = 2,  // also HVP
    CUU = 3,
    CUD = 4,
    CUF = 5,
    CUB = 6,
    SM = 13,
    SGR = 16,
    DECSC = 17,
    DECRC = 18,
    DSR = 19,
    HT = 34, // count in argument 0
    VT = 40, // count in argument 0
    DA = 41,
    DCH = 43,
    DL = 45,
    ECH = 49,
    ED = 50,
    EL = 52,
    HTS = 65,
    ICH = 66,
    IL = 67,
    NEL = 76,
    RI = 88,
    RIS = 89,
    RM = 90,
    TBC = 106,
    DECSTBM = 113,
    ENQ = 114,
    BEL = 115,
    BS = 116,
    LF = 117,
    CR = 118,
    SO = 119,
    SI = 120,
    IND = 121,
    DECALN = 122,
    DECDHL = 123,
    DECDWL = 124,
    DECLL = 125,
    DECREQTPARM = 126,
    DECSWL = 127,
    DECTST = 128,
    SCS = 129,
};
} // namespace IpVT100Cmd

// Special argument values.
inline constexpr std::int32_t IpArgOmitted = -1; // replaced by the command's default
inline constexpr std::int32_t IpArgPrivate = -2; // the "?" marker, always argument 0

class TIpTerminalParser {
public:
    virtual ~TIpTerminalParser() = default;

    // Argument Index (0-based) of the current command; 0 when out of range.
    virtual std::int32_t tpGetArgument(int Index) const { (void)Index; return 0; }
    // The bytes of the current sequence while Command() is not 0.
    virtual std::string tpGetSequence() const { return {}; }
    virtual TIpParserCmdType ProcessChar(unsigned char Ch) { (void)Ch; return pctNone; }
    virtual TIpParserCmdType ProcessWideChar(char16_t Ch) { (void)Ch; return pctNone; }
    virtual void Clear() {}

    std::int32_t ArgumentCount() const noexcept { return ArgCount; }
    std::uint8_t Command() const noexcept { return CommandCode; }

protected:
    std::int32_t ArgCount = 0;
    std::uint8_t CommandCode = IpVT100Cmd::None;
};

class TIpVT100Parser final : public TIpTerminalParser {
public:
    // What a host can make the parser hold. A sequence keeps its first MaxSequence bytes (what
    // tpGetSequence gives); a longer one still runs to its final byte, an ESC [ sequence reading
    // its arguments as they come, so nothing of it prints. MaxArguments is the most a command
    // takes (SGR, DECLL); a sequence with more ends as none. Only a number's first MaxDigits
    // digits count.
    static constexpr int MaxSequence = 256;
    static constexpr int MaxArguments = 30000;
    static constexpr int MaxDigits = 255;

    TIpVT100Parser() = default;

    std::int32_t tpGetArgument(int Index) const override
    {
        return Index >= 0 && Index < ArgCount ? Args[Index] : 0;
    }
    std::string tpGetSequence() const override;
    // One received byte. After pctComplete read Command() and the arguments before the next.
    TIpParserCmdType ProcessChar(unsigned char Ch) override;
    // Takes the printable characters (0x20..0x7E) that Data starts with, when no sequence is in
    // progress, exactly as ProcessChar would one by one (each a pctChar), and returns how many;
    // 0 inside a sequence or when Data starts with another byte. Lets a caller handle a run of
    // text at once.
    std::size_t TakePrintable(const unsigned char* Data, std::size_t Len);
    // The received-bytes loop of the VT100 emulator: each run of printable text goes to
    // Text(const unsigned char*, std::size_t) in one call, every other byte through ProcessChar
    // to Byte(TIpParserCmdType, unsigned char). The results are those of ProcessChar byte by byte.
    template <class OnText, class OnByte>
    void ProcessBytes(const unsigned char* Data, std::size_t Len, OnText&& Text, OnByte&& Byte);
    // Wide characters are not supported.
    TIpParserCmdType ProcessWideChar(char16_t Ch) override { (void)Ch; return pctNone; }
    // Empties the sequence, the command and the arguments; the state and VT52 mode stay.
    void Clear() override;

    bool InVT52Mode() const noexcept { return VT52; }
    TIpVTParserState State() const noexcept { return ParserState; }

private:
    TIpParserCmdType vtpProcessByte(std::uint8_t Ch);
    TIpParserCmdType vtpControl(std::uint8_t Ch);
    TIpParserCmdType vtpEscape(std::uint8_t Ch);
    TIpParserCmdType vtpVT52(std::uint8_t Ch);
    TIpParserCmdType vtpCharSet(std::uint8_t Ch, std::int32_t Designator);
    TIpParserCmdType vtpCSI(std::uint8_t Final);
    TIpParserCmdType vtpLongCSI(std::uint8_t Ch);

    // The arguments of ESC [ ... F as far as they have been read.
    struct TArgWalk {
        std::int32_t Count = 0;
        std::int32_t First = 0;  // argument 0 of a long sequence, kept apart from Args
        std::uint64_t Value = 0; // the number being read
        std::int32_t Digits = 0; // its digits that count
        bool Done = false;       // an intermediate or the final byte ended the arguments
        bool Failed = false;
    };
    // Starts a walk at the third byte of the sequence (taking a "?" there as the marker) and
    // returns where its arguments begin.
    const std::uint8_t* vtpBeginArguments(TArgWalk& Walk);
    // Reads the bytes [P, End) into Args; an omitted argument becomes Omitted. Long: the bytes
    // of a sequence past its kept ones, whose arguments may outnumber Args so far.
    template <bool Long>
    void vtpWalkArguments(TArgWalk& Walk, const std::uint8_t* P, const std::uint8_t* End, std::int32_t Omitted);
    // The arguments of the sequence kept whole; an omitted one becomes Omitted. False when not valid.
    bool vtpParseArguments(std::int32_t Omitted);
    TIpParserCmdType vtpComplete(std::uint8_t Command);
    TIpParserCmdType vtpComplete(std::uint8_t Command, std::int32_t Arg0);
    TIpParserCmdType vtpComplete(std::uint8_t Command, std::int32_t Arg0, std::int32_t Arg1);
    TIpParserCmdType vtpEndAsNone();

    // Room for every argument a kept sequence can hold; a longer sequence grows it by half when
    // full, up to MaxArguments, and it is kept for the next sequences.
    std::vector<std::int32_t> Args = std::vector<std::int32_t>(MaxSequence);
    // The walk of an ESC [ sequence that outgrew Sequence, read byte by byte since.
    TArgWalk LongArgs;
    bool VT52 = false;
    TIpVTParserState SavedState = psIdle;
    TIpVTParserState ParserState = psIdle;
    // The sequence in progress, ESC included. A control character that interrupts it leaves it
    // in place (no copy), so each byte costs the same however often a sequence is interrupted.
    // LongSequence while an ESC [ sequence is read past its kept bytes.
    std::int32_t SeqLen = 0;
    static constexpr std::int32_t LongSequence = MaxSequence + 1;
    std::uint8_t CtlByte = 0; // the control character reported while psGotInterCommand
    std::uint8_t Sequence[MaxSequence] {};
};

// The common bytes take this path inline: printable characters between sequences, the byte
// after a control character that interrupted a sequence, ESC, ESC [ and the bytes of a CSI.
// Everything else goes through vtpProcessByte.
inline TIpParserCmdType TIpVT100Parser::ProcessChar(unsigned char Ch)
{
    if (ParserState == psGotInterCommand) {
        // Resume the interrupted sequence; its command and arguments start over.
        ArgCount = 0;
        CommandCode = IpVT100Cmd::None;
        ParserState = SavedState;
    }
    if (Ch >= 0x20) {
        if (ParserState == psGotCommand || ParserState == psIdle) {
            ArgCount = 0;
            Sequence[0] = Ch;
            SeqLen = 1;
            ParserState = psGotCommand;
            CommandCode = IpVT100Cmd::Char;
            return Ch < 0x7F ? pctChar : pct8bitChar;
        }
        if (ParserState == psParsingANSI && SeqLen < MaxSequence) {
            if (Ch < 0x40) {
                Sequence[SeqLen++] = Ch;
                return pctPending;
            }
            if (Ch <= 0x7E) {
                Sequence[SeqLen++] = Ch;
                ParserState = psGotCommand;
                return vtpCSI(Ch);
            }
        }
        if (ParserState == psGotEscape && Ch == '[' && !VT52) {
            Sequence[SeqLen++] = Ch;
            ParserState = psParsingANSI;
            return pctPending;
        }
    } else if (Ch == 0x1B) {
        // A sequence in progress is abandoned and a new one starts.
        Sequence[0] = Ch;
        SeqLen = 1;
        ArgCount = 0;
        CommandCode = IpVT100Cmd::None;
        ParserState = psGotEscape;
        return pctPending;
    }
    return vtpProcessByte(Ch);
}

inline std::size_t TIpVT100Parser::TakePrintable(const unsigned char* Data, std::size_t Len)
{
    const TIpVTParserState From = ParserState == psGotInterCommand ? SavedState : ParserState;
    if (From != psIdle && From != psGotCommand)
        return 0;
    std::size_t n = 0;
    // Eight bytes at a time while all of them lie in 0x20..0x7E (a byte below 0x20, or above
    // 0x7E, sets its top bit in one of the two tests), then byte by byte to the end of the run.
    constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    while (n + 8 <= Len) {
        std::uint64_t w;
        std::memcpy(&w, Data + n, 8);
        if (((w - Ones * 0x20) & ~w & Highs) | (((w + Ones * (127 - 0x7E)) | w) & Highs))
            break;
        n += 8;
    }
    while (n < Len && Data[n] >= 0x20 && Data[n] < 0x7F)
        ++n;
    if (n > 0) {
        ArgCount = 0;
        CommandCode = IpVT100Cmd::Char;
        Sequence[0] = Data[n - 1];
        SeqLen = 1;
        ParserState = psGotCommand;
    }
    return n;
}

template <class OnText, class OnByte>
void TIpVT100Parser::ProcessBytes(const unsigned char* Data, std::size_t Len, OnText&& Text, OnByte&& Byte)
{
    std::size_t i = 0;
    while (i < Len) {
        const unsigned char Ch = Data[i];
        if (Ch >= 0x20 && Ch < 0x7F) {
            const std::size_t n = TakePrintable(Data + i, Len - i);
            if (n > 0) {
                Text(Data + i, n);
                i += n;
                continue;
            }
        }
        Byte(ProcessChar(Ch), Ch);
        ++i;
    }
}

} // namespace qorm
