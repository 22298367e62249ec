// The canvas an emulator paints on, over a QPainter on the window's backing image. It keeps
// the union of what was drawn so the window shows only that.
#pragma once

#include <QPainter>
#include <QRect>
#include <QList>

#include "term/emulator/IpTerminalCanvas.h"
#include "term/window/IpTerminalFonts.h"

namespace qorm {

class TIpQtCanvas final : public TIpTerminalCanvas {
public:
    TIpQtCanvas(QPainter& painter, const QRect& clip, TIpTerminalFonts& fonts);

    TIpPixRect ClipRect() const override;
    void FillRect(const TIpPixRect& rect, TColor color) override;
    void TextOut(const TIpPixRect& rect, int32_t glyphTop, std::string_view fontName,
                 const char* glyphs, size_t count, int32_t advance, TIpGlyphSize size,
                 TColor text, TColor fill) override;
    void HLine(int32_t x1, int32_t x2, int32_t y, TColor color) override;

    // The union of every area drawn, clipped.
    QRect Touched() const { return touched_; }

private:
    QRect Clipped(const TIpPixRect& r) const;

    QPainter& painter_;
    QRect clip_;
    TIpTerminalFonts& fonts_;
    QRect touched_;
    QList<QPointF> positions_;
    QList<quint32> glyphs_;
};

} // namespace qorm
