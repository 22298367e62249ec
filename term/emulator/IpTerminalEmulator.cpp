/*
 * Owns a terminal buffer, passes its cursor notifications on to the bound terminal window, pairs
 * and unpairs itself with a window through the link registry, sends typed bytes to that window,
 * and paints buffer rows on the window's canvas. teBeginPaint must succeed first, because it
 * stores the Canvas and View that tePaintClip and tePaintInvalid then use. Those two pick the
 * visible rows and call teDrawChars, which groups each row into runs in PaintScript.
 * teExecutePaintScript then draws each run, mapping bytes through a glyph table that is rebuilt
 * whenever the character-set map's count changes.
 */
#include "term/emulator/IpTerminalEmulator.h"

#include <algorithm>
#include <span>
#include <utility>

#include "term/emulator/IpCharSetMap.h"

namespace qorm {

TIpTerminalEmulator::TIpTerminalEmulator(std::unique_ptr<TIpTerminalBuffer> buffer)
    : Buffer(std::move(buffer))
{
    // The buffer's cursor notification goes through teHandleCursorMovement, which does nothing
    // while no window is bound.
    Buffer->OnCursorMoved = [this](TIpTerminalBuffer* sender, int32_t row, int32_t col) {
        teHandleCursorMovement(sender, row, col);
    };
}

TIpTerminalEmulator::~TIpTerminalEmulator()
{
    // A window still bound falls back to its internal emulator; it reads this emulator's
    // geometry on the way, so the buffer (destroyed after this body) must still exist.
    if (!IsInternal)
        teBind(nullptr);
}

bool TIpTerminalEmulator::teGetNeedsUpdate()
{
    // The cursor-moved flag is read (and so cleared) only when nothing else calls for a paint.
    return Buffer->HasDisplayChanged() || Buffer->HasCursorMoved();
}

void TIpTerminalEmulator::teSetTerminal(TIpTerminalHost* value)
{
    teBind(value);
}

// Either side of a pair may be set first; the link registry makes each pairing and unpairing
// happen once.
void TIpTerminalEmulator::teBind(TIpTerminalHost* value)
{
    // Binding the same window again, or nullptr when none is bound, changes nothing.
    if (value == Terminal)
        return;
    // An internal emulator only remembers its window and never touches the registry. Terminal is
    // cleared before the old pairing is removed, so any call back into this emulator during the
    // removal finds no window bound.
    if (Terminal && !IsInternal) {
        TIpTerminalHost* old = Terminal;
        Terminal = nullptr;
        RemoveTerminalLink(old, true);
    }
    Terminal = value;
    if (!value || IsInternal)
        return;
    // A window already paired with a different emulator loses that pairing before this one is
    // added.
    TIpTerminalEmulator* assigned = value->tmGetEmulator();
    if (assigned && assigned != this)
        RemoveTerminalLink(value, true);
    AddTerminalLink(value, this);
}

void TIpTerminalEmulator::teLinkSetTerminal(TIpLinkedTerminal* terminal)
{
    // Only terminal windows take part in the registry.
    teSetTerminal(static_cast<TIpTerminalHost*>(terminal));
}

void TIpTerminalHost::tmLinkSetEmulator(TIpLinkedEmulator* emulator)
{
    tmSetEmulator(static_cast<TIpTerminalEmulator*>(emulator));
}

void TIpTerminalEmulator::Notification(TIpTerminalHost* removed)
{
    // Only the bound window is forgotten; a notice about any other window is ignored.
    if (removed && removed == Terminal)
        Terminal = nullptr;
}

// In this class these do nothing: no clearing, blinking, key handling, painting or block
// processing, and no text ever counts as blinking.
void TIpTerminalEmulator::teClear() {}
void TIpTerminalEmulator::teClearAll() {}
void TIpTerminalEmulator::BlinkPaint(bool) {}
bool TIpTerminalEmulator::HasBlinkingText() { return false; }
void TIpTerminalEmulator::KeyDown(uint16_t&, TIpShiftState) {}
void TIpTerminalEmulator::KeyPress(uint8_t&) {}
void TIpTerminalEmulator::LazyPaint() {}
void TIpTerminalEmulator::Paint() {}
void TIpTerminalEmulator::ProcessBlock(const uint8_t*, size_t) {}

void TIpTerminalEmulator::teSendChar(uint8_t ch, bool echo)
{
    // Nothing is sent, and nothing echoed, while no window is bound; the echo goes through
    // ProcessBlock, which is empty here.
    if (!Terminal)
        return;
    // The local echo shows the byte at once, past the window's queue and its capture.
    if (echo && Terminal->tmGetHalfDuplex())
        ProcessBlock(&ch, 1);
    const char c = char(ch);
    Terminal->tmSendBlock(&c, 1);
}

void TIpTerminalEmulator::teSendString(std::string_view text)
{
    // An empty string sends nothing.
    if (Terminal && !text.empty())
        Terminal->tmSendBlock(text.data(), text.size());
}

void TIpTerminalEmulator::teHandleCursorMovement(TIpTerminalBuffer* sender, int32_t row, int32_t col)
{
    if (Terminal)
        Terminal->tmCursorMoved(sender, row, col);
}

// ---------------------------------------------------------------------------------------------
// Painting

namespace {

// Each of red, green and blue brightened by 128, at most 255.
TColor Brighten(TColor c)
{
    // Works on the three low bytes only, and any higher byte is dropped. Example: 0x00204080 gives
    // 0x80→0xFF (capped), 0x40→0xC0 and 0x20→0xA0, so the result is 0x00A0C0FF.
    TColor out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const TColor v = std::min<TColor>(((c >> shift) & 0xFF) + 128, 255);
        out |= v << shift;
    }
    return out;
}

// Floor division for a pixel or column that may lie left of or above the origin.
int32_t FloorDiv(int32_t a, int32_t b)
{
    // b must be positive. Examples: FloorDiv(7, 8) = 0, FloorDiv(-1, 8) = -((1+7)/8) = -1, and
    // FloorDiv(-9, 8) = -2, where plain division would give 0 and -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

TIpVT100LineAttr TIpTerminalEmulator::teGetLineAttr(int32_t)
{
    // Every row is normal here, so the double-width and double-height paths below run only where
    // this is given another answer.
    return ltNormal;
}

bool TIpTerminalEmulator::teGetRevScreen() const
{
    return false;
}

bool TIpTerminalEmulator::teBeginPaint()
{
    // Both paint entry points rely on this result: they use Canvas and View unchecked, and a zero
    // cell size would make FloorDiv divide by zero.
    Canvas = Terminal ? Terminal->tmGetCanvas() : nullptr;
    if (!Canvas)
        return false;
    View = Terminal->tmGetPaintView();
    return View.CharWidth > 0 && View.CharHeight > 0;
}

void TIpTerminalEmulator::tePaintClip()
{
    const TIpPixRect clip = Canvas->ClipRect();
    if (clip.IsEmpty())
        return;
    // Right and Bottom are exclusive, so 1 is taken off first. Example: CharWidth 8, OriginCol 1
    // and clip 0..17 give columns 1..3, since FloorDiv(16, 8) + 1 = 3.
    const int32_t firstCol = FloorDiv(clip.Left, View.CharWidth) + View.OriginCol;
    const int32_t lastCol = FloorDiv(clip.Right - 1, View.CharWidth) + View.OriginCol;
    int32_t firstRow = FloorDiv(clip.Top, View.CharHeight) + View.OriginRow;
    int32_t lastRow = FloorDiv(clip.Bottom - 1, View.CharHeight) + View.OriginRow;
    if (!View.FreezeScrollBack) {
        firstRow += View.VertScrollPos;
        lastRow += View.VertScrollPos + 1;
    }
    // Only visible rows are drawn: the loop never runs past the view however large the clip.
    firstRow = std::max(firstRow, View.OriginRow);
    lastRow = std::min(lastRow, View.OriginRow + View.ClientRows - 1);
    for (int32_t row = firstRow; row <= lastRow; ++row)
        teDrawChars(row, firstCol, lastCol, true, false);
}

void TIpTerminalEmulator::tePaintInvalid()
{
    TIpRect r;
    // Each call hands back the damage recorded so far and forgets it. Drawing records nothing, so
    // the loop stops once no new change is waiting.
    while (Buffer->GetInvalidRect(r)) {
        if (!View.FreezeScrollBack) {
            r.Top += View.VertScrollPos;
            r.Bottom += View.VertScrollPos + 1;
        }
        const int32_t top = std::max(r.Top, View.OriginRow);
        const int32_t bottom = std::min(r.Bottom, View.OriginRow + View.ClientRows - 1);
        // The damage is in buffer columns, also on a double-size row.
        for (int32_t row = top; row <= bottom; ++row)
            teDrawChars(row, r.Left, r.Right, true, true);
    }
}

// drawText false paints only the blink-off background. bufferCols says the columns are already
// buffer columns; otherwise they are view columns and are halved on a double-width row.
void TIpTerminalEmulator::teDrawChars(int32_t row, int32_t firstCol, int32_t lastCol, bool drawText,
                                      bool bufferCols)
{
    if (row < View.OriginRow || row >= View.OriginRow + View.ClientRows)
        return;
    const TIpVT100LineAttr attr = teGetLineAttr(row);
    const bool dbl = attr != ltNormal;
    if (dbl && !bufferCols) {
        // Example: view columns 5..8 on a double row become buffer columns FloorDiv(4,2)+1 = 3 to
        // FloorDiv(7,2)+1 = 4.
        firstCol = FloorDiv(firstCol - 1, 2) + 1;
        lastCol = FloorDiv(lastCol - 1, 2) + 1;
    }
    int32_t v1, v2;
    if (dbl) {
        // The visible buffer columns are v1 up to v2. Example: OriginCol 1 and 80 client columns
        // give 1..41 on a double row and 1..81 on a normal row. v2 stays in the range so that a
        // cell only partly shown at the right edge is still drawn.
        v1 = (View.OriginCol - 1) / 2 + 1;
        v2 = (View.OriginCol + View.ClientCols - 1) / 2 + 1;
    } else {
        v1 = View.OriginCol;
        v2 = View.OriginCol + View.ClientCols;
    }
    if (lastCol < v1 || firstCol >= v2)
        return;
    // Never past the row's cells, whatever the view says.
    firstCol = std::max({firstCol, v1, 1});
    lastCol = std::min({lastCol, v2, Buffer->ColCount()});
    if (firstCol > lastCol)
        return;
    if (!drawText) {
        teDrawBlinkOffCycle(row, firstCol, lastCol);
        return;
    }
    // The lower half of a double-height pair shows the characters of the row above.
    const int32_t textRow = attr == ltDblHeightBottom ? row - 1 : row;
    const TIpTerminalBuffer& cells = *Buffer;
    const TColor* fore = cells.GetLineForeColorPtr(textRow);
    const TColor* back = cells.GetLineBackColorPtr(textRow);
    const uint8_t* attrs = cells.GetLineAttrPtr(textRow);
    const uint8_t* sets = cells.GetLineCharSetPtr(textRow);
    // A row outside the buffer has no cells, and then nothing is drawn.
    if (!fore || !back || !attrs || !sets)
        return;
    // Neighbouring cells with equal colours, attributes and character set share one node. Example:
    // columns 1–3 plain and column 4 bold give the nodes 1..3 and 4..4.
    PaintScript.clear();
    for (int32_t c = firstCol; c <= lastCol; ++c) {
        const int32_t i = c - 1;
        if (!PaintScript.empty()) {
            TPaintNode& n = PaintScript.back();
            if (n.ForeColor == fore[i] && n.BackColor == back[i] && n.Attrs.Bits == attrs[i]
                && n.CharSet == sets[i]) {
                n.LastCol = c;
                continue;
            }
        }
        PaintScript.push_back({c, c, fore[i], back[i], TIpTerminalCharAttrs(attrs[i]), sets[i]});
    }
    teExecutePaintScript(row, textRow);
}

void TIpTerminalEmulator::teExecutePaintScript(int32_t row, int32_t textRow)
{
    const TIpVT100LineAttr attr = teGetLineAttr(row);
    const bool doubleHeight = attr == ltDblHeightTop || attr == ltDblHeightBottom;
    const int32_t ch = View.CharHeight;
    const int32_t top = ch * (row - View.OriginRow);
    const int32_t bottom = top + ch;
    // The glyph box: two rows high on a double-height row, whose lower half this row may be.
    const int32_t glyphTop = attr == ltDblHeightBottom ? top - ch : top;
    const int32_t glyphBottom = glyphTop + (doubleHeight ? 2 * ch : ch);
    int32_t w, f, x;
    if (attr != ltNormal) {
        w = 2 * View.CharWidth;
        f = (View.OriginCol - 1) / 2 + 1;
        // With an even OriginCol the view starts halfway through a double cell, so drawing starts
        // one CharWidth to the left. Example: OriginCol 2 gives f = 1 and x = -CharWidth.
        x = View.OriginCol % 2 == 1 ? 0 : -View.CharWidth;
    } else {
        w = View.CharWidth;
        f = View.OriginCol;
        x = 0;
    }
    const TIpGlyphSize size = doubleHeight ? TIpGlyphSize::DoubleSize
        : attr == ltDblWidth ? TIpGlyphSize::DoubleWidth : TIpGlyphSize::Normal;
    const bool rev = teGetRevScreen();
    const uint8_t* chars = std::as_const(*Buffer).GetLineCharPtr(textRow);
    if (!chars)
        return;
    // Without a map, bytes are drawn as received under the empty font name. With a map, the table
    // is rebuilt whenever the map's count differs from the count it was built from.
    if (CharSetMapping && CharSetMapping->Count() != GlyphTableEntries)
        teBuildGlyphTable();
    // A run never spans more than ColCount cells, so this room always holds one run.
    const size_t room = size_t(std::max(Buffer->ColCount(), 132)) + 1;
    if (DrawText.size() < room)
        DrawText.resize(room);
    for (const TPaintNode& n : PaintScript) {
        // Reverse video, reverse screen and the selection each swap the colours.
        const bool inverted = (n.Attrs.Contains(tcaReverse) != rev) != n.Attrs.Contains(tcaSelected);
        TColor foreColor = n.ForeColor;
        if (!n.Attrs.Contains(tcaInvisible) && n.Attrs.Contains(tcaBold))
            foreColor = Brighten(foreColor);
        TColor text = inverted ? n.BackColor : foreColor;
        const TColor fill = inverted ? foreColor : n.BackColor;
        if (n.Attrs.Contains(tcaInvisible))
            text = fill;
        const size_t count = size_t(n.LastCol - n.FirstCol + 1);
        const std::string_view run(reinterpret_cast<const char*>(chars) + (n.FirstCol - 1), count);
        // p counts cells from the first visible buffer column. draw moves it on by each piece it
        // draws, so the pieces of a run split by font sit side by side.
        int32_t p = n.FirstCol - f;
        auto draw = [&](std::string_view font, const char* glyphs, size_t len) {
            const int32_t left = p * w + x;
            const int32_t right = left + int32_t(len) * w;
            Canvas->TextOut({left, top, right, bottom}, glyphTop, font, glyphs, len, w, size, text, fill);
            const int32_t underline = glyphBottom - 2;
            // A line is drawn only when it falls inside this row's pixels. On a double-height pair
            // both lines land in the lower half: in the upper half the underline is at top+2ch-2
            // and the strike at top+ch, both past bottom; in the lower half the strike is at top.
            if (n.Attrs.Contains(tcaUnderline) && underline >= top && underline < bottom)
                Canvas->HLine(left, right, underline, text);
            const int32_t strike = glyphTop + (glyphBottom - glyphTop) / 2;
            if (n.Attrs.Contains(tcaStrikethrough) && strike >= top && strike < bottom)
                Canvas->HLine(left, right, strike, text);
            p += int32_t(len);
        };
        if (CharSetMapping) {
            // A character set past the table's range is drawn with table 0.
            const uint8_t set = n.CharSet < IpCharSetCount ? n.CharSet : 0;
            const TGlyph* table = &GlyphTable[size_t(set) * 256];
            size_t len = 0;
            // The run always has at least one cell. A new piece starts wherever the glyph's font
            // changes.
            uint8_t font = table[uint8_t(run[0])].Font;
            for (char c : run) {
                const TGlyph g = table[uint8_t(c)];
                if (g.Font != font) {
                    draw(GlyphFonts[font].view(), DrawText.data(), len);
                    font = g.Font;
                    len = 0;
                }
                DrawText[len++] = char(g.Glyph);
            }
            draw(GlyphFonts[font].view(), DrawText.data(), len);
        } else {
            std::copy(run.begin(), run.end(), DrawText.begin());
            draw({}, DrawText.data(), count);
        }
    }
}

void TIpTerminalEmulator::teDrawBlinkOffCycle(int32_t row, int32_t firstCol, int32_t lastCol)
{
    const bool dbl = teGetLineAttr(row) != ltNormal;
    const int32_t f = dbl ? (View.OriginCol - 1) / 2 + 1 : View.OriginCol;
    const int32_t w = dbl ? 2 * View.CharWidth : View.CharWidth;
    const bool rev = teGetRevScreen();
    const TIpTerminalBuffer& cells = *Buffer;
    // The whole blink-off cell takes one colour: the background, or the foreground on a reverse
    // screen.
    const TColor* colours = rev ? cells.GetLineForeColorPtr(row) : cells.GetLineBackColorPtr(row);
    if (!colours)
        return;
    const int32_t top = (row - View.OriginRow) * View.CharHeight;
    int32_t x = w * (firstCol - f);
    for (int32_t c = firstCol; c <= lastCol;) {
        const TColor colour = colours[c - 1];
        int32_t last = c;
        // colours[last] is column last+1, so this extends the run while the next column has the
        // same colour.
        while (last < lastCol && colours[last] == colour)
            ++last;
        const int32_t right = w * (last - f + 1);
        Canvas->FillRect({x, top, right, top + View.CharHeight}, colour);
        x = right;
        c = last + 1;
    }
}

void TIpTerminalEmulator::teBuildGlyphTable()
{
    // Index 0 is the window's own font, addressed with Latin-1 codes; each code starts as glyph 0
    // in that font.
    GlyphFonts.assign(1, DefaultFontName);
    GlyphTable.assign(size_t(IpCharSetCount) * 256, TGlyph{0, 0});
    GlyphTableEntries = CharSetMapping->Count();
    // Every byte value, in order, goes into the draw script, so the commands give the glyphs in
    // code order.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = char(i);
    char text[257];
    for (int set = 0; set < IpCharSetCount; ++set) {
        TGlyph* table = &GlyphTable[size_t(set) * 256];
        CharSetMapping->GenerateDrawScript(IpCharSetNames[size_t(set)], all);
        TIpKeyString font;
        size_t len = 0;
        size_t ch = 0;
        // ch counts codes already mapped, so table[ch] belongs to code ch; glyphs past the 256th
        // are dropped.
        while (CharSetMapping->GetNextDrawCommand(font, std::span<char>(text), &len)) {
            auto it = std::find(GlyphFonts.begin(), GlyphFonts.end(), font);
            if (it == GlyphFonts.end()) {
                // More fonts than a byte counts draw in the window's own font.
                if (GlyphFonts.size() < 255)
                    it = GlyphFonts.insert(GlyphFonts.end(), font);
                else
                    it = GlyphFonts.begin();
            }
            // The list never grows beyond 255 fonts, so the index fits in a byte.
            const uint8_t index = uint8_t(it - GlyphFonts.begin());
            for (size_t i = 0; i < len && ch < 256; ++i, ++ch)
                table[ch] = {index, uint8_t(text[i])};
        }
    }
}

} // namespace qorm
