/*
 * Paints a QAbstractButton from one frame of a horizontal bitmap strip, found by name in a
 * TSkinStore. Two-state mode reuses Qt's checkable state. FrameIndex combines the live press, the
 * checked state, enabled and hot_ to pick the frame; enter and leave events keep hot_. Without a
 * store, or with an unknown strip, the button is a flat grey fill.
 */
#include "platform/skin/SkinButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace qorm {

TSkinButton::TSkinButton(QWidget* parent) : QAbstractButton(parent)
{
    // The keypad must never take the keyboard focus from the typing line.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void TSkinButton::SetStore(const TSkinStore* store)
{
    store_ = store;
    update();
}

void TSkinButton::SetStripName(const QString& name)
{
    // The cut comes before the comparison, so a long name that equals the current one once cut
    // causes no repaint.
    const QString cut = name.left(MaxStripName);
    if (cut == stripName_)
        return;
    stripName_ = cut;
    update();
}

void TSkinButton::SetDown(bool down)
{
    if (!isCheckable())
        return;
    // setChecked emits toggled() but never clicked(): setting Down is not a click.
    setChecked(down);
    update();
}

int TSkinButton::FrameIndex() const
{
    // Down counts both a live mouse press and a checked two-state button. A checked button that is
    // disabled therefore shows FrameDisabledDown.
    const bool down = isDown() || Down();
    if (!isEnabled())
        return down ? FrameDisabledDown : FrameDisabled;
    if (down)
        return FramePressed;
    return hot_ ? FrameHot : FrameNormal;
}

QSize TSkinButton::sizeHint() const
{
    if (store_) {
        const QPixmap& strip = store_->Bitmap(stripName_);
        if (!strip.isNull())
            return {strip.width() / FrameCount, strip.height()};
    }
    return {16, 16};
}

void TSkinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap* strip = store_ ? &store_->Bitmap(stripName_) : nullptr;
    if (!strip || strip->isNull()) {
        painter.fillRect(rect(), isEnabled() ? QColor(0x50, 0x50, 0x50) : QColor(0x80, 0x80, 0x80));
        return;
    }
    const int frameWidth = strip->width() / FrameCount;
    // Frame n starts at n times frameWidth. In a 250-wide strip, FramePressed takes source x 50 to
    // 99.
    const QRect source(FrameIndex() * frameWidth, 0, frameWidth, strip->height());
    painter.drawPixmap(QRect(0, 0, frameWidth, strip->height()), *strip, source);
}

void TSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    const QPoint pos = event->position().toPoint();
    // The base handler runs first, so clicked() and toggled() reach their slots before mouseUp is
    // emitted.
    QAbstractButton::mouseReleaseEvent(event);
    emit mouseUp(button, pos);
}

void TSkinButton::enterEvent(QEnterEvent* event)
{
    hot_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TSkinButton::leaveEvent(QEvent* event)
{
    hot_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool TSkinButton::hitButton(const QPoint& pos) const
{
    // Every point of the rectangle is a hit, whatever the bitmap shows there.
    return rect().contains(pos);
}

} // namespace qorm
