// The check of the emulator fuzz targets: a failed one names its line and aborts, which the
// fuzzer reports with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/term/emulator/fuzz_untraced.h"

inline void FuzzCheckAt(bool ok, const char* file, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s:%d: check failed\n", file, line);
    std::abort();
}
#define Check(ok) FuzzCheckAt((ok), __FILE__, __LINE__)
