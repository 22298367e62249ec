// Builds small wave files for the sound tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace qormtest {

inline void Put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

inline void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// 16-bit mono PCM of `ms` milliseconds (a quiet tone); `extra` chunks go before the data.
inline std::string WavBytes(uint32_t ms, uint32_t rate = 8000, const std::string& extra = {})
{
    const uint32_t samples = rate * ms / 1000;
    std::string fmt = "fmt ";
    Put32(fmt, 16);
    Put16(fmt, 1);
    Put16(fmt, 1);
    Put32(fmt, rate);
    Put32(fmt, rate * 2);
    Put16(fmt, 2);
    Put16(fmt, 16);
    std::string data = "data";
    Put32(data, samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        Put16(data, uint16_t((i / 8) % 2 ? 600 : -600));
    std::string riff = "RIFF";
    Put32(riff, uint32_t(4 + fmt.size() + extra.size() + data.size()));
    return riff + "WAVE" + fmt + extra + data;
}

inline void WriteWav(const std::string& path, uint32_t ms)
{
    std::ofstream(path, std::ios::binary) << WavBytes(ms);
}

} // namespace qormtest
