/*
 * Builds and reads the plain text of FTP commands and replies without touching a connection. It
 * covers argument checks, the PORT and USER lines, the passive port and announced size in replies,
 * TYPE in quoted commands, transfer statistics, port names and local file sizes. Each function
 * works only on its inputs; LocalFileSize alone reads the file system.
 */
#include "term/ftp/FtpText.h"

#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

namespace qorm::ftp {

bool ArgumentIsSafe(std::string_view arg)
{
    // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
    return arg.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string PortCommand(uint32_t address, uint16_t port)
{
    char text[64];
    // Address bytes go high first, then the port's high and low bytes: port 5001 gives ",19,137".
    std::snprintf(text, sizeof text, "PORT %u,%u,%u,%u,%u,%u", address >> 24, (address >> 16) & 255,
                  (address >> 8) & 255, address & 255, unsigned(port >> 8), unsigned(port & 255));
    return text;
}

int64_t AnnouncedByteCount(std::string_view reply)
{
    int64_t found = -1;
    // Each "(" is tried in turn, and a later valid group overrides an earlier one.
    for (size_t open = reply.find('('); open != std::string_view::npos;
         open = reply.find('(', open + 1)) {
        size_t k = open + 1;
        int64_t v = 0;
        size_t digits = 0;
        // Every digit is counted, only the first 18 (which cannot overflow) are summed.
        while (k < reply.size() && reply[k] >= '0' && reply[k] <= '9') {
            if (digits < 18)
                v = v * 10 + (reply[k] - '0');
            ++k;
            ++digits;
        }
        // A group of 19 or more digits is skipped, not truncated.
        if (digits == 0 || digits > 18)
            continue;
        const std::string_view rest = reply.substr(k);
        // rfind at position 0 tests a prefix: "(1024 bytes)" gives 1024, "(1024 kbytes)" nothing.
        if (rest.rfind(" bytes)", 0) == 0 || rest.rfind(" byte)", 0) == 0)
            found = v;
    }
    return found;
}

char QuotedType(std::string_view command, char current)
{
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    while (i < command.size() && blank(command[i]))
        ++i;
    const std::string_view word = "TYPE";
    for (char w : word) {
        if (i >= command.size() || upper(command[i]) != w)
            return current;
        ++i;
    }
    // "TYPEX I", for example, keeps current.
    if (i < command.size() && !blank(command[i]))
        return current; // another word that begins with TYPE
    while (i < command.size() && blank(command[i]))
        ++i;
    size_t end = command.size();
    while (end > i && blank(command[end - 1]))
        --end;
    return end - i == 1 && upper(command[i]) == 'I' ? 'I' : 'A';
}

std::optional<uint16_t> PassivePort(std::string_view reply)
{
    // Skip the reply code so that "227" never counts as the first number.
    size_t i = 0;
    while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9')
        ++i;
    auto isDigit = [&](size_t k) { return k < reply.size() && reply[k] >= '0' && reply[k] <= '9'; };
    for (; i < reply.size(); ++i) {
        // A try starts only at the first digit of a number, never in the middle of one.
        if (!isDigit(i) || (i > 0 && isDigit(i - 1)))
            continue;
        // Try to read six numbers from here.
        std::array<unsigned, 6> n{};
        size_t k = i;
        int count = 0;
        while (count < 6) {
            unsigned v = 0;
            size_t digits = 0;
            while (isDigit(k) && digits < 4) {
                v = v * 10 + unsigned(reply[k] - '0');
                ++k;
                ++digits;
            }
            // Reading up to four digits lets "1000" be refused for its fourth digit instead of
            // passing as 100; a digit right after that refuses too.
            if (digits == 0 || digits > 3 || isDigit(k) || v > 255)
                break;
            n[size_t(count++)] = v;
            if (count < 6) {
                if (k >= reply.size() || reply[k] != ',')
                    break;
                ++k;
            }
        }
        // "(10,0,0,1,19,137)" gives 19 * 256 + 137 = 5001.
        if (count == 6)
            return uint16_t(n[4] * 256 + n[5]);
    }
    return std::nullopt;
}

std::string UserCommand(const std::string& userName, bool proxy, const std::string& hostName,
                        const std::string& port)
{
    std::string cmd = "USER " + userName;
    if (proxy) {
        cmd += "@" + hostName;
        if (strcasecmp(port.c_str(), "ftp") != 0 && strcasecmp(port.c_str(), "21") != 0)
            cmd += ":" + port;
    }
    return cmd;
}

std::string TransferStatsText(int64_t bytes, int64_t milliseconds)
{
    std::string text = std::to_string(bytes) + " bytes received/sent in " +
                       std::to_string(milliseconds / 1000) + " seconds";
    if (milliseconds != 0) {
        // Small counts keep their precision; large ones avoid the overflow of bytes * 1000.
        const int64_t rate =
            bytes <= 32767 ? bytes * 1000 / milliseconds : (bytes / milliseconds) * 1000;
        text += " (" + std::to_string(rate) + " Bytes/sec)";
    }
    return text;
}

std::optional<uint16_t> ServicePort(const std::string& port)
{
    if (strcasecmp(port.c_str(), "ftp") == 0)
        return uint16_t(21);
    const auto p = ParsePort(port);
    // Port 0 is refused, as is any text that ParsePort rejects.
    if (!p || *p == 0)
        return std::nullopt;
    return p;
}

std::string FormatIPv4(uint32_t address)
{
    return TSockAddr{address, 0}.IpText();
}

int64_t LocalFileSize(const std::string& name)
{
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0)
        return -1;
    // An existing entry that is not a regular file, such as a directory, gives 0 rather than -1.
    return S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

} // namespace qorm::ftp
