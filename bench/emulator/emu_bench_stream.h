// A realistic stream of received terminal output for the emulator benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Builds about `bytes` bytes (7-bit, so every emulator reads them alike) of what a host sends
// to a VT100 session: shell and log output with coloured words, full-screen redraws with
// cursor positioning and line erases, an editor scrolling inside a region, progress lines
// rewritten with CR, and cleared screens. The same seed gives the same stream.
std::string EmuBenchStream(size_t bytes, uint32_t seed);
