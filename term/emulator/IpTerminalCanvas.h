// What an emulator paints on, and what it needs to know of the window's view to place cells.
//
// The emulators stay free of any GUI library: the terminal window implements the canvas (with
// QPainter on its backing image) and hands the emulator the view through TIpPaintView.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/emulator/IpTerminalTypes.h"

namespace qorm {

// A rectangle of pixels in the window's client area; Right and Bottom are exclusive.
struct TIpPixRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend constexpr bool operator==(const TIpPixRect&, const TIpPixRect&) = default;
};

// How the glyphs of a run are sized: a double-width row stretches them across two cells, a
// double-height row draws them twice as large (the row shows its half, GlyphTop says which).
enum class TIpGlyphSize : std::uint8_t { Normal, DoubleWidth, DoubleSize };

class TIpTerminalCanvas {
public:
    // The area this paint may touch.
    virtual TIpPixRect ClipRect() const = 0;
    virtual void FillRect(const TIpPixRect& Rect, TColor Color) = 0;
    // Fills Rect with Fill and draws Count glyphs of the named font, glyph i in the cell from
    // Rect.Left + i * Advance, its top at GlyphTop (above Rect.Top for the lower half of a
    // double-height row). Nothing leaves Rect. An empty name is the window's own font with its
    // own glyph table (the bytes as received); DefaultFontName, as a character-set map names
    // it, is the window's own font addressed with Latin-1 glyph codes.
    virtual void TextOut(const TIpPixRect& Rect, std::int32_t GlyphTop, std::string_view FontName,
                         const char* Glyphs, std::size_t Count, std::int32_t Advance,
                         TIpGlyphSize Size, TColor Text, TColor Fill) = 0;
    // A horizontal line of one pixel from X1 (included) to X2 (excluded) at Y.
    virtual void HLine(std::int32_t X1, std::int32_t X2, std::int32_t Y, TColor Color) = 0;

protected:
    ~TIpTerminalCanvas() = default;
};

// The window's view as painting reads it.
struct TIpPaintView {
    std::int32_t CharWidth = 0;
    std::int32_t CharHeight = 0;
    std::int32_t OriginCol = 1;
    std::int32_t OriginRow = 1;
    std::int32_t ClientCols = 0;
    std::int32_t ClientRows = 0;
    bool FreezeScrollBack = true;
    // The vertical scroll bar's position (OriginRow - 1).
    std::int32_t VertScrollPos = 0;
    // The window's Color and its font's colour: the TTY screen's colours.
    TColor Color = clBlack;
    TColor FontColor = clSilver;
};

} // namespace qorm
