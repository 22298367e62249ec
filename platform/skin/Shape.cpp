/*
 * Draws a TShape either as a rectangle with a pen border or as an antialiased ellipse. SetColors
 * repaints only when a colour really changes.
 */
#include "platform/skin/Shape.h"

#include <QPainter>

namespace qorm {

TShape::TShape(QWidget* parent, TShapeType type) : QWidget(parent), type_(type)
{
    // A circle shows the face around it.
    if (type_ == stCircle)
        setAttribute(Qt::WA_TranslucentBackground);
}

void TShape::SetColors(const QColor& pen, const QColor& brush)
{
    if (pen == pen_ && brush == brush_)
        return;
    pen_ = pen;
    brush_ = brush;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (type_ == stRectangle) {
        p.fillRect(rect(), pen_);
        // The brush covers all but a one-pixel rim. On a 10x10 widget the pen fills 10x10 and the
        // brush fills the 8x8 from (1,1).
        p.fillRect(rect().adjusted(1, 1, -1, -1), brush_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pen_, 1));
    p.setBrush(brush_);
    // The half-pixel offset and the one-pixel shrink keep the 1-pixel pen inside the widget.
    p.drawEllipse(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

} // namespace qorm
