// Reply reading of the FTP control connection: the fixed receive buffer that cuts the byte
// stream into reply lines, and the small parsers for the parts of a reply line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorm::ftp {

// Skips blanks, tabs, CR and LF; returns the first other character (the terminating zero when
// there is none). nullptr stays nullptr.
const char* SkipBlanks(const char* p);

// After SkipBlanks: an optional sign and decimal digits. n is their value (0 without digits,
// negated after "-", saturated at the 64-bit limits); returns the position after the digits.
const char* ParseReplyNumber(const char* p, int64_t& n);

// After SkipBlanks: when a double quote follows, s collects the text up to the next single
// double quote, a doubled quote standing for one. s is empty when no quote begins the text.
// Returns the position after the closing quote (or where the text ended).
const char* ParseQuotedText(const char* p, std::string& s);

// What a reply line says about itself.
struct TFtpReplyCode {
    bool HasCode = false;      // the line begins with a digit (or is inside a multi-line reply)
    bool Continuation = false; // a line of a multi-line reply, not its last
    int Code = 0;              // bounded to 0..65535 so that it survives a 16-bit result
};
// The line read on its own: the digits it begins with are its code, "-" behind them makes it
// a continuation line.
TFtpReplyCode ReplyCode(const std::string& line);

// Keeps each line with the reply it belongs to. A line of three digits and "-" opens a
// multi-line reply, which only a line beginning with the same three digits and then a blank or
// the end of the line closes; every line between is its text, whatever it begins with, so a
// text line such as "2024 was a good year" never ends the reply early and the rest of it never
// answers the next command. Outside a multi-line reply a line is read by ReplyCode.
class TFtpReplyPairing {
public:
    TFtpReplyCode Next(const std::string& line);
    bool InsideReply() const { return Open >= 0; }
    void Reset() { Open = -1; }

private:
    int Open = -1; // the code of the open multi-line reply; -1 when none is open
};

// The control connection's receive buffer: at most 4095 bytes are held, always followed by a
// zero byte. A line ends at LF (with ftpAcceptLF) or at CR LF; the search stops at the first
// zero byte held, as the text ends there.
class TFtpReplyReader {
public:
    static constexpr size_t BufferSize = 4096;
    static constexpr size_t MaxHeld = BufferSize - 1;

    // Where the next read goes and how much it may take (0 when the buffer is full).
    char* FreeSpace() { return Buffer + Length; }
    size_t FreeLength() const { return MaxHeld - Length; }
    // Takes n freshly read bytes (n <= FreeLength()).
    void Commit(size_t n);

    // Cuts the next complete line: the bytes before its end with every trailing CR and LF
    // removed. False when no complete line is held.
    bool NextLine(bool acceptLF, std::string& line);
    // NextLine, and what the line is within the reply it belongs to (TFtpReplyPairing).
    bool NextReplyLine(bool acceptLF, std::string& line, TFtpReplyCode& code);

    size_t Held() const { return Length; }
    // A new connection: nothing held, no reply begun.
    void Clear()
    {
        Length = 0;
        Buffer[0] = 0;
        Pairing.Reset();
    }

private:
    char Buffer[BufferSize] = {};
    size_t Length = 0;
    TFtpReplyPairing Pairing;
};

} // namespace qorm::ftp
