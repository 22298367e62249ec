// The wave header reader on any bytes: no read outside them, and a duration that the data
// can account for.
#include "platform/sound/Wav.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (uint64_t fileSize : {uint64_t(size), uint64_t(size) + 1000000}) {
        auto info = qorm::ParseWav(bytes, fileSize);
        if (info && (info->dataBytes > fileSize || info->byteRate == 0))
            std::abort();
    }
    return 0;
}
