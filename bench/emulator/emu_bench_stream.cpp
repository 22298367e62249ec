/*
 * Generates reproducible VT100 byte streams for the emulator benchmark, all from one std::mt19937
 * seeded by the caller. A Writer appends to the caller's string through small helpers that emit
 * escape sequences, and its scene methods (shell output, full-screen redraws, partial updates,
 * scrolling inside a region, progress lines, dense renditions, clear and prompt) each write one
 * burst. EmuBenchStream repeats scenes until the string reaches the requested size, so the result
 * overshoots by part of one scene. The Mixed kind is handed to the seed-only overload, which picks
 * each scene by a weighted draw. Every random choice comes from that one generator in call order,
 * so changing the order of Pick calls changes every later byte.
 */
#include "bench/emulator/emu_bench_stream.h"

#include <random>
#include <string_view>

namespace {

// The word pool has 40 entries; Word draws one uniformly, and Text counts each word's length plus
// one space against its width.
constexpr std::string_view kWords[] = {
    "scale",   "weight",  "tare",    "gross",  "net",     "zero",    "motion",  "print",
    "ticket",  "batch",   "recipe",  "filler", "target",  "over",    "under",   "total",
    "report",  "config",  "setpoint","input",  "output",  "status",  "ok",      "error",
    "warning", "terminal","network", "socket", "connect", "receive", "transfer","file",
    "program", "run",     "stop",    "reset",  "kg",      "lb",      "g",       "t",
};

class Writer {
public:
    Writer(std::string& out, uint32_t seed) : out_(out), rng_(seed) {}

    // Both bounds are inclusive, so Pick(0, 3) == 0 holds one time in four.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string_view Word() { return kWords[Pick(0, int(std::size(kWords)) - 1)]; }

    void Put(std::string_view s) { out_.append(s); }
    void PutInt(int v) { out_.append(std::to_string(v)); }
    // Writes ESC [ a and the final byte; Csi(2, 'L') gives ESC[2L, insert two lines.
    void Csi(int a, char final) { Put("\x1b["); PutInt(a); out_.push_back(final); }
    // Rows and columns are 1-based, as the terminal reads them.
    void Cup(int row, int col) { Put("\x1b["); PutInt(row); Put(";"); PutInt(col); Put("H"); }
    void Sgr(std::string_view params) { Put("\x1b["); Put(params); Put("m"); }

    // Words up to about `width` characters, some of them coloured.
    void Text(int width, bool colours)
    {
        // used only estimates visible width: the loop stops once within 8 columns of width, and
        // the last word (up to 8 letters, a space and perhaps a number) can carry a line a few
        // columns past width.
        int used = 0;
        while (used < width - 8) {
            std::string_view w = Word();
            // About one word in six is coloured, and each coloured word is followed by a reset so
            // the next word starts plain.
            bool coloured = colours && Pick(0, 5) == 0;
            if (coloured) {
                static constexpr std::string_view kPens[] = {"1;31", "32", "1;34", "33", "36", "7",
                                                             "4",    "1",  "35",   "0;1;37"};
                Sgr(kPens[Pick(0, int(std::size(kPens)) - 1)]);
            }
            Put(w);
            if (coloured)
                Sgr("0");
            // One word in four is followed by a number of up to five digits; 6 is counted whatever
            // the digit count.
            if (Pick(0, 3) == 0) {
                Put(" ");
                PutInt(Pick(0, 99999));
                used += 6;
            }
            Put(" ");
            used += int(w.size()) + 1;
        }
    }

    void ShellOutput()
    {
        // A burst of 10 to 60 lines, with a green prompt before about one line in eight.
        for (int n = Pick(10, 60); n > 0; --n) {
            if (Pick(0, 7) == 0) {
                Sgr("1;32");
                Put("qorm@scale");
                Sgr("0");
                Put(":~$ ");
            }
            Text(Pick(10, 79), true);
            Put("\r\n");
        }
    }

    void FullScreenRedraw()
    {
        // Homes the cursor and writes a reverse-video status row cleared to its end; rows 2 to 24
        // follow, each repositioned, sometimes bold or blue on white, then erased to the end of
        // the line.
        Put("\x1b[H");
        Sgr("7");
        Put(" Terminal status   ");
        Text(50, false);
        Put("\x1b[K");
        Sgr("0");
        for (int row = 2; row <= 24; ++row) {
            Cup(row, 1);
            if (Pick(0, 4) == 0)
                Sgr(Pick(0, 1) ? "1" : "34;47");
            Text(Pick(20, 78), false);
            Sgr("0");
            Put("\x1b[K");
        }
        // Leaves the cursor on a random cell so the next scene starts from anywhere on the 80x24
        // screen.
        Cup(Pick(1, 24), Pick(1, 80));
    }

    void PartialUpdate()
    {
        for (int n = Pick(5, 30); n > 0; --n) {
            // Rows start at 2 so the status row stays intact; columns stop at 60 so the number and
            // word mostly fit on the row.
            Cup(Pick(2, 24), Pick(1, 60));
            if (Pick(0, 1))
                Sgr("1;33;44");
            PutInt(Pick(0, 999999));
            Put(" ");
            Put(Word());
            Sgr("0");
            if (Pick(0, 2) == 0)
                Put("\x1b[K");
        }
    }

    void EditorScroll()
    {
        // Sets the scroll region to rows 2 to 23 and puts the cursor on its bottom row, so the
        // index, reverse index, insert and delete steps below scroll only inside that region.
        Put("\x1b[2;23r");
        Cup(23, 1);
        for (int n = Pick(5, 40); n > 0; --n) {
            switch (Pick(0, 4)) {
            case 0: Put("\x1b" "D"); break;          // index
            case 1: Cup(2, 1); Put("\x1b" "M"); break; // reverse index at the top
            case 2: Cup(Pick(2, 23), 1); Csi(Pick(1, 3), 'L'); break;
            case 3: Cup(Pick(2, 23), 1); Csi(Pick(1, 3), 'M'); break;
            default: Put("\n"); break;
            }
            Put("\r");
            Text(Pick(10, 78), true);
            Put("\x1b[K");
        }
        // Resets the scroll region to the full screen before the next scene, and parks the cursor
        // on the last row.
        Put("\x1b[r");
        Cup(24, 1);
    }

    void Progress()
    {
        std::string_view what = Word();
        // pct rises by 1 to 7 each step, so 100 itself may be skipped; each step rewrites the same
        // line after a CR.
        for (int pct = 0; pct <= 100; pct += Pick(1, 7)) {
            Put("\r");
            Put(what);
            Put(": ");
            PutInt(pct);
            Put("% [");
            // 25 cells cover 100 percent: at pct 50, done is 12, so 12 '=' are followed by '>' and
            // 12 spaces; at 100 all 25 are '='.
            int done = pct / 4;
            for (int i = 0; i < 25; ++i)
                out_.push_back(i < done ? '=' : i == done ? '>' : ' ');
            Put("]");
        }
        Put("\r\n");
    }

    // Every word in its own rendition, the way a coloured listing or a status board sends.
    void DenseSgr()
    {
        static constexpr std::string_view kPens[] = {"1;31", "32", "1;34;43", "33", "36", "7", "4",
                                                     "1", "35", "37;41", "0;1;37", "5", "22;30;47"};
        for (int n = Pick(10, 40); n > 0; --n) {
            int used = 0;
            while (used < 70) {
                Sgr(kPens[Pick(0, int(std::size(kPens)) - 1)]);
                std::string_view w = Word();
                Put(w);
                Put(" ");
                used += int(w.size()) + 1;
            }
            Sgr("0");
            Put("\r\n");
        }
    }

    // A process monitor's or editor's refresh: every row of the screen written anew.
    void FullRedraw()
    {
        // One refresh in four also erases the whole screen before homing.
        Put(Pick(0, 3) == 0 ? "\x1b[H\x1b[2J" : "\x1b[H");
        Sgr("7");
        Text(78, false);
        Put("\x1b[K");
        Sgr("0");
        for (int row = 2; row <= 24; ++row) {
            Cup(row, 1);
            // Each row is erased in full before it is rewritten, as well as erased to its end
            // afterwards.
            Put("\x1b[2K");
            if (Pick(0, 5) == 0)
                Sgr("1");
            Text(Pick(40, 79), false);
            if (Pick(0, 5) == 0)
                Sgr("0");
            Put("\x1b[K");
        }
        Cup(Pick(1, 24), Pick(1, 80));
    }

    void ClearAndPrompt()
    {
        Put("\x1b[2J\x1b[H");
        Text(Pick(20, 70), false);
        Put("\r\n\x1b[1mqorm> \x1b[0m");
        Csi(Pick(1, 5), 'C');
        // Deletes a character, inserts two blanks, writes two letters, backspaces twice and erases
        // three characters, so the editing controls are exercised on the prompt line.
        Put("\x1b[1P\x1b[2@ab\x08\x08\x1b[3X");
        Put("\r\n");
    }

private:
    std::string& out_;
    std::mt19937 rng_;
};

} // namespace

const char* EmuStreamKindName(EmuStreamKind kind)
{
    switch (kind) {
    case EmuStreamKind::Text: return "text";
    case EmuStreamKind::Sgr: return "sgr";
    case EmuStreamKind::Mixed: return "mixed";
    case EmuStreamKind::Redraw: return "redraw";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

std::string EmuBenchStream(EmuStreamKind kind, size_t bytes, uint32_t seed)
{
    if (kind == EmuStreamKind::Mixed)
        return EmuBenchStream(bytes, seed);
    std::string out;
    // The extra reserve absorbs the last scene's overshoot past bytes, so the string mostly avoids
    // a final reallocation.
    out.reserve(bytes + 16384);
    Writer w(out, seed);
    while (out.size() < bytes) {
        switch (kind) {
        case EmuStreamKind::Text:
            // The Text kind writes uncoloured lines of 10 to 79 columns in bursts, each ending in
            // CR LF, so the screen scrolls.
            for (int n = w.Pick(10, 60); n > 0; --n) {
                w.Text(w.Pick(10, 79), false);
                w.Put("\r\n");
            }
            break;
        case EmuStreamKind::Sgr: w.DenseSgr(); break;
        // Redraw falls here; Mixed never reaches the loop.
        default: w.FullRedraw(); break;
        }
    }
    return out;
}

std::string EmuBenchStream(size_t bytes, uint32_t seed)
{
    std::string out;
    out.reserve(bytes + 8192);
    Writer w(out, seed);
    while (out.size() < bytes) {
        // The draw of 0 to 99 weights the scenes at 40 shell, 15 full-screen redraw, 15 partial
        // update, 12 editor scroll, 10 progress and 8 clear-and-prompt in each hundred.
        int kind = w.Pick(0, 99);
        if (kind < 40)
            w.ShellOutput();
        else if (kind < 55)
            w.FullScreenRedraw();
        else if (kind < 70)
            w.PartialUpdate();
        else if (kind < 82)
            w.EditorScroll();
        else if (kind < 92)
            w.Progress();
        else
            w.ClearAndPrompt();
    }
    return out;
}
