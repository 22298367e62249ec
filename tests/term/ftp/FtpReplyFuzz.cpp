// Hostile control-connection bytes through the reply reader, the pairing of lines with their
// reply and the reply-line parsers. The first byte picks the read size and the line-end rule.
#include "term/ftp/FtpReply.h"
#include "term/ftp/FtpText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qorm::ftp;

namespace {

bool IsDigit(const std::string& s, size_t i)
{
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Every port the line names as the last two of six comma-separated numbers 0..255 (after the
// reply code), computed the slow way: the passive-reply parser must return one of them, and
// one whenever there is any.
std::vector<uint16_t> PortsNamed(const std::string& line)
{
    std::vector<uint16_t> ports;
    size_t start = 0;
    while (IsDigit(line, start))
        ++start;
    for (size_t i = start; i < line.size(); ++i) {
        if (!IsDigit(line, i) || (i > start && IsDigit(line, i - 1)))
            continue;
        unsigned n[6] = {};
        size_t k = i;
        int got = 0;
        for (; got < 6; ++got) {
            const size_t from = k;
            while (IsDigit(line, k) && k - from < 4)
                ++k;
            if (k == from || k - from > 3 || IsDigit(line, k))
                break;
            n[got] = unsigned(std::stoul(line.substr(from, k - from)));
            if (n[got] > 255)
                break;
            if (got < 5) {
                if (k >= line.size() || line[k] != ',')
                    break;
                ++k;
            }
        }
        if (got == 6)
            ports.push_back(uint16_t(n[4] * 256 + n[5]));
    }
    return ports;
}

bool NamesCount(const std::string& line, int64_t count)
{
    const std::string text = std::to_string(count) + " byte";
    for (size_t p = line.find('('); p != std::string::npos; p = line.find('(', p + 1)) {
        size_t q = p + 1;
        while (q + 1 < line.size() && line[q] == '0' && IsDigit(line, q + 1))
            ++q;
        if (line.compare(q, text.size(), text) == 0)
            return true;
    }
    return false;
}

// A line that ends the open multi-line reply with this code: the same three digits, then a
// blank or the end of the line.
bool ClosesReply(const std::string& line, int code)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", code);
    return line.compare(0, 3, digits) == 0 && (line.size() == 3 || line[3] == ' ');
}

// Each line is kept with the reply it belongs to: inside a multi-line reply only its own last
// line ends it, and only a "ddd-" line opens one. The reader reads the line the same way.
void CheckPairing(TFtpReplyPairing& pairing, int& open, const std::string& line, const TFtpReplyCode& read)
{
    const bool wasInside = pairing.InsideReply();
    const TFtpReplyCode rc = pairing.Next(line);
    if (rc.HasCode != read.HasCode || rc.Continuation != read.Continuation || rc.Code != read.Code)
        __builtin_trap();
    if (wasInside) {
        const bool closes = ClosesReply(line, open);
        if (!rc.HasCode || rc.Code != open || rc.Continuation == closes || pairing.InsideReply() == closes)
            __builtin_trap();
    } else if (pairing.InsideReply()) {
        if (line.size() < 4 || line[3] != '-' || !IsDigit(line, 0) || !IsDigit(line, 1) || !IsDigit(line, 2) ||
            !rc.Continuation || rc.Code != std::stoi(line.substr(0, 3)))
            __builtin_trap();
        open = rc.Code;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = size_t(data[0] & 0x7F) + 1;
    const bool acceptLF = (data[0] & 0x80) != 0;
    ++data;
    --size;
    TFtpReplyReader reader;
    TFtpReplyPairing pairing;
    int open = -1;
    std::string line;
    TFtpReplyCode read;
    size_t pos = 0;
    while (pos < size) {
        const size_t n = std::min({step, size - pos, reader.FreeLength()});
        if (n == 0)
            break; // a full buffer: the engine closes the connection here
        std::memcpy(reader.FreeSpace(), data + pos, n);
        reader.Commit(n);
        pos += n;
        while (reader.Held() > 0 && reader.NextReplyLine(acceptLF, line, read)) {
            const TFtpReplyCode rc = ReplyCode(line);
            if (rc.Code < 0 || rc.Code > 65535)
                __builtin_trap();
            CheckPairing(pairing, open, line, read);
            int64_t code = 0;
            int64_t number = 0;
            std::string quoted;
            ParseReplyNumber(ParseReplyNumber(line.c_str(), code), number);
            ParseQuotedText(ParseReplyNumber(line.c_str(), code), quoted);
            if (quoted.size() > line.size())
                __builtin_trap();
            const auto port = PassivePort(line);
            const std::vector<uint16_t> named = PortsNamed(line);
            if (port.has_value() != !named.empty() ||
                (port && std::find(named.begin(), named.end(), *port) == named.end()))
                __builtin_trap();
            // A byte count is one the line names as "(N byte" (leading zeros allowed).
            const int64_t announced = AnnouncedByteCount(line);
            if (announced < -1 || (announced >= 0 && !NamesCount(line, announced)))
                __builtin_trap();
        }
        if (reader.Held() > TFtpReplyReader::MaxHeld)
            __builtin_trap();
    }
    return 0;
}
