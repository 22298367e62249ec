// The print stream's rules on any bytes: heartbeat removal agrees with the rule read literally
// and leaves no heartbeat, and fed chunks never make a line longer than the limit.
#include "remote/vprint/PrintStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace qorm::vprint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    // Byte 0: heartbeat length (0-7); byte 1: line limit (1-32); then the heartbeat; the rest
    // is the stream, cut into chunks at every 0xFF byte.
    const size_t hbLen = std::min<size_t>(data[0] % 8, size - 2);
    const size_t maxLine = 1 + data[1] % 32;
    const std::string heartbeat(reinterpret_cast<const char*>(data) + 2, hbLen);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2 + hbLen, size - 2 - hbLen);

    TMemoFeed feed(maxLine);
    std::vector<std::string> lines{""};
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\xFF', start);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string raw(rest.substr(start, end - start));
        start = end + 1;

        std::string literal = raw;
        if (!heartbeat.empty())
            for (size_t at; (at = literal.find(heartbeat)) != std::string::npos;)
                literal.erase(at, std::min(literal.size() - at, heartbeat.size() + 1));
        const std::string chunk = StripHeartbeat(raw, heartbeat);
        if (chunk != literal || (!heartbeat.empty() && chunk.find(heartbeat) != std::string::npos))
            std::abort();

        const TMemoEdit edit = feed.Feed(lines.back().size(), chunk);
        if (edit.TrimOpenHead > lines.back().size())
            std::abort();
        lines.back().erase(0, edit.TrimOpenHead);
        for (const char c : edit.Text) {
            if (c == '\r')
                std::abort();
            if (c == '\n')
                lines.emplace_back();
            else
                lines.back() += c;
        }
        for (const std::string& line : lines)
            if (line.size() > maxLine)
                std::abort();
    }
    return 0;
}
