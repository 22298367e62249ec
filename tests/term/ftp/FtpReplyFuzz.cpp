// Hostile control-connection bytes through the reply reader and the reply-line parsers. The
// first byte picks the read size and the line-end rule.
#include "FtpReply.h"
#include "FtpText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace qorm::ftp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = size_t(data[0] & 0x7F) + 1;
    const bool acceptLF = (data[0] & 0x80) != 0;
    ++data;
    --size;
    TFtpReplyReader reader;
    std::string line;
    size_t pos = 0;
    while (pos < size) {
        const size_t n = std::min({step, size - pos, reader.FreeLength()});
        if (n == 0)
            break; // a full buffer: the engine closes the connection here
        std::memcpy(reader.FreeSpace(), data + pos, n);
        reader.Commit(n);
        pos += n;
        while (reader.Held() > 0 && reader.NextLine(acceptLF, line)) {
            const TFtpReplyCode rc = ReplyCode(line);
            if (rc.Code < 0 || rc.Code > 65535)
                __builtin_trap();
            int64_t code = 0;
            int64_t number = 0;
            std::string quoted;
            ParseReplyNumber(ParseReplyNumber(line.c_str(), code), number);
            ParseQuotedText(ParseReplyNumber(line.c_str(), code), quoted);
            if (quoted.size() > line.size())
                __builtin_trap();
            PassivePort(line);
        }
        if (reader.Held() > TFtpReplyReader::MaxHeld)
            __builtin_trap();
    }
    return 0;
}
