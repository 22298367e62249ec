// The skin face: draws a named bitmap of the store and gives its window the bitmap's shape.
#pragma once

#include "platform/skin/SkinStore.h"

#include <QPoint>
#include <QWidget>

class QMenu;

namespace qorm {

class TSkinFace : public QWidget {
    Q_OBJECT
public:
    explicit TSkinFace(QWidget* parent = nullptr);

    void SetStore(const TSkinStore* store);
    const TSkinStore* Store() const { return store_; }

    // The bitmap drawn, by its name in the store; the face takes the bitmap's size.
    void SetBitmapName(const QString& name);
    const QString& BitmapName() const { return bitmapName_; }
    void SetMaskColor(QRgb color);
    QRgb MaskColor() const { return maskColor_; }

    // The face's shape in its own coordinates (empty without a bitmap).
    QRegion Shape() const;
    // Gives the top-level window the face's shape (translated to where the face sits in it).
    void ApplyShape();

    // Opened on a right click on the face, when the button comes up over the face.
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* PopupMenu() const { return popup_; }

    // True while a manual drag moves the window (when the system move is not available).
    bool ManualDragActive() const { return dragging_; }

signals:
    void mouseMoved(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const TSkinStore* store_ = nullptr;
    QString bitmapName_;
    QRgb maskColor_ = SkinMaskColor;
    QMenu* popup_ = nullptr;
    bool dragging_ = false;
    bool popupPressed_ = false; // a right press on the face waits for its release
    QPoint dragOffset_;
};

} // namespace qorm
