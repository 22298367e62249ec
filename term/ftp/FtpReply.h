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
    bool HasCode = false;      // the line begins with a digit
    bool Continuation = false; // "-" follows the code: a line of a multi-line reply, not its last
    int Code = 0;              // bounded to 0..65535 so that it survives a 16-bit result
};
TFtpReplyCode ReplyCode(const std::string& line);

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

    size_t Held() const { return Length; }
    void Clear()
    {
        Length = 0;
        Buffer[0] = 0;
    }

private:
    char Buffer[BufferSize] = {};
    size_t Length = 0;
};

} // namespace qorm::ftp
