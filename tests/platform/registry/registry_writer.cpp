// Test helper: writes COUNT integer values PREFIX0.. into KEY of the store, one write each,
// and prints the index of each value once its write has landed.
#include "registry/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: registry_writer STORE KEY PREFIX COUNT\n");
        return 2;
    }
    qorm::TRegistry reg(argv[1]);
    if (!reg.OpenKey(argv[2], true))
        return 1;
    const std::string prefix = argv[3];
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        reg.WriteInteger(prefix + std::to_string(i), i * 7);
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
