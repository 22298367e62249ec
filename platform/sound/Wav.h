// What the sound layer needs to know of a wave file before it plays it: that it is one, and
// how long it plays. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorm {

struct WavInfo {
    uint16_t format = 0;  // 1 PCM, 3 float, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t bitsPerSample = 0;
    uint64_t dataBytes = 0;  // as far as the file holds them
    uint64_t durationMs = 0;
};

// Parses the RIFF/WAVE chunks at the start of a file of `fileSize` bytes (`head` may be a
// prefix of it). The sample data must begin within `head`; a data chunk that claims more than
// the file holds counts up to the end of the file.
std::optional<WavInfo> ParseWav(std::string_view head, uint64_t fileSize);

// ParseWav of the file's first 64 KiB; nullopt when the file cannot be read or is no wave.
std::optional<WavInfo> ReadWavInfo(const std::string& path);

} // namespace qorm
