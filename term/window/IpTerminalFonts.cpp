/*
 * Resolves the fonts a terminal window names into Qt fonts plus a glyph table for each byte, and
 * caches each one by name and doubling so painting never resolves a font twice. QtFontFor picks
 * the family, Resolve builds and stores the TIpResolvedFont, and SetBaseFont empties the cache so
 * that later Resolve calls rebuild against the new base font.
 */
#include "term/window/IpTerminalFonts.h"

#include <QFontInfo>
#include <QVector>

#include "term/emulator/IpKeyString.h"

namespace qorm {

namespace {

// Indexed by the byte itself; IpCp437ToUnicode reads it for bytes below 0x20.
constexpr char16_t kCp437Low[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by the byte minus 0x80, so it covers bytes 0x80..0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool IsTerminalName(const QString& family)
{
    return family.compare(QLatin1String("Terminal"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Bytes 0x20..0x7E map to themselves, and 0x7F and the two tables cover the rest; for example,
// 0x85 reads kCp437High[5].
char16_t IpCp437ToUnicode(uint8_t ch)
{
    if (ch < 0x20)
        return kCp437Low[ch];
    if (ch == 0x7F)
        return 0x2302;
    if (ch < 0x80)
        return ch;
    return kCp437High[ch - 0x80];
}

void TIpTerminalFonts::SetBaseFont(const QFont& font)
{
    base_ = font;
    // Each cached entry was built from the old base font, so every reference that Resolve has
    // returned becomes invalid here.
    cache_.clear();
}

QFont TIpTerminalFonts::QtFontFor(std::string_view name) const
{
    QFont f = base_;
    // An empty name or DefaultFontName keeps the base family, and any other name replaces it; then
    // a Terminal family, whether named or inherited, is swapped for IpTerminalFontFamily.
    if (!name.empty() && !(TIpKeyString(name) == DefaultFontName))
        f.setFamily(QString::fromLatin1(name.data(), qsizetype(name.size())));
    if (IsTerminalName(f.family())) {
        f.setFamily(QLatin1String(IpTerminalFontFamily));
        f.setStyleHint(QFont::Monospace);
    }
    return f;
}

const TIpResolvedFont& TIpTerminalFonts::Resolve(std::string_view name, bool doubled)
{
    // A linear scan; each entry holds its font behind a unique_ptr, so the reference returned
    // stays valid when cache_ grows.
    for (const TEntry& e : cache_)
        if (e.Doubled == doubled && e.Name == name)
            return *e.Font;
    auto font = std::make_unique<TIpResolvedFont>();
    TIpResolvedFont& r = *font;
    r.Font = QtFontFor(name);
    r.Font.setStyleStrategy(QFont::NoAntialias);
    // Cp437 stays false for DefaultFontName, whose bytes are Latin-1; an empty name follows the
    // base font's family.
    if (name.empty())
        r.Cp437 = IsTerminalName(base_.family());
    else if (!(TIpKeyString(name) == DefaultFontName))
        r.Cp437 = IsTerminalName(QString::fromLatin1(name.data(), qsizetype(name.size())));
    r.Raw = QRawFont::fromFont(r.Font);
    // A doubled font gets twice the raw pixel size, while the QFont in r.Font keeps its own size.
    if (doubled && r.Raw.isValid())
        r.Raw.setPixelSize(r.Raw.pixelSize() * 2);
    r.Ascent = r.Raw.isValid() ? r.Raw.ascent() : 0;
    QString chars;
    chars.resize(256);
    // Byte i becomes the character it shows, so glyphs[i] is the glyph for byte i.
    for (int i = 0; i < 256; ++i)
        chars[i] = QChar(r.Cp437 ? IpCp437ToUnicode(uint8_t(i)) : char16_t(i));
    if (r.Raw.isValid()) {
        const QList<quint32> glyphs = r.Raw.glyphIndexesForString(chars);
        for (int i = 0; i < 256 && i < glyphs.size(); ++i)
            r.Glyphs[size_t(i)] = glyphs[i];
        // Control codes without a glyph of their own show as blanks.
        const quint32 blank = r.Glyphs[' '];
        // Without the code page 437 table every control code draws as a blank; with it, only those
        // the font has no glyph for (index 0) do.
        for (int i = 0; i < 0x20; ++i)
            if (!r.Cp437 || r.Glyphs[size_t(i)] == 0)
                r.Glyphs[size_t(i)] = blank;
    }
    cache_.push_back({std::string(name), doubled, std::move(font)});
    return r;
}

} // namespace qorm
