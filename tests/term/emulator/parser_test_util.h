// Feeds byte streams to the VT100 parser and writes what it reports, one word per reported
// byte: 'c' a printable character, 8bit:XX an 8-bit character, none, or a command with its
// arguments, e.g. CUP(12,40) (a command code 0 shows as 0). Pending bytes write nothing.
#pragma once

#include <cstdio>
#include <string>

#include "term/emulator/IpVT100Parser.h"

// Maps a command code to the mnemonic used in event words. Code None gives "0", so a completed
// sequence with command 0 still leaves a visible word. Any code not listed gives "?" instead of
// failing, so an unknown command shows up in an expected string as "?".
inline const char* ParserCommandName(std::uint8_t Code)
{
    namespace C = qorm::IpVT100Cmd;
    switch (Code) {
    case C::None: return "0";
    case C::Char: return "Char";
    case C::CUP: return "CUP";
    case C::CUU: return "CUU";
    case C::CUD: return "CUD";
    case C::CUF: return "CUF";
    case C::CUB: return "CUB";
    case C::SM: return "SM";
    case C::SGR: return "SGR";
    case C::DECSC: return "DECSC";
    case C::DECRC: return "DECRC";
    case C::DSR: return "DSR";
    case C::HT: return "HT";
    case C::VT: return "VT";
    case C::DA: return "DA";
    case C::DCH: return "DCH";
    case C::DL: return "DL";
    case C::ECH: return "ECH";
    case C::ED: return "ED";
    case C::EL: return "EL";
    case C::HTS: return "HTS";
    case C::ICH: return "ICH";
    case C::IL: return "IL";
    case C::NEL: return "NEL";
    case C::RI: return "RI";
    case C::RIS: return "RIS";
    case C::RM: return "RM";
    case C::TBC: return "TBC";
    case C::DECSTBM: return "DECSTBM";
    case C::ENQ: return "ENQ";
    case C::BEL: return "BEL";
    case C::BS: return "BS";
    case C::LF: return "LF";
    case C::CR: return "CR";
    case C::SO: return "SO";
    case C::SI: return "SI";
    case C::IND: return "IND";
    case C::DECALN: return "DECALN";
    case C::DECDHL: return "DECDHL";
    case C::DECDWL: return "DECDWL";
    case C::DECLL: return "DECLL";
    case C::DECREQTPARM: return "DECREQTPARM";
    case C::DECSWL: return "DECSWL";
    case C::DECTST: return "DECTST";
    case C::SCS: return "SCS";
    default: return "?";
    }
}

// What the parser reports for one byte, or "" while pending.
inline std::string ParserEvent(qorm::TIpVT100Parser& Parser, unsigned char Ch)
{
    // "8bit:XX" needs 8 bytes with its terminator, which fits in 16.
    char Hex[16];
    // ProcessChar is called exactly once per byte. Only pctComplete falls through to read
    // Command() and the arguments, which then describe the sequence this byte just finished.
    switch (Parser.ProcessChar(Ch)) {
    case qorm::pctPending:
        return "";
    case qorm::pctNone:
        return "none";
    case qorm::pctChar:
        return std::string("'") + static_cast<char>(Ch) + "'";
    case qorm::pct8bitChar:
        // For example, byte 0xE9 gives "8bit:E9".
        std::snprintf(Hex, sizeof Hex, "8bit:%02X", Ch);
        return Hex;
    case qorm::pctComplete:
        break;
    }
    std::string Event = ParserCommandName(Parser.Command());
    // Arguments are joined in order, for example 12 and 40 after CUP give "CUP(12,40)". With no
    // arguments there are no parentheses either, just the name.
    for (int i = 0; i < Parser.ArgumentCount(); ++i)
        Event += (i == 0 ? "(" : ",") + std::to_string(Parser.tpGetArgument(i));
    if (Parser.ArgumentCount() > 0)
        Event += ")";
    return Event;
}

// Pending bytes give empty words and are skipped, and the rest are separated by single spaces. The
// parser keeps its state across calls, so a sequence split over two streams completes during the
// second call.
inline std::string ParserEvents(qorm::TIpVT100Parser& Parser, const std::string& Stream)
{
    std::string Events;
    for (unsigned char Ch : Stream) {
        const std::string Event = ParserEvent(Parser, Ch);
        if (!Event.empty())
            Events += (Events.empty() ? "" : " ") + Event;
    }
    return Events;
}

// A fresh parser, so the stream is read from the parser's initial state.
inline std::string ParserEvents(const std::string& Stream)
{
    qorm::TIpVT100Parser Parser;
    return ParserEvents(Parser, Stream);
}
