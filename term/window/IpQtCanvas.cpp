#include "IpQtCanvas.h"

#include <QGlyphRun>

#include "core/QtText.h"

TIpQtCanvas::TIpQtCanvas(QPainter& painter, const QRect& clip, TIpTerminalFonts& fonts)
    : painter_(painter), clip_(clip), fonts_(fonts)
{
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
    positions_.resize(count);
    glyphs_.resize(count);
    const qreal baseline = glyphTop + font.Ascent;
    const qreal x0 = rect.Left / sx;
    for (size_t i = 0; i < count; ++i) {
        glyphs_[i] = font.Glyphs[uint8_t(glyphs[i])];
        positions_[i] = QPointF(x0 + qreal(i) * step + inset, baseline);
    }
    QGlyphRun run;
    run.setRawFont(font.Raw);
    run.setGlyphIndexes(QList<quint32>(glyphs_.begin(), glyphs_.end()));
    run.setPositions(QList<QPointF>(positions_.begin(), positions_.end()));
    painter_.save();
    painter_.setClipRect(r);
    painter_.setPen(qorm::ToQColor(text));
    // Crisp glyphs in exact colours, as a terminal's character generator draws them.
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    if (sx != 1.0)
        painter_.scale(sx, 1.0);
    painter_.drawGlyphRun(QPointF(0, 0), run);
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
