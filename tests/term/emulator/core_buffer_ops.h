// A script of random buffer operations with hostile arguments, shared by the property test and
// the fuzz target. Two buffers get the same operations, except that one writes text in runs
// (WriteString) and the other byte by byte (WriteChar); after every step the buffers' invariants
// are checked, and now and then the two are compared cell by cell.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "term/emulator/IpLineAttrArray.h"
#include "term/emulator/IpTerminalBuffer.h"
#include "tests/term/emulator/fuzz_untraced.h"

namespace qorm::core_ops {

// Values every written cell must come from, so a cell taken from the wrong place shows.
constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789#";
// Blank characters a cell may hold besides Alphabet letters. ValidChar accepts them, and op 75
// picks the default blank from them.
constexpr std::uint8_t Blanks[] = {' ', 'E', '.'};
// Colour values the steps set as current or default colours. Compare accepts no cell colour
// outside this set, so a colour read from the wrong place shows.
constexpr TColor Colours[] = {0xC0C0C0, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456};
// Attribute bytes that op 74 sets. Compare's attribute table is built from these alone.
constexpr std::uint8_t AttrBytes[] = {0x00, 0x01, 0x12, 0x7F};
// Boundary values for Arg: zero, small signed values, the int limits and their neighbours, and
// widths around 80 and 132. SizeArg draws from the first five.
constexpr std::int32_t Extremes[] = {0, 1, -1, 2, -2, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 79, 80, 81, 132};

// Linear membership test over a fixed array. It is used per cell for colours and once to build the
// lookup tables.
template <class T, std::size_t N>
FUZZ_UNTRACED bool OneOf(const T (&set)[N], T v)
{
    for (const T& x : set)
        if (x == v)
            return true;
    return false;
}

inline bool ValidChar(std::uint8_t c)
{
    // The c != 0 test is needed because strchr also finds the terminating NUL, so byte 0 would
    // otherwise count as an Alphabet letter.
    return OneOf(Blanks, c) || (c != 0 && std::strchr(Alphabet, c) != nullptr);
}

// Source must offer: std::uint32_t Pick(std::uint32_t n) giving 0 .. n - 1, and bool Done().
template <class Source>
std::int32_t Arg(Source& s)
{
    // Pick(4) decides the argument's source: a quarter from Extremes, a quarter any 32-bit
    // pattern, half a small value.
    switch (s.Pick(4)) {
    case 0: return Extremes[s.Pick(sizeof Extremes / sizeof Extremes[0])];
    // Two 16-bit picks joined into one 32-bit value. The high half can set the sign bit, so large
    // negative arguments come out too.
    case 1: return std::int32_t(s.Pick(0x10000)) << 16 | std::int32_t(s.Pick(0x10000));
    // Pick(320) - 20 gives -20..299: mostly positions on or near a normal screen, some just below
    // zero.
    default: return std::int32_t(s.Pick(320)) - 20;
    }
}

// A size for the setters: mostly usable, sometimes too small (they raise) or absurd.
template <class Source>
std::int32_t SizeArg(Source& s, std::int32_t limit)
{
    // Out of six choices, one gives a small extreme, one gives INT_MIN, and four give a usable
    // size.
    switch (s.Pick(6)) {
    // Only the first five Extremes are taken here, all below 2, which the setters reject as too
    // small.
    case 0: return Extremes[s.Pick(5)] ; // 0, 1, -1, 2, -2
    case 1: return INT_MIN;
    // 2 + Pick(limit - 1) gives 2..limit; for example, limit 200 gives 2..200.
    default: return 2 + std::int32_t(s.Pick(std::uint32_t(limit - 1)));
    }
}

// Holds both buffers, a line attribute array tracking A, the per-buffer event hashes and the first
// fault. The handlers installed below capture this, so they refer to this Subject's own members.
struct Subject {
    TIpTerminalBuffer A; // text in runs
    TIpTerminalBuffer B; // text byte by byte
    // Bound to A alone. A's scroll handler moves it with A's rows, and CheckInvariants compares
    // its count with A's scrollback size.
    TIpLineAttrArray Lines{&A};
    // Running hashes of every cursor and scroll notification, in order. Compare requires them
    // equal, so both buffers must notify the same things in the same sequence.
    std::uint64_t EventsA = 0, EventsB = 0;
    // Empty while no fault has been found. Run stops stepping once it is set.
    std::string Error;

    Subject()
    {
        A.OnCursorMoved = [this](TIpTerminalBuffer* s, std::int32_t r, std::int32_t c) { Cursor(s, r, c, EventsA); };
        B.OnCursorMoved = [this](TIpTerminalBuffer* s, std::int32_t r, std::int32_t c) { Cursor(s, r, c, EventsB); };
        A.OnScrollRows = [this](TIpTerminalBuffer* s, std::int32_t n, std::int32_t t, std::int32_t b) {
            Scrolled(s, n, t, b, EventsA);
            // Only A's scrolls shift the line attributes, so Lines stays aligned with A's rows.
            Lines.ScrollRows(n, t, b);
        };
        B.OnScrollRows = [this](TIpTerminalBuffer* s, std::int32_t n, std::int32_t t, std::int32_t b) {
            Scrolled(s, n, t, b, EventsB);
        };
    }

    // Only the first fault is kept; later ones are often its consequences.
    void Fail(const std::string& what)
    {
        if (Error.empty())
            Error = what;
    }

    // Folds v into h by xor and multiplication with an odd constant. The result depends on order,
    // so reordered events change the hash.
    static std::uint64_t Mix(std::uint64_t h, std::int64_t v) { return (h ^ std::uint64_t(v)) * 0x100000001B3ull; }

    void Cursor(TIpTerminalBuffer* s, std::int32_t r, std::int32_t c, std::uint64_t& h)
    {
        // The reported position must be the buffer's cursor at the moment of the event. The
        // leading 1 marks a cursor event in the hash.
        if (s->tbGetRow() != r || s->tbGetCol() != c)
            Fail("cursor event does not match the cursor");
        h = Mix(Mix(Mix(h, 1), r), c);
    }

    void Scrolled(TIpTerminalBuffer* s, std::int32_t n, std::int32_t t, std::int32_t b, std::uint64_t& h)
    {
        // Rows run from first up to RowCount, with screen rows 1..RowCount. For example, 24 rows
        // and 100 scrollback rows give first = -75.
        const std::int32_t first = s->RowCount() - s->SVRowCount() + 1;
        if (t > b || t < first || b > s->RowCount())
            Fail("scroll event outside the buffer: " + std::to_string(t) + ".." + std::to_string(b));
        // 64-bit arithmetic, so negating INT_MIN and band heights near the limits cannot overflow.
        // The count's magnitude must not exceed the band height b - t + 1.
        if (std::int64_t(n) > std::int64_t(b) - t + 1 || -std::int64_t(n) > std::int64_t(b) - t + 1)
            Fail("scroll count beyond its band: " + std::to_string(n));
        h = Mix(Mix(Mix(Mix(h, 2), n), t), b);
    }

    // Runs one operation on both buffers.
    template <class Source>
    void Step(Source& s)
    {
        // Ops 0..21 write text runs, 22..29 send control characters, 30..84 take arguments, and
        // 85..99 write single characters.
        const std::uint32_t op = s.Pick(100);
        if (op < 22) {
            // Ops 0..3 write up to 399 characters, enough to wrap and scroll; the others write up
            // to 11. A length of 0 is possible.
            std::string text(s.Pick(op < 4 ? 400 : 12), 'a');
            for (char& ch : text)
                ch = Alphabet[s.Pick(sizeof Alphabet - 1)];
            // A run is the characters one by one with the cursor notification held to its end.
            A.WriteString(text);
            // The update bracket holds B's cursor notification until the run ends, so B's event
            // stream should match A's single WriteString.
            B.BeginUpdate();
            for (char ch : text)
                B.WriteChar(std::uint8_t(ch));
            B.EndUpdate();
            return;
        }
        if (op < 30) {
            switch (op) {
            case 22: Both([](TIpTerminalBuffer& b) { b.DoLineFeed(); }); return;
            case 23: Both([](TIpTerminalBuffer& b) { b.DoCarriageReturn(); }); return;
            case 24: Both([](TIpTerminalBuffer& b) { b.DoBackspace(); }); return;
            case 25: Both([](TIpTerminalBuffer& b) { b.DoHorzTab(); }); return;
            case 26: Both([](TIpTerminalBuffer& b) { b.DoBackHorzTab(); }); return;
            case 27: Both([](TIpTerminalBuffer& b) { b.DoVertTab(); }); return;
            case 28: Both([](TIpTerminalBuffer& b) { b.DoBackVertTab(); }); return;
            // Op 29 is a second line feed slot, doubling how often line feeds and their scrolls
            // occur.
            default: Both([](TIpTerminalBuffer& b) { b.DoLineFeed(); }); return;
            }
        }
        // Drawn for every op from 30 up, whether the op uses them or not.
        const std::int32_t x = Arg(s), y = Arg(s);
        const bool f = s.Pick(2), g = s.Pick(2);
        switch (op) {
        case 30: case 31: Both([&](TIpTerminalBuffer& b) { b.SetCursorPosition(x, y); }); return;
        case 32: Both([&](TIpTerminalBuffer& b) { b.tbSetCol(x); }); return;
        case 33: Both([&](TIpTerminalBuffer& b) { b.tbSetRow(x); }); return;
        case 34: case 35: Both([&](TIpTerminalBuffer& b) { b.MoveCursorUp(f); }); return;
        case 36: case 37: Both([&](TIpTerminalBuffer& b) { b.MoveCursorDown(f); }); return;
        case 38: Both([&](TIpTerminalBuffer& b) { b.MoveCursorLeft(f, g); }); return;
        case 39: Both([&](TIpTerminalBuffer& b) { b.MoveCursorRight(f, g); }); return;
        case 40: case 41: Both([&](TIpTerminalBuffer& b) { b.InsertChars(x); }); return;
        case 42: case 43: Both([&](TIpTerminalBuffer& b) { b.DeleteChars(x); }); return;
        case 44: case 45: Both([&](TIpTerminalBuffer& b) { b.InsertLines(x); }); return;
        case 46: case 47: Both([&](TIpTerminalBuffer& b) { b.DeleteLines(x); }); return;
        case 48: case 49: Both([&](TIpTerminalBuffer& b) { b.EraseChars(x); }); return;
        case 50: Both([](TIpTerminalBuffer& b) { b.EraseToEOL(); }); return;
        case 51: Both([](TIpTerminalBuffer& b) { b.EraseFromBOL(); }); return;
        case 52: Both([](TIpTerminalBuffer& b) { b.EraseLine(); }); return;
        case 53: Both([](TIpTerminalBuffer& b) { b.EraseToEOW(); }); return;
        case 54: Both([](TIpTerminalBuffer& b) { b.EraseFromBOW(); }); return;
        case 55: Both([](TIpTerminalBuffer& b) { b.EraseScreen(); }); return;
        case 56: Both([](TIpTerminalBuffer& b) { b.EraseAll(); }); return;
        case 57: Both([](TIpTerminalBuffer& b) { b.Reset(); }); return;
        case 58: Both([](TIpTerminalBuffer& b) { b.SetHorzTabStop(); }); return;
        case 59: Both([](TIpTerminalBuffer& b) { b.ClearHorzTabStop(); }); return;
        case 60: Both([](TIpTerminalBuffer& b) { b.ClearAllHorzTabStops(); }); return;
        case 61: Both([](TIpTerminalBuffer& b) { b.SetVertTabStop(); }); return;
        case 62: Both([](TIpTerminalBuffer& b) { b.ClearVertTabStop(); }); return;
        case 63: Both([](TIpTerminalBuffer& b) { b.ClearAllVertTabStops(); }); return;
        // Three slots, so scroll regions are set often enough to matter for line feeds and line
        // edits.
        case 64: case 65: case 66: Both([&](TIpTerminalBuffer& b) { b.SetScrollRegion(x, y); }); return;
        case 67: Both([&](TIpTerminalBuffer& b) { b.tbSetUseScrollRegion(f); }); return;
        // Limits for SizeArg: columns up to 200, rows up to 120, scrollback up to 300.
        case 68: Resize(&TIpTerminalBuffer::tbSetColCount, SizeArg(s, 200)); return;
        // One draw in eight passes a raw Arg value as the row count, reaching huge and negative
        // counts.
        case 69: Resize(&TIpTerminalBuffer::tbSetRowCount, s.Pick(8) ? SizeArg(s, 120) : x); return;
        case 70: Resize(&TIpTerminalBuffer::tbSetSVRowCount, SizeArg(s, 300)); return;
        case 71: {
            // Character sets 0..4, the range Compare's sets[c] > 4 check allows.
            const auto cs = std::uint8_t(s.Pick(5));
            Both([&](TIpTerminalBuffer& b) { b.tbSetCharSet(cs); });
            return;
        }
        case 72: case 73: {
            const TColor c = Colours[s.Pick(sizeof Colours / sizeof Colours[0])];
            Both([&](TIpTerminalBuffer& b) { f ? b.tbSetForeColor(c) : b.tbSetBackColor(c); });
            return;
        }
        case 74: {
            // sizeof works as the element count here because the elements are single bytes. The
            // same holds for Blanks below.
            const TIpTerminalCharAttrs a(AttrBytes[s.Pick(sizeof AttrBytes)]);
            Both([&](TIpTerminalBuffer& b) { b.SetCharAttrs(a); });
            return;
        }
        case 75: {
            const std::uint8_t c = Blanks[s.Pick(sizeof Blanks)];
            Both([&](TIpTerminalBuffer& b) { b.tbSetDefAnsiChar(c); });
            return;
        }
        case 76: {
            const TColor c = Colours[s.Pick(sizeof Colours / sizeof Colours[0])];
            Both([&](TIpTerminalBuffer& b) { f ? b.tbSetDefForeColor(c) : b.tbSetDefBackColor(c); });
            return;
        }
        case 77: case 78: {
            const std::uint32_t which = s.Pick(5);
            Both([&](TIpTerminalBuffer& b) {
                // The five mode flags, indexed by which; f turns the chosen one on or off.
                bool* flags[] = {&b.UseAbsAddress, &b.UseAutoWrap, &b.UseAutoWrapDelay, &b.UseInsertMode, &b.UseNewLineMode};
                *flags[which] = f;
            });
            return;
        }
        case 79: case 80: {
            TIpRect ra{}, rb{};
            // Both buffers must record the same changed area, and that area must lie inside the
            // buffer.
            const bool ga = A.GetInvalidRect(ra), gb = B.GetInvalidRect(rb);
            if (ga != gb || !(ra == rb))
                Fail("the two buffers record different changes");
            if (ga)
                CheckRect(ra);
            if (A.HasCursorMoved() != B.HasCursorMoved())
                Fail("the two buffers disagree on the cursor-moved flag");
            return;
        }
        case 81: case 82: {
            // Sets row x to an attribute 0..3 and then reads row y. Any value above ltDblWidth
            // means an out-of-range or garbage entry.
            Lines.SetLineAttr(x, TIpVT100LineAttr(s.Pick(4)));
            if (Lines.GetLineAttr(y) > ltDblWidth)
                Fail("line attribute out of range");
            return;
        }
        case 83: {
            // Recorded changes from outside, in internal coordinates: never trusted.
            const std::int32_t z = Arg(s), w = Arg(s);
            // Coordinates come straight from Arg. Any area this records later meets ops 79/80,
            // which require it to lie inside the buffer.
            Both([&](TIpTerminalBuffer& b) { b.tbInvalidateRect(x, y, z, w); });
            return;
        }
        case 84: {
            // A const view of A, so these calls reach the const overloads the painting code uses.
            const TIpTerminalBuffer& C = A;
            const std::int64_t first = std::int64_t(A.RowCount()) - A.SVRowCount() + 1;
            const bool inside = x >= first && x <= A.RowCount();
            // A row must yield a pointer exactly when it lies in first..RowCount, and null
            // elsewhere.
            if ((C.GetLineCharPtr(x) != nullptr) != inside || (C.GetLineBackColorPtr(x) != nullptr) != inside)
                Fail("line pointer for row " + std::to_string(x));
            // The writable form reaches the very cells the painting form reads.
            if (A.GetLineCharPtr(x) != C.GetLineCharPtr(x) || A.GetLineCharSetPtr(x) != C.GetLineCharSetPtr(x) ||
                A.GetLineAttrPtr(x) != C.GetLineAttrPtr(x) || A.GetLineForeColorPtr(x) != C.GetLineForeColorPtr(x) ||
                A.GetLineBackColorPtr(x) != C.GetLineBackColorPtr(x))
                Fail("the line getters' two forms differ for row " + std::to_string(x));
            return;
        }
        default:
            // The rest of the range writes single characters, the emulator's common case.
            const char ch = Alphabet[s.Pick(sizeof Alphabet - 1)];
            // Ops 85..99 land here.
            Both([&](TIpTerminalBuffer& b) { b.WriteChar(std::uint8_t(ch)); });
            return;
        }
    }

    // Applies f to A, then to B, with the same captured arguments.
    template <class F>
    void Both(F&& f)
    {
        f(A);
        f(B);
    }

    // set is one of the three size setters. It is applied to both buffers, and their errors are
    // judged together.
    void Resize(void (TIpTerminalBuffer::*set)(std::int32_t), std::int32_t value)
    {
        int raised = 0;
        for (TIpTerminalBuffer* b : {&A, &B}) {
            try {
                (b->*set)(value);
            } catch (const EIpTerminalError& e) {
                ++raised;
                // A throw is expected only for a value below 2 carrying the too-small message. Any
                // other throw is a fault.
                if (value >= 2 || std::strstr(e.what(), ": new count too small") == nullptr)
                    Fail(std::string("unexpected error: ") + e.what());
            }
        }
        // Raising in both buffers is accepted; raising in just one means the buffers diverged.
        if (raised == 1)
            Fail("only one buffer raised");
    }

    FUZZ_UNTRACED void CheckRect(const TIpRect& r)
    {
        // The same row range as in Scrolled; columns run from 1 to ColCount.
        const std::int32_t first = A.RowCount() - A.SVRowCount() + 1;
        if (r.Left < 1 || r.Right > A.ColCount() || r.Left > r.Right || r.Top < first || r.Bottom > A.RowCount() ||
            r.Top > r.Bottom)
            Fail("changed area outside the buffer");
    }

    // Sizes, cursor and region inside the buffer; the line attributes follow its size.
    FUZZ_UNTRACED void CheckInvariants()
    {
        for (TIpTerminalBuffer* b : {&A, &B}) {
            if (b->ColCount() < 2 || b->RowCount() < 2 || b->RowCount() > b->SVRowCount())
                return Fail("sizes out of range");
            const bool abs = b->UseAbsAddress;
            // Absolute addressing is switched on briefly so the cursor reads back in buffer rows
            // rather than relative to the region. It is restored before the checks.
            b->UseAbsAddress = true;
            const std::int32_t row = b->tbGetRow(), col = b->tbGetCol();
            b->UseAbsAddress = abs;
            if (row > b->RowCount() || row < b->RowCount() - b->SVRowCount() + 1 || col < 1 || col > b->ColCount())
                return Fail("cursor outside the buffer: " + std::to_string(row) + "," + std::to_string(col));
            // The origin must be a screen row, never a scrollback row.
            const std::int32_t origin = b->tbGetOriginRow();
            if (origin < 1 || origin > b->RowCount())
                return Fail("active region off the screen");
        }
        Lines.GetLineAttr(1);
        // Lines must hold one entry per row of A, scrollback included.
        if (Lines.Count() != A.SVRowCount())
            Fail("line attributes do not follow the buffer");
    }

    template <class F>
    static std::array<bool, 256> Table(F&& f)
    {
        // A lookup indexed by byte value, filled from predicate f.
        std::array<bool, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = f(i);
        return t;
    }

    // Every cell of both buffers equal and from the value sets; cursor and events equal.
    FUZZ_UNTRACED void Compare()
    {
        if (A.ColCount() != B.ColCount() || A.RowCount() != B.RowCount() || A.SVRowCount() != B.SVRowCount())
            return Fail("sizes differ");
        if (A.tbGetRow() != B.tbGetRow() || A.tbGetCol() != B.tbGetCol() || A.UseScrollRegion() != B.UseScrollRegion())
            return Fail("cursors differ");
        if (EventsA != EventsB)
            return Fail("events differ");
        // Columns per row. The colour planes are compared as n * 4 bytes, four per cell.
        const std::size_t n = std::size_t(A.ColCount());
        const TIpTerminalBuffer &ReadA = A, &ReadB = B; // as the window paints them
        // Every row, scrollback included, from first down to the bottom screen row.
        for (std::int32_t r = A.RowCount() - A.SVRowCount() + 1; r <= A.RowCount(); ++r) {
            const std::uint8_t* chars = ReadA.GetLineCharPtr(r);
            const std::uint8_t* sets = ReadA.GetLineCharSetPtr(r);
            const std::uint8_t* attrs = ReadA.GetLineAttrPtr(r);
            const TColor* fg = ReadA.GetLineForeColorPtr(r);
            const TColor* bg = ReadA.GetLineBackColorPtr(r);
            if (std::memcmp(chars, ReadB.GetLineCharPtr(r), n) || std::memcmp(sets, ReadB.GetLineCharSetPtr(r), n) ||
                std::memcmp(attrs, ReadB.GetLineAttrPtr(r), n) || std::memcmp(fg, ReadB.GetLineForeColorPtr(r), n * 4) ||
                std::memcmp(bg, ReadB.GetLineBackColorPtr(r), n * 4))
                return Fail("row " + std::to_string(r) + " differs");
            // Tables built once: the fuzz target compares often, and a search per cell dominated.
            static const auto validCharTable = Table([](int c) { return ValidChar(std::uint8_t(c)); });
            static const auto validAttrTable = Table([](int a) { return OneOf(AttrBytes, std::uint8_t(a)); });
            const bool* validChar = validCharTable.data();
            const bool* validAttr = validAttrTable.data();
            // Tables give constant-time checks for characters and attributes; colours still use
            // OneOf.
            for (std::size_t c = 0; c < n; ++c)
                if (!validChar[chars[c]] || sets[c] > 4 || !validAttr[attrs[c]] || !OneOf(Colours, fg[c]) ||
                    !OneOf(Colours, bg[c]))
                    return Fail("foreign value in row " + std::to_string(r) + " column " + std::to_string(c + 1));
        }
    }
};

// Runs the script until the source is done; returns the first fault found, "" when none.
template <class Source>
std::string Run(Source& s, int compareEvery)
{
    // A fresh pair of buffers for each run, so earlier inputs leave no state.
    Subject t;
    // Start from a random size (the constructor's defaults are covered elsewhere).
    t.Resize(&TIpTerminalBuffer::tbSetSVRowCount, 2 + std::int32_t(s.Pick(299)));
    // Columns are drawn in 2..200.
    t.Resize(&TIpTerminalBuffer::tbSetColCount, 2 + std::int32_t(s.Pick(199)));
    // Rows are drawn in 2..81 and may exceed the scrollback drawn above. CheckInvariants then
    // requires RowCount <= SVRowCount whatever the setter did.
    t.Resize(&TIpTerminalBuffer::tbSetRowCount, 2 + std::int32_t(s.Pick(80)));
    // Stops when the input runs out or at the first fault.
    for (int i = 0; !s.Done() && t.Error.empty(); ++i) {
        t.Step(s);
        t.CheckInvariants();
        // The cell-by-cell compare runs only every compareEvery steps, step 0 included; the fuzz
        // target passes 16.
        if (i % compareEvery == 0)
            t.Compare();
    }
    // A final compare covers the steps after the last periodic one.
    if (t.Error.empty())
        t.Compare();
    return t.Error;
}

} // namespace qorm::core_ops
