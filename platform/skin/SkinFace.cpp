#include "platform/skin/SkinFace.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace qorm {

TSkinFace::TSkinFace(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSkinFace::SetStore(const TSkinStore* store)
{
    store_ = store;
    SetBitmapName(bitmapName_);
}

void TSkinFace::SetBitmapName(const QString& name)
{
    bitmapName_ = name;
    if (store_) {
        const QPixmap& pixmap = store_->Bitmap(name);
        if (!pixmap.isNull())
            resize(pixmap.size());
    }
    update();
}

void TSkinFace::SetMaskColor(QRgb color)
{
    maskColor_ = color;
}

QRegion TSkinFace::Shape() const
{
    return store_ ? store_->Shape(bitmapName_, maskColor_) : QRegion();
}

void TSkinFace::ApplyShape()
{
    const QRegion shape = Shape();
    if (shape.isEmpty())
        return;
    QWidget* top = window();
    top->setMask(shape.translated(mapTo(top, QPoint(0, 0))));
}

void TSkinFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap* pixmap = store_ ? &store_->Bitmap(bitmapName_) : nullptr;
    if (pixmap && !pixmap->isNull())
        painter.drawPixmap(0, 0, *pixmap);
    else
        painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
}

void TSkinFace::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && popup_) {
        popupPressed_ = true;
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The system's move loop where the platform has one (it also sends the move events);
    // otherwise the face drags the window itself.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void TSkinFace::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
    }
    emit mouseMoved(event->position().toPoint());
}

void TSkinFace::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    // The menu opens on the release that ends the right click, not on its press: a menu opened
    // on the press lies under the pointer, and the release of that same click (after a few
    // moves of a hand holding the button) would run the item it lands on, "Exit" first of all.
    if (event->button() == Qt::RightButton && popupPressed_) {
        popupPressed_ = false;
        if (popup_ && rect().contains(event->position().toPoint()))
            popup_->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TSkinFace::contextMenuEvent(QContextMenuEvent* event)
{
    if (!popup_) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // The mouse's own menu request comes with the press on this platform: the release opens it.
    if (event->reason() != QContextMenuEvent::Mouse)
        popup_->popup(event->globalPos());
    event->accept();
}

} // namespace qorm
