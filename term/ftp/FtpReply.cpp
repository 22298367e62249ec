#include "term/ftp/FtpReply.h"

#include <cstring>
#include <limits>

namespace qorm::ftp {

const char* SkipBlanks(const char* p)
{
    if (!p)
        return nullptr;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

const char* ParseReplyNumber(const char* p, int64_t& n)
{
    n = 0;
    p = SkipBlanks(p);
    if (!p)
        return nullptr;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // Hostile digits run on: saturate instead of overflowing.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    n = negative ? -value : value;
    return p;
}

const char* ParseQuotedText(const char* p, std::string& s)
{
    s.clear();
    p = SkipBlanks(p);
    if (!p || *p != '"')
        return p;
    ++p;
    while (*p) {
        if (*p == '"') {
            if (p[1] != '"')
                return p + 1;
            s.push_back('"');
            p += 2;
        } else {
            s.push_back(*p++);
        }
    }
    return p;
}

TFtpReplyCode ReplyCode(const std::string& line)
{
    TFtpReplyCode r;
    if (line.empty() || line[0] < '0' || line[0] > '9')
        return r;
    int64_t n = 0;
    const char* after = ParseReplyNumber(line.c_str(), n);
    r.HasCode = true;
    r.Code = n > 65535 ? 65535 : int(n);
    r.Continuation = *after == '-';
    return r;
}

namespace {

constexpr size_t kCodeDigits = 3;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The line begins with exactly three digits followed by one of the given characters, or by
// the end of the line when endOk.
bool ThreeDigitsThen(const std::string& line, const char* follow, bool endOk)
{
    if (line.size() < kCodeDigits)
        return false;
    for (size_t i = 0; i < kCodeDigits; ++i)
        if (!IsDigit(line[i]))
            return false;
    if (line.size() == kCodeDigits)
        return endOk;
    return std::strchr(follow, line[kCodeDigits]) != nullptr;
}

int ThreeDigitCode(const std::string& line)
{
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

TFtpReplyCode TFtpReplyPairing::Next(const std::string& line)
{
    TFtpReplyCode r;
    if (Open >= 0) {
        r.HasCode = true;
        r.Code = Open;
        if (ThreeDigitsThen(line, " ", true) && ThreeDigitCode(line) == Open)
            Open = -1; // the reply's own last line
        else
            r.Continuation = true;
        return r;
    }
    // Only a well-formed "xyz-" opens a multi-line reply; any other line is read alone, so a
    // malformed code ("25 ok", "2x") still ends its command's wait instead of holding every
    // later line.
    if (ThreeDigitsThen(line, "-", false))
        Open = ThreeDigitCode(line);
    return ReplyCode(line);
}

bool TFtpReplyReader::NextReplyLine(bool acceptLF, std::string& line, TFtpReplyCode& code)
{
    if (!NextLine(acceptLF, line))
        return false;
    code = Pairing.Next(line);
    return true;
}

void TFtpReplyReader::Commit(size_t n)
{
    Length += n > FreeLength() ? FreeLength() : n;
    Buffer[Length] = 0;
}

bool TFtpReplyReader::NextLine(bool acceptLF, std::string& line)
{
    // The held text ends at the first zero byte: a zero byte received hides what follows it.
    const size_t textLength = strnlen(Buffer, Length);
    size_t end;      // index of the line end
    size_t endBytes; // its length
    if (acceptLF) {
        const void* lf = std::memchr(Buffer, '\n', textLength);
        if (!lf)
            return false;
        end = size_t(static_cast<const char*>(lf) - Buffer);
        endBytes = 1;
    } else {
        const char* p = Buffer;
        const char* stop = Buffer + textLength;
        end = textLength;
        while (p < stop) {
            const void* cr = std::memchr(p, '\r', size_t(stop - p));
            if (!cr)
                break;
            const char* c = static_cast<const char*>(cr);
            if (c + 1 < stop && c[1] == '\n') {
                end = size_t(c - Buffer);
                break;
            }
            p = c + 1;
        }
        if (end == textLength)
            return false;
        endBytes = 2;
    }
    size_t keep = end;
    while (keep > 0 && (Buffer[keep - 1] == '\r' || Buffer[keep - 1] == '\n'))
        --keep;
    line.assign(Buffer, keep);
    const size_t consumed = end + endBytes;
    Length -= consumed;
    std::memmove(Buffer, Buffer + consumed, Length + 1); // the zero byte comes along
    return true;
}

} // namespace qorm::ftp
