// Differential test against libvterm for the standard VT100 subset: the same byte streams go
// into our VT100 emulator and into libvterm's screen, both 80x24, and the screens (character,
// line-drawing or UK glyph, bold, underline, blink, reverse, colour index) and the cursor are
// compared cell by cell. Where this emulator differs on purpose, the difference is listed in
// kIntendedDifferences below and checked as a difference: both sides must show it.

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"

using namespace qorm;

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;

// What both sides can tell about a cell.
struct Cell {
    uint32_t ch = ' ';
    bool bold = false, underline = false, blink = false, reverse = false;
    int fg = 7, bg = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

std::string Describe(const Cell& c)
{
    std::ostringstream s;
    if (c.ch >= 0x20 && c.ch < 0x7F)
        s << "'" << char(c.ch) << "'";
    else
        s << "U+" << std::hex << c.ch << std::dec;
    s << (c.bold ? " bold" : "") << (c.underline ? " underline" : "") << (c.blink ? " blink" : "")
      << (c.reverse ? " reverse" : "") << " fg" << c.fg << " bg" << c.bg;
    return s.str();
}

// How libvterm shows characters 0x20..0x7E of the line-drawing and UK sets; learned from it
// once, so that our (character, set) cells compare with its code points.
struct GlyphTables {
    // 0x5F entries, one for each printable byte 0x20..0x7E, indexed by the byte minus 0x20.
    uint32_t lineDraw[0x5F];
    uint32_t uk[0x5F];
};
// Declared ahead because Glyph needs the tables, while building them needs Reference, which is
// defined further down.
const GlyphTables& LibvtermGlyphs();

// Maps one of our stored bytes and its character-set number to the code point libvterm would show.
// Sets 2 and 4 use the learned line-drawing table and set 1 the UK table; any other set, and any
// byte outside 0x20..0x7E, passes through unchanged. Example: 'q' (0x71) in set 2 reads
// lineDraw[0x51].
uint32_t Glyph(uint8_t ch, uint8_t set)
{
    if (ch < 0x20 || ch > 0x7E)
        return ch;
    if (set == 2 || set == 4)
        return LibvtermGlyphs().lineDraw[ch - 0x20];
    if (set == 1)
        return LibvtermGlyphs().uk[ch - 0x20];
    return ch;
}

// Returns the colour's position in this eight-entry table, which lines up with libvterm's indexed
// colours 0..7. Any other colour gives -1, which only compares equal to a libvterm colour that
// Index also turns into -1.
int ColourIndex(TColor c)
{
    static constexpr TColor kTable[8] = {0x000000, 0x000080, 0x008000, 0x008080,
                                         0x800000, 0x800080, 0x808000, 0xC0C0C0};
    for (int i = 0; i < 8; ++i)
        if (kTable[i] == c)
            return i;
    return -1;
}

struct Screen {
    // Row-major, kRows*kCols cells, all starting as a space with foreground 7 and background 0.
    std::vector<Cell> cells = std::vector<Cell>(size_t(kRows) * kCols);
    int row = 0, col = 0; // 0-based, absolute
    // Row-major index; r and c are 0-based and are not range-checked.
    Cell& At(int r, int c) { return cells[size_t(r) * kCols + size_t(c)]; }
    const Cell& At(int r, int c) const { return cells[size_t(r) * kCols + size_t(c)]; }
};

class Ours {
public:
    Ours()
    {
        host_.master = true;
        // The EnquiryAnswersBack entry expects ENQ to send exactly this text.
        emu_.Answerback = "QormTerm";
        // The host is attached here and detached again in the destructor, before the members are
        // destroyed.
        emu_.teSetTerminal(&host_);
    }
    ~Ours() { emu_.teSetTerminal(nullptr); }

    void Push(const std::string& s)
    {
        EmuPush(emu_, s);
    }

    // Copies our buffer into a Screen by turning each stored byte, set, attribute byte and colour
    // into the values libvterm reports, so Compare can test the two with ==.
    Screen Read()
    {
        const TIpTerminalBuffer& b = *emu_.teGetBuffer();
        Screen s;
        // Our buffer numbers its lines from 1, hence r + 1 in the lookups below.
        for (int r = 0; r < kRows; ++r) {
            const uint8_t* ch = b.GetLineCharPtr(r + 1);
            const uint8_t* set = b.GetLineCharSetPtr(r + 1);
            const uint8_t* attrBits = b.GetLineAttrPtr(r + 1);
            const TColor* fg = b.GetLineForeColorPtr(r + 1);
            const TColor* bg = b.GetLineBackColorPtr(r + 1);
            for (int c = 0; c < kCols; ++c) {
                Cell& cell = s.At(r, c);
                const TIpTerminalCharAttrs attr(attrBits[c]);
                cell.ch = Glyph(ch[c], set[c]);
                cell.bold = attr.Contains(tcaBold);
                cell.underline = attr.Contains(tcaUnderline);
                cell.blink = attr.Contains(tcaBlink);
                cell.reverse = attr.Contains(tcaReverse);
                cell.fg = ColourIndex(fg[c]);
                cell.bg = ColourIndex(bg[c]);
            }
        }
        // Our row is 1-based, and when UseAbsAddress is off it counts from the origin row. The
        // 0-based absolute row is therefore row - 1 plus origin - 1. Example: origin row 11 with
        // relative row 1 gives 0 + 10 = 10, which is screen row 11.
        s.row = b.tbGetRow() - 1 + (b.UseAbsAddress ? 0 : b.tbGetOriginRow() - 1);
        s.col = b.tbGetCol() - 1;
        return s;
    }

    TIpVT100Emulator& Emu() { return emu_; }
    // Returns what the host recorded as sent since the last call and leaves it empty, so each
    // check sees only the replies to its own stream.
    std::string TakeSent() { return std::exchange(host_.sent, {}); }

private:
    EmuTestHost host_;
    TIpVT100Emulator emu_;
};

// Wraps a libvterm instance of the same size that takes the same bytes and reports its screen in
// the same Cell form as Ours. It is not copyable because it owns the VTerm that the destructor
// frees.
class Reference {
public:
    Reference()
    {
        vt_ = vterm_new(kRows, kCols);
        // With UTF-8 off, each input byte is one character, as in our emulator. That is why the
        // single byte 0xC4 in EightBitBoxDrawingIsLineDrawing reaches libvterm as one character.
        vterm_set_utf8(vt_, 0);
        // Replies that libvterm generates (DA, DSR and similar) are collected in sent_ through
        // Output.
        vterm_output_set_callback(vt_, &Reference::Output, this);
        screen_ = vterm_obtain_screen(vt_);
        // A hard reset, so both sides start from a blank screen with power-on defaults.
        vterm_screen_reset(screen_, 1);
    }
    ~Reference() { vterm_free(vt_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void Push(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }

    Screen Read()
    {
        Screen s;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                VTermScreenCell vc;
                vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc);
                Cell& cell = s.At(r, c);
                // libvterm leaves chars[0] at 0 in a cell never written to; it is reported as a
                // space to match our blank cells.
                cell.ch = vc.chars[0] ? vc.chars[0] : ' ';
                cell.bold = vc.attrs.bold;
                // libvterm's underline is a style number rather than a flag; any nonzero style
                // counts as underlined.
                cell.underline = vc.attrs.underline != 0;
                cell.blink = vc.attrs.blink;
                cell.reverse = vc.attrs.reverse;
                // Default colours become 7 and 0, the same values as the Cell defaults and our
                // power-on colours.
                cell.fg = Index(vc.fg, 7);
                cell.bg = Index(vc.bg, 0);
            }
        }
        VTermPos pos;
        // The cursor comes from the state layer and is 0-based and absolute, as Screen stores it.
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        s.row = pos.row;
        s.col = pos.col;
        return s;
    }

    std::string TakeSent() { return std::exchange(sent_, {}); }
    // Used only by Columns132, because Screen always holds 80 columns.
    int Cols() const
    {
        int rows = 0, cols = 0;
        vterm_get_size(vt_, &rows, &cols);
        return cols;
    }

private:
    static int Index(const VTermColor& c, int deflt)
    {
        // Either default flag maps to the fallback the caller passes, so a default background read
        // as foreground still yields deflt. Indexed colours 8 and above, and RGB colours, become
        // -1.
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
            return deflt;
        if (VTERM_COLOR_IS_INDEXED(&c))
            return c.indexed.idx < 8 ? c.indexed.idx : -1;
        return -1;
    }

    static void Output(const char* s, size_t len, void* user)
    {
        static_cast<Reference*>(user)->sent_.append(s, len);
    }

    VTerm* vt_;
    VTermScreen* screen_;
    std::string sent_;
};

const GlyphTables& LibvtermGlyphs()
{
    // Built once, on the first call. For each set, a fresh Reference designates G0 (ESC ( 0 for
    // line drawing, ESC ( A for UK) and writes the 95 printable bytes. With 80 columns these fill
    // row 1 and spill 15 onto row 2. Entry i is therefore read at row i / 80, column i % 80; for
    // example, i = 80 is row 2, column 1.
    static const GlyphTables tables = [] {
        GlyphTables t{};
        for (int set = 0; set < 2; ++set) {
            Reference ref;
            std::string s = set == 0 ? "\x1b(0" : "\x1b(A";
            for (int ch = 0x20; ch <= 0x7E; ++ch)
                s += char(ch);
            ref.Push(s);
            const Screen screen = ref.Read();
            for (int i = 0; i < 0x5F; ++i)
                (set == 0 ? t.lineDraw : t.uk)[i] = screen.At(i / kCols, i % kCols).ch;
        }
        return t;
    }();
    return tables;
}

// The first difference of two screens, or "".
std::string Compare(const Screen& ours, const Screen& ref)
{
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            if (!(ours.At(r, c) == ref.At(r, c)))
                return "cell " + std::to_string(r + 1) + "," + std::to_string(c + 1) + ": ours " +
                       Describe(ours.At(r, c)) + ", libvterm " + Describe(ref.At(r, c));
    if (ours.row != ref.row || ours.col != ref.col)
        return "cursor: ours " + std::to_string(ours.row + 1) + "," + std::to_string(ours.col + 1) +
               ", libvterm " + std::to_string(ref.row + 1) + "," + std::to_string(ref.col + 1);
    return "";
}

// Makes a byte stream printable for failure messages: ESC becomes \e, and other control bytes and
// bytes from 0x7F up become \xNN.
std::string Show(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b)
            out += "\\e";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out += char(c);
    }
    return out;
}

// The first token after which the two screens differ, for the failure message.
std::string FirstDifference(const std::vector<std::string>& tokens)
{
    Ours ours;
    Reference ref;
    std::string pushed;
    for (const std::string& t : tokens) {
        ours.Push(t);
        ref.Push(t);
        pushed += t;
        const std::string diff = Compare(ours.Read(), ref.Read());
        // EMU_DIFF_DUMP names a file that receives the stream up to the difference.
        if (!diff.empty() && std::getenv("EMU_DIFF_DUMP"))
            std::ofstream(std::getenv("EMU_DIFF_DUMP"), std::ios::binary) << pushed;
        if (!diff.empty())
            return "after " + Show(pushed) + "\n  (last token " + Show(t) + ")\n  " + diff;
    }
    return "none at the token boundaries";
}

// ---------------------------------------------------------------------------------------------
// Streams of the common subset

class StreamMaker {
public:
    explicit StreamMaker(uint32_t seed) : rng_(seed) {}

    // Keeps drawing until count non-empty tokens exist. A draw can yield nothing: a restore whose
    // saved modes no longer match, or ICH/DCH while a region is set. Such draws are discarded, so
    // the generator simply moves on. The maker's modes and region carry over between calls,
    // matching the screens that keep running across parts.
    std::vector<std::string> Make(int count)
    {
        std::vector<std::string> tokens;
        while (int(tokens.size()) < count) {
            std::string s;
            Token(s, saved_);
            if (!s.empty())
                tokens.push_back(s);
        }
        return tokens;
    }

private:
    // Both bounds are inclusive.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string Row() { return std::to_string(Pick(1, 24)); }

    // Every random draw is a statement of its own, so the stream is the same whatever order a
    // compiler evaluates operands in.
    void Token(std::string& s, bool& saved)
    {
        // 32 outcomes with equal chances: 0..5 give text (6 in 32), 31 falls to the default BEL,
        // and every other outcome is its own case.
        switch (Pick(0, 31)) {
        case 0: case 1: case 2: case 3: case 4: case 5: { // text
            for (int n = Pick(1, 30); n > 0; --n)
                s.push_back(char(Pick(0x20, 0x7E)));
            break;
        }
        case 6: s += "\r\n"; break;
        case 7: {
            const int k = Pick(0, 2);
            // Indexes the literal with 0..2, giving backspace, CR or LF; the terminating NUL is
            // never reached.
            s += "\b\r\n"[k];
            break;
        }
        case 8: s += '\t'; break;
        case 9: { // positions, some off the screen
            const int row = Pick(0, 30);
            const int col = Pick(0, 90);
            s += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + (Pick(0, 1) ? "H" : "f");
            break;
        }
        case 10: s += "\x1b[H"; break;
        case 11: { // libvterm lets CUU and CUD from outside a region pass its margin (see kDifferences)
            const int n = Pick(1, 30);
            // With a region set, only CUF and CUB are drawn.
            const char final = region_ ? "CD"[Pick(0, 1)] : "ABCD"[Pick(0, 3)];
            s += "\x1b[" + std::to_string(n) + final;
            break;
        }
        case 12: case 13: { // erasing
            const int k = Pick(0, 3);
            // k = 3 leaves the parameter out, so the default form is tested alongside explicit 0,
            // 1 and 2. The second draw picks ED or EL.
            s += "\x1b[" + std::string(k == 3 ? "" : std::to_string(k)) + "JK"[Pick(0, 1)];
            Position(s);
            break;
        }
        case 14: { // lines
            const int n = Pick(1, 3);
            s += "\x1b[" + std::to_string(n) + "LM"[Pick(0, 1)];
            Position(s);
            break;
        }
        case 15: case 16: { // renditions
            static const int kParams[] = {0, 1, 4, 5, 7, 22, 24, 25, 27, 30, 31, 32, 33, 34, 35, 36, 37,
                                          40, 41, 42, 43, 44, 45, 46, 47};
            s += "\x1b[";
            // One to three parameters, joined by ';' with none after the last, for example
            // "\x1b[1;31;44m".
            for (int n = Pick(1, 3); n > 0; --n) {
                s += std::to_string(kParams[Pick(0, int(std::size(kParams)) - 1)]);
                if (n > 1)
                    s += ';';
            }
            s += 'm';
            break;
        }
        case 17: s += "\x1b[m"; break;
        case 18: { // scroll regions, followed by a position as hosts send them (see kDifferences)
            const int top = Pick(1, 20);
            // The bottom is drawn above the top, so every region spans at least two rows, for
            // example top 20 with a bottom of 21..24.
            regionBottom_ = Pick(top + 1, 24);
            // Kept as text so a save can record the region it was made under, and a restore can
            // check it is the same.
            regionText_ = std::to_string(top) + ";" + std::to_string(regionBottom_);
            s += "\x1b[" + regionText_ + "r\x1b[H";
            region_ = true;
            break;
        }
        // Clears the region text too, so a save made under a region does not match after the
        // reset.
        case 19: s += "\x1b[r\x1b[H"; region_ = false; regionText_.clear(); break;
        case 20: s += std::string("\x1b") + "DEM"[Pick(0, 2)]; break;
        // Save and restore; ours keeps the row in the addressing of the moment and restores the
        // set in use rather than the designations (see kDifferences), so a restore comes only
        // while origin mode, scroll region, designations and shift are as they were at the save.
        case 21: s += "\x1b" "7"; saved = true; savedModes_ = modes_ + regionText_; break;
        // Emits nothing unless the modes and region equal the snapshot; the empty token is then
        // dropped by Make.
        case 22: if (saved && savedModes_ == modes_ + regionText_) s += "\x1b" "8"; break;
        case 23: {
            // ESC H sets a stop at the cursor, CSI g clears the stop there, and CSI 3 g clears
            // them all.
            static const char* kTabs[] = {"\x1bH", "\x1b[g", "\x1b[3g"};
            s += kTabs[Pick(0, 2)];
            break;
        }
        // IRM, so later text and ICH are tested in both insert and replace modes.
        case 24: s += Pick(0, 1) ? "\x1b[4h" : "\x1b[4l"; break;
        case 25: // auto-wrap
            s += Pick(0, 1) ? "\x1b[?7h" : "\x1b[?7l";
            Position(s);
            break;
        case 26: { // origin mode, followed by a position, as hosts send it
            const bool on = Pick(0, 1);
            // Only the origin-mode slot changes; a later save and restore compare it through
            // modes_.
            modes_[0] = on ? 'o' : '-';
            s += on ? "\x1b[?6h" : "\x1b[?6l";
            Position(s);
            break;
        }
        case 27: {
            const int g = Pick(0, 1);
            // One of line drawing, UK or ASCII, designated into G0 or G1 by ESC ( or ESC ).
            const char set = "0AB"[Pick(0, 2)];
            modes_[1 + g] = set;
            s += std::string("\x1b") + "()"[g] + set;
            break;
        }
        case 28: {
            const bool out = Pick(0, 1);
            // SO shifts out to G1 and SI back to G0; the slot records which is in use for the
            // restore guard.
            modes_[3] = out ? 'o' : 'i';
            s += out ? "\x0e" : "\x0f";
            break;
        }
        case 29: { // positions with an omitted part
            const bool rowOmitted = Pick(0, 1);
            // Either the row or the column is left empty, and that part defaults to 1.
            s += rowOmitted ? "\x1b[;" + std::to_string(Pick(1, 80)) + "H" : "\x1b[" + Row() + ";H";
            break;
        }
        case 30: // libvterm ignores ICH and DCH outside the scroll region (see kDifferences)
            if (!region_) {
                const int n = Pick(1, 6);
                // Outside any region, ICH and DCH behave alike on both sides; the region case is
                // covered by InsertAndDeleteOutsideTheRegion.
                s += "\x1b[" + std::to_string(n) + "P@"[Pick(0, 1)];
                Position(s);
            }
            break;
        default: s += "\x07"; break;
        }
    }

    // A position after an erase, an edit, or a change of auto-wrap or origin mode, as hosts send
    // one: ours cancels a pending wrap there, libvterm keeps it (see kDifferences).
    void Position(std::string& s)
    {
        // Drawn in separate statements so the row is always drawn before the column.
        const std::string row = Row();
        const int col = Pick(1, 80);
        s += "\x1b[" + row + ";" + std::to_string(col) + "H";
    }

    std::mt19937 rng_;
    bool saved_ = false;
    bool region_ = false;
    // Origin mode, G0, G1 and the shift state, as far as the stream has set them.
    std::string modes_ = "-BBi";
    std::string savedModes_;
    std::string regionText_;
    int regionBottom_ = 24;
};

// ---------------------------------------------------------------------------------------------
// Intended differences: where this emulator and libvterm part on purpose. Each entry feeds both
// the same stream and checks that each side shows its own behaviour; "" means it did.

struct Sides {
    // References, so a check can also read replies and the column count; o and r are the screens
    // read right after the stream.
    Ours& ours;
    Reference& ref;
    Screen o;
    Screen r;
};

// An empty string means success, so TEST_P can compare the result with "" and print the message
// otherwise.
std::string Expect(bool ok, const std::string& what)
{
    return ok ? "" : what;
}

std::string CursorText(const Screen& s)
{
    return std::to_string(s.row + 1) + "," + std::to_string(s.col + 1);
}

// name becomes the test name and must stay unique and made only of letters, digits and
// underscores. check returns "" when both sides show the behaviour stated in why.
struct Difference {
    const char* name;
    const char* why;
    const char* stream;
    std::function<std::string(Sides&)> check;
};

const Difference kDifferences[] = {
    {"FormFeedErasesTheScreen", "FF is ED 2 here; libvterm takes it as a line feed", "text\r\n\f",
     [](Sides& s) {
         // After "text" and CRLF the cursor is on row 2. FF erases here and leaves the cursor
         // there, while libvterm moves down a line to row 3 and keeps the text.
         return Expect(s.o.At(0, 0).ch == ' ' && CursorText(s.o) == "2,1" && s.r.At(0, 0).ch == 't' &&
                           CursorText(s.r) == "3,1",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"VerticalTabGoesToTheNextStop", "VT moves to the next vertical tab stop (none: the last row)", "ab\v",
     [](Sides& s) {
         // No vertical stops are set, so ours goes to the last row and keeps column 3; libvterm
         // moves down one row.
         return Expect(CursorText(s.o) == "24,3" && CursorText(s.r) == "2,3",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"ExplicitZeroCountsChangeNothing", "ICH, DCH, ECH, IL and DL with a count of 0 do nothing",
     "abc\r\ndef\x1b[1;1H\x1b[0P\x1b[0@\x1b[0X\x1b[0L\x1b[0M",
     [](Sides& s) {
         // libvterm counts each 0 as 1: DCH drops 'a', ICH opens a blank, ECH erases it, IL
         // opens a blank row, DL removes it.
         return Expect(s.o.At(0, 0).ch == 'a' && s.o.At(0, 1).ch == 'b' && s.r.At(0, 0).ch == ' ' &&
                           s.r.At(0, 1).ch == 'b',
                       "row 1 starts ours " + Describe(s.o.At(0, 0)) + ", libvterm " + Describe(s.r.At(0, 0)));
     }},
    {"EraseCharactersRunsOnIntoTheNextRow", "ECH continues on the following rows of the region",
     "\x1b#8\x1b[1;79H\x1b[5X",
     [](Sides& s) {
         // DECALN fills the screen with 'E'. From row 1, column 79, five erased cells cover
         // columns 79 and 80 of row 1 and columns 1..3 of row 2, so row 2's column 4 is still 'E'.
         // libvterm stops at the end of the row, so row 2, column 1 stays 'E'.
         return Expect(s.o.At(1, 2).ch == ' ' && s.o.At(1, 3).ch == 'E' && s.r.At(1, 0).ch == 'E',
                       "row 2 column 3 ours " + Describe(s.o.At(1, 2)) + ", libvterm " + Describe(s.r.At(1, 2)));
     }},
    {"ScrollRegionHomesToItsTopRow", "DECSTBM puts the cursor on the region's top row (screen home in libvterm)",
     "\x1b[5;10H\x1b[8;20r",
     [](Sides& s) {
         return Expect(CursorText(s.o) == "8,1" && CursorText(s.r) == "1,1",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"OriginModeDoesNotHome", "switching origin mode leaves the cursor where it is", "\x1b[5;10r\x1b[8;8H\x1b[?6h",
     [](Sides& s) {
         // Ours stays at 8,8, while libvterm homes to the region's top row, 5.
         return Expect(CursorText(s.o) == "8,8" && CursorText(s.r) == "5,1",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"SavedRowKeepsItsAddressing", "DECSC keeps the row as origin mode gives it; a new region moves it",
     "\x1b[11;23r\x1b[?6h\x1b[H\x1b" "7\x1b[20;22r\x1b" "8",
     [](Sides& s) {
         // The save is made at relative row 1 of region 11..23. Restoring under region 20..22 puts
         // it at relative row 1 there, absolute row 20; libvterm returns to absolute row 11.
         return Expect(CursorText(s.o) == "20,1" && CursorText(s.r) == "11,1",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"RestoreBringsBackTheSetInUse", "DECRC restores the set in use at the save, not the G0 designation",
     "\x1b(0\x1b" "7\x1b(B\x1b" "8q\x1b(B\x1b" "7\x1b(0\x1b" "8q",
     [](Sides& s) {
         // The first 'q' follows a restore from a save made with G0 in line drawing, the second
         // from a save made with G0 in ASCII. Each side must show the opposite glyph pair.
         const uint32_t line = LibvtermGlyphs().lineDraw['q' - 0x20];
         return Expect(s.o.At(0, 0).ch == line && s.o.At(0, 1).ch == 'q' && s.r.At(0, 0).ch == 'q' &&
                           s.r.At(0, 1).ch == line,
                       "ours " + Describe(s.o.At(0, 0)) + Describe(s.o.At(0, 1)) + ", libvterm " +
                           Describe(s.r.At(0, 0)) + Describe(s.r.At(0, 1)));
     }},
    {"RestoreWithoutSaveGivesPowerOnRendition", "DECRC before any DECSC: home and the default rendition",
     "\x1b[1;31m\x1b[5;5H\x1b" "8X",
     [](Sides& s) {
         const Cell& o = s.o.At(0, 0);
         const Cell& r = s.r.At(0, 0);
         // Both put 'X' in the home cell. Ours has reset the rendition to power-on, while libvterm
         // keeps the red foreground.
         return Expect(o.ch == 'X' && o.fg == 7 && !o.bold && r.ch == 'X' && r.fg != 7,
                       "ours " + Describe(o) + ", libvterm " + Describe(r));
     }},
    {"DoubleWidthLineKeepsAllColumns", "a double-width row stores all 80 columns; painting shows 1 to 40",
     "\x1b#6xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     [](Sides& s) {
         // Forty-five characters: ours keeps writing into the stored columns and ends at column
         // 46, while libvterm wraps after 40 and ends at column 6 of row 2.
         return Expect(CursorText(s.o) == "1,46" && CursorText(s.r) == "2,6",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"NoColourResetsOfLaterTerminals", "SGR 39 and 49 are not VT100: ignored", "\x1b[31;42m\x1b[39;49mX",
     [](Sides& s) {
         const Cell& o = s.o.At(0, 0);
         const Cell& r = s.r.At(0, 0);
         return Expect(o.fg == 1 && o.bg == 2 && r.fg == 7 && r.bg == 0,
                       "ours " + Describe(o) + ", libvterm " + Describe(r));
     }},
    {"EightBitBoxDrawingIsLineDrawing", "bytes 0xB0..0xDA are drawn as line-drawing characters", "\xc4",
     [](Sides& s) {
         const uint32_t line = LibvtermGlyphs().lineDraw['q' - 0x20];
         // The single byte 0xC4 must give the glyph libvterm shows for 'q' in the line-drawing
         // set, and libvterm must show something else.
         return Expect(s.o.At(0, 0).ch == line && s.r.At(0, 0).ch != line,
                       "ours " + Describe(s.o.At(0, 0)) + ", libvterm " + Describe(s.r.At(0, 0)));
     }},
    {"VT52Mode", "ESC [ ? 2 l enters VT52 mode, where ESC A is cursor up", "\x1b[5;5H\x1b[?2l\x1b" "A",
     [](Sides& s) {
         return Expect(CursorText(s.o) == "4,5" && CursorText(s.r) == "5,5",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"Columns132", "DECCOLM resizes the terminal", "ab\x1b[?3h",
     [](Sides& s) {
         // Read from the buffer, because Screen and Compare always cover only 80 columns.
         const int32_t ours = s.ours.Emu().teGetBuffer()->ColCount();
         return Expect(ours == 132 && s.ref.Cols() == 80,
                       "ours " + std::to_string(ours) + " columns, libvterm " + std::to_string(s.ref.Cols()));
     }},
    {"InsertAndDeleteOutsideTheRegion", "ICH and DCH act outside the scroll region, as on a VT100",
     "abc\x1b[5;10r\x1b[1;1H\x1b[P",
     [](Sides& s) {
         // With region 5..10 and the cursor on row 1, ours deletes the 'a'; libvterm ignores DCH
         // outside the region.
         return Expect(s.o.At(0, 0).ch == 'b' && s.r.At(0, 0).ch == 'a',
                       "ours " + Describe(s.o.At(0, 0)) + ", libvterm " + Describe(s.r.At(0, 0)));
     }},
    {"CursorDownFromAboveTheRegionStopsAtItsBottom", "as on a VT100; libvterm goes on to the screen's bottom",
     "\x1b[17;20r\x1b[7;12H\x1b[17B",
     [](Sides& s) {
         // From row 7, 17 down stops at the region's bottom, row 20, in ours and at the screen's
         // last row, 24, in libvterm.
         return Expect(CursorText(s.o) == "20,12" && CursorText(s.r) == "24,12",
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"EraseCancelsAPendingWrap", "an erase in the last column cancels the pending wrap",
     "\x1b[1;80HX\x1b[KY",
     [](Sides& s) {
         // The 'X' in column 80 leaves a wrap pending. After the erase, ours writes 'Y' over
         // column 80, while libvterm still wraps it to row 2, column 1.
         return Expect(s.o.At(0, 79).ch == 'Y' && s.r.At(1, 0).ch == 'Y',
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"InsertingLinesCancelsAPendingWrap", "so does inserting lines", "\x1b[1;80HX\x1b[LY",
     [](Sides& s) {
         return Expect(s.o.At(0, 79).ch == 'Y' && s.r.At(1, 0).ch == 'Y',
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"PendingWrapNeedsAutoWrapAtTheNextCharacter", "a pending wrap is dropped when auto-wrap went off since",
     "\x1b[1;80HX\x1b[?7lY",
     [](Sides& s) {
         return Expect(s.o.At(0, 79).ch == 'Y' && s.r.At(1, 0).ch == 'Y',
                       "ours " + CursorText(s.o) + ", libvterm " + CursorText(s.r));
     }},
    {"DeviceAttributesWithoutAdvancedVideo", "DA answers ESC [ ? 1 ; 0 c", "\x1b[c",
     [](Sides& s) {
         const std::string o = s.ours.TakeSent(), r = s.ref.TakeSent();
         // The final parameter differs: 0 here and 2 from libvterm.
         return Expect(o == "\x1b[?1;0c" && r == "\x1b[?1;2c", "ours " + Show(o) + ", libvterm " + Show(r));
     }},
    {"TerminalParametersAreReported", "DECREQTPARM is answered", "\x1b[x",
     [](Sides& s) {
         const std::string o = s.ours.TakeSent(), r = s.ref.TakeSent();
         // The exact reply is fixed; libvterm sends nothing for DECREQTPARM.
         return Expect(o == "\x1b[2;1;1;120;120;1;0x" && r.empty(), "ours " + Show(o) + ", libvterm " + Show(r));
     }},
    {"EnquiryAnswersBack", "ENQ sends the answerback text", "\x05",
     [](Sides& s) {
         const std::string o = s.ours.TakeSent(), r = s.ref.TakeSent();
         return Expect(o == "QormTerm" && r.empty(), "ours " + Show(o) + ", libvterm " + Show(r));
     }},
};

class EmuVTermDifference : public ::testing::TestWithParam<Difference> {};

// A fresh pair for each entry; the whole stream goes in with one push, and each screen is read
// once before the check.
TEST_P(EmuVTermDifference, ShowsOnBothSides)
{
    const Difference& d = GetParam();
    Ours ours;
    Reference ref;
    ours.Push(d.stream);
    ref.Push(d.stream);
    Sides sides{ours, ref, ours.Read(), ref.Read()};
    EXPECT_EQ(d.check(sides), "") << d.why;
}

// Gives gtest a readable value to print for a parameter, instead of the raw bytes of a struct
// holding a std::function.
void PrintTo(const Difference& d, std::ostream* os)
{
    *os << d.name;
}

// The third argument names each instance after its entry, so a failure reads as
// Listed/EmuVTermDifference.<name>.
INSTANTIATE_TEST_SUITE_P(Listed, EmuVTermDifference, ::testing::ValuesIn(kDifferences),
                         [](const ::testing::TestParamInfo<Difference>& info) { return info.param.name; });

// Outside the listed differences, the reports of the common subset agree.
TEST(EmuVTermDiff, StatusReportsAgree)
{
    Ours ours;
    Reference ref;
    // DSR 5 asks for status, then the cursor is moved, then DSR 6 asks for its position, which
    // comes back 1-based.
    const std::string stream = "\x1b[5n\x1b[7;33H\x1b[6n";
    ours.Push(stream);
    ref.Push(stream);
    EXPECT_EQ(ours.TakeSent(), "\x1b[0n\x1b[7;33R");
    EXPECT_EQ(ref.TakeSent(), "\x1b[0n\x1b[7;33R");
}

TEST(EmuVTermDiff, RandomStreamsOfTheCommonSubsetLookAlike)
{
    int compared = 0;
    // One maker and one pair live for all four parts of a seed, so each part continues from the
    // screen and modes the previous one left. 400 seeds × 4 parts gives the 1600 comparisons
    // expected at the end.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        StreamMaker maker(seed);
        Ours ours;
        Reference ref;
        std::vector<std::string> pushed;
        for (int part = 0; part < 4; ++part) {
            const std::vector<std::string> tokens = maker.Make(40);
            std::string s;
            for (const std::string& t : tokens)
                s += t;
            pushed.insert(pushed.end(), tokens.begin(), tokens.end());
            ours.Push(s);
            ref.Push(s);
            const std::string diff = Compare(ours.Read(), ref.Read());
            ++compared;
            if (!diff.empty()) {
                // Only the cumulative tokens are passed, and FirstDifference replays them from a
                // blank pair to find the first token that breaks agreement.
                ADD_FAILURE() << "seed " << seed << ": " << diff << "\n  first difference " << FirstDifference(pushed);
                break;
            }
        }
        // The first failing seed stops the run. compared then stays below 1600, so the final check
        // also fails.
        if (HasFailure())
            break;
    }
    EXPECT_EQ(compared, 1600);
}

} // namespace
