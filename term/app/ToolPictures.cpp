/*
 * Draws each TPicture by code into a fresh 16 x 16 transparent pixmap with antialiasing. Picture
 * chooses the drawing for each case, and shares the Plug, Sheet and Arrow helpers between cases.
 * AddToolButton puts such an icon on a flat tool button at the end of a bar. FixedWindowFlags
 * gives the frame used for windows of fixed size.
 */
#include "term/app/ToolPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace qorm::app {

namespace {

// A line with round caps and a filled triangle head. From (5,14) to (5,4): d = (0,-1) and n =
// (1,0), so the tip is (5,2.5) and the base corners are (8.5,8) and (1.5,8).
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour)
{
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head{to + d * 1.5, to - d * 4 + n * 3.5, to - d * 4 - n * 3.5};
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPolygon(head);
}

// Two plugs: apart while disconnected, joined while connected.
void Plug(QPainter& p, bool joined)
{
    const QColor body = joined ? QColor(0, 140, 60) : QColor(150, 30, 30);
    // While apart, each body narrows by half the gap on its inner side. The left body then ends at
    // 5.25 instead of 6.5, and the right body starts at 10.75 instead of 9.5.
    const qreal gap = joined ? 0 : 2.5;
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1, 5, 5.5 - gap / 2, 6), 1.5, 1.5);
    p.drawRoundedRect(QRectF(9.5 + gap / 2, 5, 5.5 - gap / 2, 6), 1.5, 1.5);
    p.setPen(QPen(QColor(90, 90, 90), 1.4));
    // The two prongs run from one body's inner edge to the other's, at 6.8 and 9.2 across.
    p.drawLine(QPointF(6.5 - gap / 2, 6.8), QPointF(9.5 + gap / 2, 6.8));
    p.drawLine(QPointF(6.5 - gap / 2, 9.2), QPointF(9.5 + gap / 2, 9.2));
    p.setPen(QPen(QColor(60, 60, 60), 1.6));
    // Cable stubs at the outer edges of the picture.
    p.drawLine(QPointF(0, 8), QPointF(1, 8));
    p.drawLine(QPointF(15, 8), QPointF(16, 8));
}

void Sheet(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(QPen(QColor(120, 120, 160), 1));
    // Five ruled lines, at y = 4.5, 6.5, 8.5, 10.5 and 12.5.
    for (int y = 4; y <= 12; y += 2)
        p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
}

} // namespace

QIcon Picture(TPicture picture)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case TPicture::Disconnected:
        Plug(p, false);
        break;
    case TPicture::Connected:
        Plug(p, true);
        break;
    case TPicture::Clear: {
        // A screen with an eraser across it.
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::black);
        p.drawRect(QRectF(1.5, 2.5, 13, 9));
        p.setBrush(QColor(230, 120, 150));
        // The transform centres the eraser at (8,10) and tilts it 35 degrees against the clock; it
        // stays in force until p.end.
        p.translate(8, 10);
        p.rotate(-35);
        p.drawRoundedRect(QRectF(-5, -2.5, 10, 5), 1, 1);
        break;
    }
    case TPicture::Logging:
        Sheet(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    case TPicture::Browse: {
        p.setPen(QPen(QColor(120, 90, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        QPainterPath folder;
        folder.moveTo(1.5, 3.5);
        folder.lineTo(6, 3.5);
        folder.lineTo(7.5, 5);
        folder.lineTo(14.5, 5);
        folder.lineTo(14.5, 13.5);
        folder.lineTo(1.5, 13.5);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case TPicture::Ftp:
        Arrow(p, QPointF(5, 14), QPointF(5, 4), QColor(0, 110, 200));
        Arrow(p, QPointF(11, 2), QPointF(11, 12), QColor(0, 150, 70));
        break;
    case TPicture::Get:
        p.setPen(QPen(QColor(80, 80, 80), 1.4));
        p.drawLine(QPointF(2, 14.5), QPointF(14, 14.5));
        Arrow(p, QPointF(8, 1), QPointF(8, 10.5), QColor(0, 150, 70));
        break;
    case TPicture::Put:
        p.setPen(QPen(QColor(80, 80, 80), 1.4));
        p.drawLine(QPointF(2, 1.5), QPointF(14, 1.5));
        Arrow(p, QPointF(8, 15), QPointF(8, 5.5), QColor(0, 110, 200));
        break;
    case TPicture::Delete:
        p.setPen(QPen(QColor(200, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case TPicture::Refresh: {
        p.setPen(QPen(QColor(0, 120, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt angles are in sixteenths of a degree: the arc starts at 60 degrees and spans 280,
        // which leaves a gap for the arrowhead at the upper right.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 120, 60));
        p.drawPolygon(QPolygonF{QPointF(9, 0.5), QPointF(14, 3.5), QPointF(9, 6.5)});
        break;
    }
    case TPicture::WindowIcon:
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(0.5, 1.5, 15, 12), 2, 2);
        p.setPen(QPen(QColor(0, 220, 0), 1.4));
        p.drawLine(QPointF(3, 5), QPointF(5.5, 7.5));
        p.drawLine(QPointF(5.5, 7.5), QPointF(3, 10));
        p.drawLine(QPointF(7, 10.5), QPointF(12, 10.5));
        break;
    }
    // The painter is ended before the pixmap becomes the icon.
    p.end();
    return QIcon(pm);
}

QToolButton* AddToolButton(QToolBar* bar, const char* name, const QString& hint, TPicture picture)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(Picture(picture));
    // An auto-raised button shows its frame only under the mouse.
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

Qt::WindowFlags FixedWindowFlags()
{
    // CustomizeWindowHint keeps only the hints listed, so there is no maximise box.
    return Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
           Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
           Qt::WindowCloseButtonHint;
}

} // namespace qorm::app
