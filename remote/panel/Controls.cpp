#include "remote/panel/Controls.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace qorm {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void TUpDown::SetAssociate(QLineEdit* edit)
{
    associate_ = edit;
    if (associate_)
        associate_->setText(QString::number(position_));
}

void TUpDown::SetPosition(int v)
{
    if (v == position_)
        return;
    if (ChangingEx) {
        if (!ChangingEx(v))
            return;
    } else if (v < min_ || v > max_) {
        return;
    }
    position_ = v;
    if (associate_)
        associate_->setText(QString::number(position_));
    update();
}

void TUpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = height() / 2;
    for (int half = 0; half < 2; ++half) {
        const QRect r(0, half * h, width(), h);
        const bool down = (half == 0 && pressed_ == 1) || (half == 1 && pressed_ == -1);
        p.fillRect(r, down ? QColor(0x1a, 0x1c, 0x20) : QColor(0x4a, 0x4f, 0x57));
        p.setPen(QColor(0x0a, 0x0b, 0x0d));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const qreal cx = r.center().x() + 0.5, cy = r.center().y() + 0.5, s = 3;
        QPolygonF tri;
        if (half == 0)
            tri << QPointF(cx - s, cy + 1.5) << QPointF(cx + s, cy + 1.5) << QPointF(cx, cy - 2);
        else
            tri << QPointF(cx - s, cy - 1.5) << QPointF(cx + s, cy - 1.5) << QPointF(cx, cy + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? QColor(0xd8, 0xdc, 0xe2) : QColor(0x70, 0x70, 0x70));
        p.drawPolygon(tri);
    }
}

void TUpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = event->position().y() < height() / 2 ? 1 : -1;
    update();
}

void TUpDown::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || pressed_ == 0)
        return;
    const int delta = pressed_;
    pressed_ = 0;
    update();
    if (!rect().contains(event->position().toPoint()))
        return;
    SetPosition(position_ + delta);
    emit clicked();
}

void TUpDown::mouseMoveEvent(QMouseEvent*)
{
    emit mouseMoved();
}

TShape::TShape(QWidget* parent) : QWidget(parent)
{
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
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pen_, 1));
    p.setBrush(brush_);
    p.drawEllipse(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

} // namespace qorm
