/*
 * Reads the RIFF/WAVE chunk list from the start of a file, using no library. Little-endian helpers
 * decode the fields. ParseWav walks the chunks from offset 12 up to "data", taking the format
 * fields from "fmt " on the way. ReadWavInfo feeds it the file's first bytes and its full size.
 */
#include "platform/sound/Wav.h"

#include <algorithm>
#include <fstream>

namespace qorm {

namespace {

uint32_t Le32(std::string_view s, size_t at)
{
    // Each byte goes through uint8_t so that a negative char does not sign-extend into the high
    // bits.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8
        | uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

uint16_t Le16(std::string_view s, size_t at)
{
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

constexpr size_t kHeadBytes = 64 * 1024;

} // namespace

std::optional<WavInfo> ParseWav(std::string_view head, uint64_t fileSize)
{
    // This keeps every body offset within fileSize, so fileSize - body below cannot wrap.
    if (head.size() > fileSize)
        return std::nullopt;
    if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE")
        return std::nullopt;
    WavInfo info;
    bool haveFormat = false;
    size_t at = 12;
    // Each chunk: four-letter id, 32-bit size, the bytes, one pad byte after an odd size.
    while (at + 8 <= head.size()) {
        std::string_view id = head.substr(at, 4);
        uint64_t size = Le32(head, at + 4);
        uint64_t body = at + 8;
        if (id == "fmt ") {
            // Only the first 16 bytes of fmt are read; block align and any extension are skipped.
            if (size < 16 || body + 16 > head.size())
                return std::nullopt;
            info.format = Le16(head, body);
            info.channels = Le16(head, body + 2);
            info.sampleRate = Le32(head, body + 4);
            info.byteRate = Le32(head, body + 8);
            info.bitsPerSample = Le16(head, body + 14);
            // A zero byte rate would divide by zero in the duration.
            if (info.channels == 0 || info.sampleRate == 0 || info.byteRate == 0)
                return std::nullopt;
            haveFormat = true;
        } else if (id == "data") {
            // A data chunk before fmt has no byte rate, so the file counts as no wave.
            if (!haveFormat)
                return std::nullopt;
            // Suppose data claims 1,000,000 bytes at body 44 in a 500,044-byte file. dataBytes is
            // then 500,000, and at a byte rate of 176,400 that lasts 2834 ms.
            info.dataBytes = std::min<uint64_t>(size, fileSize - body);
            info.durationMs = info.dataBytes * 1000 / info.byteRate;
            return info;
        }
        // An odd size carries a pad byte. A chunk of size 25 at 36 moves on to 36+8+25+1 = 70.
        at = size_t(body + size + (size & 1));
        if (body + size + (size & 1) > head.size())
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WavInfo> ReadWavInfo(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return std::nullopt;
    in.seekg(0);
    // A file under 64 KiB is read whole; a larger one gives only its first kHeadBytes.
    std::string head(size_t(std::min<std::streamoff>(size, kHeadBytes)), '\0');
    if (!in.read(head.data(), std::streamsize(head.size())))
        return std::nullopt;
    return ParseWav(head, uint64_t(size));
}

} // namespace qorm
