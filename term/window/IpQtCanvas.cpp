#include "term/window/IpQtCanvas.h"

#include <QGlyphRun>
#include <cmath>

#include "platform/core/QtText.h"

namespace qorm {

namespace {

// The arms of a box-drawing character: left, right, up, down; 0 none, 1 single, 2 double.
struct TArms {
    uint8_t L, R, U, D;
};

bool BoxArms(char16_t c, TArms& a)
{
    struct Entry {
        char16_t Ch;
        TArms Arms;
    };
    static constexpr Entry kTable[] = {
        {0x2500, {1, 1, 0, 0}}, {0x2502, {0, 0, 1, 1}}, {0x250C, {0, 1, 0, 1}}, {0x2510, {1, 0, 0, 1}},
        {0x2514, {0, 1, 1, 0}}, {0x2518, {1, 0, 1, 0}}, {0x251C, {0, 1, 1, 1}}, {0x2524, {1, 0, 1, 1}},
        {0x252C, {1, 1, 0, 1}}, {0x2534, {1, 1, 1, 0}}, {0x253C, {1, 1, 1, 1}}, {0x2550, {2, 2, 0, 0}},
        {0x2551, {0, 0, 2, 2}}, {0x2552, {0, 2, 0, 1}}, {0x2553, {0, 1, 0, 2}}, {0x2554, {0, 2, 0, 2}},
        {0x2555, {2, 0, 0, 1}}, {0x2556, {1, 0, 0, 2}}, {0x2557, {2, 0, 0, 2}}, {0x2558, {0, 2, 1, 0}},
        {0x2559, {0, 1, 2, 0}}, {0x255A, {0, 2, 2, 0}}, {0x255B, {2, 0, 1, 0}}, {0x255C, {1, 0, 2, 0}},
        {0x255D, {2, 0, 2, 0}}, {0x255E, {0, 2, 1, 1}}, {0x255F, {0, 1, 2, 2}}, {0x2560, {0, 2, 2, 2}},
        {0x2561, {2, 0, 1, 1}}, {0x2562, {1, 0, 2, 2}}, {0x2563, {2, 0, 2, 2}}, {0x2564, {2, 2, 0, 1}},
        {0x2565, {1, 1, 0, 2}}, {0x2566, {2, 2, 0, 2}}, {0x2567, {2, 2, 1, 0}}, {0x2568, {1, 1, 2, 0}},
        {0x2569, {2, 2, 2, 0}}, {0x256A, {2, 2, 1, 1}}, {0x256B, {1, 1, 2, 2}}, {0x256C, {2, 2, 2, 2}},
    };
    for (const Entry& e : kTable)
        if (e.Ch == c) {
            a = e.Arms;
            return true;
        }
    return false;
}

// Draws a box-drawing character or a block element over the cell box, so that neighbouring
// cells join whatever the font's glyphs reach; false for any other character.
bool DrawCellGraphic(QPainter& p, char16_t c, const QRectF& box, qreal pen, const QColor& colour)
{
    if (c < 0x2500 || c > 0x2590)
        return false;
    const QRectF b = box;
    switch (c) {
    case 0x2588: p.fillRect(b, colour); return true;
    case 0x2580: p.fillRect(QRectF(b.left(), b.top(), b.width(), b.height() / 2), colour); return true;
    case 0x2584: p.fillRect(QRectF(b.left(), b.center().y(), b.width(), b.height() / 2), colour); return true;
    case 0x258C: p.fillRect(QRectF(b.left(), b.top(), b.width() / 2, b.height()), colour); return true;
    case 0x2590: p.fillRect(QRectF(b.center().x(), b.top(), b.width() / 2, b.height()), colour); return true;
    default: break;
    }
    TArms a;
    if (!BoxArms(c, a))
        return false;
    const qreal cx = std::floor(b.left() + b.width() / 2);
    const qreal cy = std::floor(b.top() + b.height() / 2);
    const qreal gap = pen; // half the distance of a double line's strokes
    auto h = [&](qreal x1, qreal x2, qreal y) { p.fillRect(QRectF(x1, y, x2 - x1, pen), colour); };
    auto v = [&](qreal y1, qreal y2, qreal x) { p.fillRect(QRectF(x, y1, pen, y2 - y1), colour); };
    // Each arm runs from the cell's edge to the centre, across the strokes of the arms it meets;
    // a double arm is two strokes.
    const qreal hExt = (a.U == 2 || a.D == 2) ? gap : 0;
    const qreal vExt = (a.L == 2 || a.R == 2) ? gap : 0;
    auto arm = [&](uint8_t weight, bool horizontal, bool toLow) {
        if (weight == 0)
            return;
        const qreal offs[2] = {weight == 2 ? -gap : 0, weight == 2 ? gap : 0};
        for (int i = 0; i < weight; ++i) {
            if (horizontal)
                toLow ? h(b.left(), cx + pen + hExt, cy + offs[i]) : h(cx - hExt, b.right() + 1, cy + offs[i]);
            else
                toLow ? v(b.top(), cy + pen + vExt, cx + offs[i]) : v(cy - vExt, b.bottom() + 1, cx + offs[i]);
        }
    };
    arm(a.L, true, true);
    arm(a.R, true, false);
    arm(a.U, false, true);
    arm(a.D, false, false);
    return true;
}

} // namespace

TIpQtCanvas::TIpQtCanvas(QPainter& painter, const QRect& clip, TIpTerminalFonts& fonts)
    : painter_(painter), clip_(clip), fonts_(fonts)
{
    // Nothing a paint draws leaves its area.
    painter_.setClipRect(clip);
    // Crisp glyphs in exact colours, as a terminal's character generator draws them.
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
}

TIpPixRect TIpQtCanvas::ClipRect() const
{
    return {clip_.left(), clip_.top(), clip_.left() + clip_.width(), clip_.top() + clip_.height()};
}

QRect TIpQtCanvas::Clipped(const TIpPixRect& r) const
{
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top).intersected(clip_);
}

void TIpQtCanvas::FillRect(const TIpPixRect& rect, TColor color)
{
    const QRect r = Clipped(rect);
    if (r.isEmpty())
        return;
    painter_.fillRect(r, qorm::ToQColor(color));
    touched_ |= r;
}

void TIpQtCanvas::TextOut(const TIpPixRect& rect, int32_t glyphTop, std::string_view fontName,
                          const char* glyphs, size_t count, int32_t advance, TIpGlyphSize size,
                          TColor text, TColor fill)
{
    const QRect r = Clipped(rect);
    if (r.isEmpty())
        return;
    painter_.fillRect(r, qorm::ToQColor(fill));
    touched_ |= r;
    if (text == fill || count == 0)
        return;
    const TIpResolvedFont& font = fonts_.Resolve(fontName, size == TIpGlyphSize::DoubleSize);
    if (!font.Raw.isValid())
        return;
    // A double-width row stretches its glyphs across both cells.
    const qreal sx = size == TIpGlyphSize::DoubleWidth ? 2.0 : 1.0;
    const qreal step = advance / sx;
    // A glyph narrower or wider than its cell is centred in it.
    const qreal glyphAdvance = font.Raw.averageCharWidth();
    const qreal inset = (step - glyphAdvance) / 2;
    positions_.clear();
    glyphs_.clear();
    const qreal baseline = glyphTop + font.Ascent;
    const qreal x0 = rect.Left / sx;
    const QColor ink = qorm::ToQColor(text);
    const int32_t cellHeight = size == TIpGlyphSize::DoubleSize ? 2 * (rect.Bottom - rect.Top) : rect.Bottom - rect.Top;
    const qreal pen = size == TIpGlyphSize::DoubleSize ? 2 : 1;
    // Glyphs of a normal row stay in their band; the others are cut to the row they belong to.
    const bool cut = size != TIpGlyphSize::Normal;
    if (cut) {
        painter_.save();
        painter_.setClipRect(r);
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = uint8_t(glyphs[i]);
        const char16_t uc = font.Cp437 ? IpCp437ToUnicode(byte) : char16_t(byte);
        if (uc >= 0x2500) {
            const QRectF box(rect.Left + qreal(i) * advance, glyphTop, advance, cellHeight);
            if (DrawCellGraphic(painter_, uc, box, pen, ink))
                continue;
        }
        glyphs_.push_back(font.Glyphs[byte]);
        positions_.push_back(QPointF(x0 + qreal(i) * step + inset, baseline));
    }
    if (!glyphs_.empty()) {
        QGlyphRun run;
        run.setRawFont(font.Raw);
        run.setGlyphIndexes(glyphs_);
        run.setPositions(positions_);
        painter_.setPen(ink);
        if (sx != 1.0) {
            if (!cut)
                painter_.save();
            painter_.scale(sx, 1.0);
            painter_.drawGlyphRun(QPointF(0, 0), run);
            if (!cut)
                painter_.restore();
        } else {
            painter_.drawGlyphRun(QPointF(0, 0), run);
        }
    }
    if (cut)
        painter_.restore();
}

void TIpQtCanvas::HLine(int32_t x1, int32_t x2, int32_t y, TColor color)
{
    const QRect r = QRect(x1, y, x2 - x1, 1).intersected(clip_);
    if (r.isEmpty())
        return;
    painter_.fillRect(r, qorm::ToQColor(color));
    touched_ |= r;
}

} // namespace qorm
