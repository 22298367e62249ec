// Fuzz target: the input bytes choose the buffer operations and their arguments; any fault the
// script's checks find aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/term/emulator/core_buffer_ops.h"

using namespace qorm;

namespace {

class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
    // Draws as many bytes as the range needs; past the end of the input everything is 0.
    std::uint32_t Pick(std::uint32_t n)
    {
        std::uint32_t v = 0;
        for (std::uint32_t range = n - 1; range; range >>= 8)
            v = v << 8 | (Pos < Size ? Data[Pos++] : 0);
        return n ? v % n : 0;
    }
    bool Done() const { return Pos >= Size; }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteSource s(data, size);
    const std::string fault = core_ops::Run(s, 16);
    if (!fault.empty()) {
        std::fprintf(stderr, "buffer fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
