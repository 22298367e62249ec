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

// The kinds of 80x24 stream the emulator benchmark compares one by one.
enum class EmuStreamKind {
    Text,   // plain shell output: lines of words, CR LF, the screen scrolling
    Sgr,    // dense rendition changes: nearly every word in its own colours and attributes
    Mixed,  // EmuBenchStream: all of the above and below, in the proportions of a session
    Redraw, // full-screen redraws: home, erase screen or line, every row repositioned and
            // rewritten, erase to end of line (as a full-screen editor or a process monitor)
};
inline constexpr EmuStreamKind kEmuStreamKinds[] = {EmuStreamKind::Text, EmuStreamKind::Sgr, EmuStreamKind::Mixed,
                                                    EmuStreamKind::Redraw};
const char* EmuStreamKindName(EmuStreamKind kind);
std::string EmuBenchStream(EmuStreamKind kind, size_t bytes, uint32_t seed);
