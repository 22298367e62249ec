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
    QWidget::mouseReleaseEvent(event);
}

void TSkinFace::contextMenuEvent(QContextMenuEvent* event)
{
    if (popup_) {
        popup_->popup(event->globalPos());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

} // namespace qorm
