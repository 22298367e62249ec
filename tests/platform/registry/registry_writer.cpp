// Test helper: writes COUNT integer values PREFIX0.. into KEY of the store, one write each,
// and prints the index of each value once its write has landed. With HOLD, the write of value
// HOLD stops after its new text is written and before it replaces the store, prints
// "held HOLD" and waits there to be killed.
#include "registry/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
int Current = -1;
int Hold = -1;

void StopBeforeRename()
{
    if (Current != Hold)
        return;
    std::printf("held %d\n", Current);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: registry_writer STORE KEY PREFIX COUNT [HOLD]\n");
        return 2;
    }
    qorm::TRegistry reg(argv[1]);
    if (!reg.OpenKey(argv[2], true))
        return 1;
    const std::string prefix = argv[3];
    const int count = std::atoi(argv[4]);
    if (argc == 6) {
        Hold = std::atoi(argv[5]);
        qorm::SetStoreSaveHook(&StopBeforeRename);
    }
    for (int i = 0; i < count; ++i) {
        Current = i;
        reg.WriteInteger(prefix + std::to_string(i), i * 7);
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
