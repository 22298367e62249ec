// Tens of thousands of random buffer operations with extreme arguments (0, negative, INT_MAX,
// the "?" marker -2) on buffers of random size: nothing indexes outside the buffer (the
// sanitizer build checks every access), the invariants hold after every step, and writing text
// in runs leaves exactly what writing it byte by byte leaves.
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "tests/term/emulator/core_buffer_ops.h"

using namespace qorm;

namespace {

class RandomSource {
public:
    RandomSource(std::uint32_t seed, int steps) : Gen(seed), Left(steps) {}
    std::uint32_t Pick(std::uint32_t n) { return n ? std::uint32_t(Gen() % n) : 0; }
    bool Done() { return Left-- <= 0; }

private:
    std::mt19937 Gen;
    int Left;
};

} // namespace

TEST(TerminalBufferProperty, RandomOperationsKeepTheInvariants)
{
    constexpr int Runs = 60;
    constexpr int Steps = 800; // 48,000 operations on each of the two buffers
    for (std::uint32_t seed = 1; seed <= Runs; ++seed) {
        RandomSource s(seed, Steps);
        const std::string fault = core_ops::Run(s, 200);
        ASSERT_EQ(fault, "") << "seed " << seed;
    }
}
