// The fonts a terminal window draws with. A character-set map names fonts; "<Default>" is the
// window's own font, which the map addresses with Latin-1 codes (its pound sign is 0xA3). The
// font named "Terminal" is a monospace font whose 256 glyphs follow code page 437 (line
// drawing, blocks, the symbols below 0x20); we draw it with DejaVu Sans Mono through a code
// page 437 table. An empty name is the window's own font with its own table: bytes drawn
// without a map (the TTY emulator) show the glyphs of that font, code page 437 for "Terminal".
#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

namespace qorm {

// The Unicode character code page 437 shows for a byte.
char16_t IpCp437ToUnicode(uint8_t ch);

// The font family that stands for the "Terminal" font.
inline constexpr const char* IpTerminalFontFamily = "DejaVu Sans Mono";

// One resolved font: the Qt font, its raw form and its glyph for each byte.
struct TIpResolvedFont {
    QFont Font;
    QRawFont Raw;
    bool Cp437 = false;
    std::array<quint32, 256> Glyphs{};
    qreal Ascent = 0;
};

// The fonts of one terminal window, resolved once per font and size and kept until the
// window's font changes.
class TIpTerminalFonts {
public:
    // The window's font; clears the cache.
    void SetBaseFont(const QFont& font);
    const QFont& BaseFont() const { return base_; }
    // The font a map names (see above); doubled: twice the size.
    const TIpResolvedFont& Resolve(std::string_view name, bool doubled = false);
    // The Qt font that draws a named font (the "Terminal" substitution applied).
    QFont QtFontFor(std::string_view name) const;

private:
    struct TEntry {
        std::string Name;
        bool Doubled;
        std::unique_ptr<TIpResolvedFont> Font;
    };
    QFont base_;
    // A handful of fonts: looked up by a scan that allocates nothing on the paint path.
    std::vector<TEntry> cache_;
};

} // namespace qorm
