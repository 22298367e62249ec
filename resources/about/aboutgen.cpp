// Draws the picture of QormRemote's about box (shown stretched to 100 x 220) and writes it as
// a JPEG: a weighing terminal on its column above a platform scale, at dusk.
//
// usage: qorm_aboutgen OUT.jpg
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

// One painter draws back to front, so each shape covers what was drawn before it: sky and glow
// first, then column, head, platform, load and the text last.
int main(int argc, char** argv)
{
    // Created before the argument check because QFont and text drawing need a QGuiApplication.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qorm_aboutgen OUT.jpg\n");
        // Exit status: 2 for wrong usage, 1 when the file cannot be written, 0 on success.
        return 2;
    }
    // Twice the shown 100 x 220 in each direction.
    const int w = 200, h = 440;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x0b, 0x16, 0x2c));
    sky.setColorAt(0.55, QColor(0x1d, 0x3a, 0x5e));
    sky.setColorAt(1.0, QColor(0x0a, 0x0c, 0x10));
    p.fillRect(img.rect(), sky);
    // Centred at (100, 150), inside the head that spans y 96 to 196, and fades to zero alpha at
    // radius 140.
    QRadialGradient glow(QPointF(w / 2.0, 150), 140);
    glow.setColorAt(0, QColor(0x3c, 0xd8, 0xff, 70));
    glow.setColorAt(1, QColor(0x3c, 0xd8, 0xff, 0));
    p.fillRect(img.rect(), glow);

    // Column and terminal head.
    p.setPen(Qt::NoPen);
    // The ramp runs from x 80 to 120, wider than the column at 92 to 108, so only its middle
    // shades the column.
    QLinearGradient column(80, 0, 120, 0);
    column.setColorAt(0, QColor(0x55, 0x5b, 0x64));
    column.setColorAt(1, QColor(0x26, 0x29, 0x2e));
    p.setBrush(column);
    // Drawn before the head so that the head, whose bottom edge is at 196, hides the column's top
    // from y 190.
    p.drawRect(QRectF(92, 190, 16, 150));
    QLinearGradient head(0, 90, 0, 200);
    head.setColorAt(0, QColor(0x4a, 0x50, 0x58));
    head.setColorAt(1, QColor(0x1c, 0x1e, 0x22));
    p.setBrush(head);
    p.setPen(QPen(QColor(0x0a, 0x0b, 0x0d), 2));
    p.drawRoundedRect(QRectF(28, 96, 144, 100), 12, 12);
    p.setBrush(QColor(0x06, 0x08, 0x0a));
    // Still outlined with the 2 px dark pen set for the head.
    p.drawRoundedRect(QRectF(40, 108, 70, 44), 5, 5);
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(20);
    digits.setBold(true);
    p.setFont(digits);
    p.setPen(QColor(0x3c, 0xd8, 0xff));
    // Right-aligned in a 68 px box inside the 70 px screen, so the digits stop 2 px short of its
    // right edge.
    p.drawText(QRectF(40, 108, 68, 30), Qt::AlignRight | Qt::AlignVCenter, "1250");
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(8);
    small.setBold(true);
    p.setFont(small);
    p.drawText(QRectF(44, 138, 62, 12), Qt::AlignLeft | Qt::AlignVCenter, "NET   kg");
    // Keys.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            p.setPen(QPen(QColor(0x0a, 0x0b, 0x0d), 1));
            p.setBrush(QColor(0x5a, 0x60, 0x69));
            // Three columns at a 16 px pitch from x 118 (the last ends at 163) and four rows at a
            // 20 px pitch from y 106 (the last ends at 181), all inside the head's 28..172 by
            // 96..196.
            p.drawRoundedRect(QRectF(118 + c * 16, 106 + r * 20, 13, 15), 3, 3);
        }
    for (int i = 0; i < 4; ++i) {
        // Odd indices are lit green, so the second and fourth lamps are on.
        p.setBrush(i % 2 ? QColor(0x20, 0xc0, 0x40) : QColor(0x10, 0x18, 0x12));
        p.drawEllipse(QPointF(48 + i * 16, 176), 4, 4);
    }

    // Platform with a load.
    QLinearGradient deck(0, 330, 0, 372);
    deck.setColorAt(0, QColor(0x8a, 0x90, 0x98));
    deck.setColorAt(1, QColor(0x3a, 0x3e, 0x44));
    p.setBrush(deck);
    p.setPen(QPen(QColor(0x10, 0x11, 0x13), 2));
    QPolygonF platform;
    platform << QPointF(14, 352) << QPointF(46, 332) << QPointF(186, 332) << QPointF(154, 352);
    p.drawPolygon(platform);
    p.setBrush(QColor(0x26, 0x29, 0x2e));
    // The front face hangs under the top's front edge at y 352, 14 px deep.
    p.drawRect(QRectF(14, 352, 140, 14));
    p.setBrush(QColor(0xc8, 0x8a, 0x3c));
    // Drawn after the platform so the box, whose bottom is at 340, covers the deck from its back
    // edge at 332.
    p.drawRect(QRectF(62, 300, 54, 40));
    p.setBrush(QColor(0xa0, 0x6c, 0x2c));
    QPolygonF top;
    top << QPointF(62, 300) << QPointF(78, 290) << QPointF(132, 290) << QPointF(116, 300);
    p.drawPolygon(top);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(22);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(title);
    p.setPen(QColor(0xe6, 0xe8, 0xec));
    p.drawText(QRectF(0, 24, w, 30), Qt::AlignCenter, "QORMIRA");
    p.setFont(small);
    p.setPen(QColor(0x8e, 0xb4, 0xd0));
    p.drawText(QRectF(0, 52, w, 14), Qt::AlignCenter, "REMOTE");
    p.drawText(QRectF(0, 400, w, 14), Qt::AlignCenter, "WEIGHING TERMINALS");
    p.end();

    if (!img.save(QString::fromLocal8Bit(argv[1]), "JPEG", 90)) {
        std::fprintf(stderr, "aboutgen: cannot write %s (is Qt's JPEG plug-in installed?)\n", argv[1]);
        return 1;
    }
    return 0;
}
