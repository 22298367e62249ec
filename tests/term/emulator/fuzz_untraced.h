// Marks a fuzz target's checking code as no path to explore: with clang's coverage off for it,
// a check that walks every cell runs at full speed, while the code under test stays traced.
#pragma once

#if defined(__clang__)
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif
