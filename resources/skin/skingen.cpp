// Draws every skin bitmap of QormRemote: the faces of the main, trend and printer windows and
// the five-frame button strips (normal, pressed, disabled, disabled and down, hot), as 24-bit
// BMP files with their exact names and sizes.
//
// usage: qorm_skingen OUTDIR
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// Body fills the image with this exact value and ClipToBody restores it, so every pixel outside
// the rounded outline carries this one colour and nothing near it.
const QColor Mask(0, 128, 0);            // outside the window's shape
const QColor Plate(0x1d, 0x1f, 0x23);    // keypad plate behind the keys
const QColor Pad(0x26, 0x29, 0x2e);      // behind the small tool buttons
const QColor Cyan(0x3c, 0xd8, 0xff);     // hot highlight
const QColor Engrave(0xb8, 0xbc, 0xc4);

// The order is the frame index in every strip: Strip draws frame f at x = f × frameW, so Normal is
// the leftmost frame and Hot the rightmost.
enum Frame { Normal, Pressed, Disabled, DisabledDown, Hot };

// Set once by main before the first Save; Save joins it to each file name with a slash.
QString outDir;
// Counted by Save only after a successful write; main prints it at the end.
int written = 0;

void Save(const QImage& image, const QString& name)
{
    // 24-bit: Qt writes RGB888 as a 24-bit BMP.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // A failed write ends the program at once with status 1, so later bitmaps are not produced and
    // the final count is never printed.
    if (!rgb.save(outDir + QLatin1Char('/') + name, "BMP")) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(name));
        std::exit(1);
    }
    ++written;
}

// Pixel size rather than point size, so the glyphs keep the same size in the bitmap whatever the
// screen's DPI; bold unless asked otherwise.
QFont Font(int pixelSize, bool bold = true, const char* family = "DejaVu Sans")
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Text cut into the metal: a dark copy one pixel up-left, the light copy over it.
void EngravedText(QPainter& p, const QRect& r, int flags, const QString& text, const QFont& font,
                  QColor light = Engrave)
{
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 180));
    p.drawText(r.translated(-1, -1), flags, text);
    p.setPen(light);
    p.drawText(r, flags, text);
}

// A recess in the face: dark inner area with a shadowed top-left and a lit bottom-right rim.
void Recess(QPainter& p, const QRectF& r, qreal radius, const QColor& fill)
{
    // Order matters: the light copy shifted down-right goes first, the dark copy shifted up-left
    // over it, and the fill at r covers both, so only 1.5 px slivers of each rim remain on their
    // sides.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(r.adjusted(0, 0, 1.5, 1.5), radius, radius);
    p.setBrush(QColor(0, 0, 0, 200));
    p.drawRoundedRect(r.adjusted(-1.5, -1.5, 0, 0), radius, radius);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

void Screw(QPainter& p, QPointF c)
{
    // The gradient centre sits 1.5 px up-left of the head's centre, lighting the head from the
    // top-left; the slot runs from lower-left to upper-right.
    QRadialGradient g(c - QPointF(1.5, 1.5), 6);
    g.setColorAt(0, QColor(0xa8, 0xac, 0xb3));
    g.setColorAt(1, QColor(0x4a, 0x4e, 0x55));
    p.setPen(QPen(QColor(0x10, 0x10, 0x12), 1));
    p.setBrush(g);
    p.drawEllipse(c, 4.5, 4.5);
    p.setPen(QPen(QColor(0x22, 0x24, 0x28), 1.4));
    p.drawLine(c + QPointF(-3, 2), c + QPointF(3, -2));
}

// The body of a skinned window: a rounded slab on the mask colour with bevelled edges and a
// faint brushed texture.
QImage Body(int w, int h, QColor top, QColor bottom, int radius)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Mask);
    // The face is drawn in RGB32 and only Save reduces it to 24 bits.
    QPainter p(&img);
    // The shape edge stays hard: antialiasing would blend the mask colour into the rim.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(body, g);
    // Clipping to the outline keeps the stripes and bevels inside the shape.
    p.setClipPath(body);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Every second row gets a faint line whose alpha varies. For y = 2: a = 6 + (74 % 11) = 14,
    // and (y/2) % 3 = 1, so alpha is 14/3 = 4. For y = 6: a = 6 + (222 % 11) = 8, and (y/2) % 3 =
    // 0, so alpha is 8.
    for (int y = 2; y < h; y += 2) {
        const int a = 6 + ((y * 37) % 11);
        p.setPen(QColor(255, 255, 255, (y / 2) % 3 == 0 ? a : a / 3));
        p.drawLine(0, y, w, y);
    }
    p.setBrush(Qt::NoBrush);
    // A 2 px light rim inset by 2, then a 2 px dark rim inset by 1 drawn over its outer side,
    // giving a lit inner edge inside a dark outline.
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), radius - 2, radius - 2);
    p.setPen(QPen(QColor(0, 0, 0, 170), 2));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), radius - 1, radius - 1);
    return img;
}

// Everything outside the rounded body becomes exactly the mask colour again: antialiased rims
// drawn on the body must leave no near-green fringe inside the window's shape.
void ClipToBody(QImage& img, int radius)
{
    QPainterPath outside;
    outside.addRect(QRectF(img.rect()));
    QPainterPath body;
    body.addRoundedRect(QRectF(img.rect()), radius, radius);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The region is the image rectangle minus the rounded body. It is filled without antialiasing,
    // so the corners get exact mask pixels rather than blends.
    p.fillPath(outside.subtracted(body), Mask);
    // Pixels of the rim that picked up the mask colour by blending are pulled to the body's edge.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // A pixel counts as greenish when green beats red and blue by more than 40 and red is
            // under 60. For example, 0x20,0x70,0x20 passes (112 > 72, 32 < 60) and becomes the
            // dark edge colour, while the mask value itself is left alone.
            if (c != Mask.rgb() && qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40 && qRed(c) < 60)
                img.setPixel(x, y, qRgb(0x10, 0x11, 0x13));
        }
}

// Same 18 px radius as the faces, so ClipToBody must be called with 18 for it.
QImage DarkBody(int w, int h) { return Body(w, h, QColor(0x43, 0x48, 0x50), QColor(0x1c, 0x1e, 0x22), 18); }

void Logo(QPainter& p, int x, int y, QColor accent)
{
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(x, y + 4, 5, 26), 2, 2);
    QFont f = Font(24);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    EngravedText(p, QRect(x + 12, y, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, "QORMIRA", f,
                 QColor(0xe6, 0xe8, 0xec));
    QFont s = Font(9, true);
    s.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    EngravedText(p, QRect(x + 14, y + 28, 200, 12), Qt::AlignLeft | Qt::AlignVCenter,
                 "REMOTE WEIGHING PANEL", s, QColor(0x8e, 0x94, 0x9e));
}

// ---------------------------------------------------------------------------------------------
// Faces

QImage MainFace(QColor accent, QColor top, QColor bottom)
{
    QImage img = Body(530, 280, top, bottom, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Logo(p, 30, 6, accent);

    // Display window: the display panel sits at 30,55 216 x 163 inside this bezel.
    Recess(p, QRectF(21, 46, 234, 181), 10, QColor(0x08, 0x09, 0x0b));
    p.setPen(QPen(QColor(0x30, 0x34, 0x3a), 1));
    p.setBrush(Qt::NoBrush);
    // The .5 offsets centre the 1 px pen on a pixel row, so the ring is one sharp pixel wide.
    p.drawRoundedRect(QRectF(26.5, 51.5, 223, 170), 6, 6);

    // Keypad plate under the 5 x 4 keys at 290..485, 55..210.
    Recess(p, QRectF(283, 48, 209, 169), 10, Plate);

    // Bottom control strip with the LED row, the selector and the tool pads.
    Recess(p, QRectF(16, 229, 244, 46), 8, QColor(0x20, 0x22, 0x26));
    Recess(p, QRectF(266, 229, 248, 46), 8, QColor(0x20, 0x22, 0x26));
    // LED sockets (LEDs of 10 px at top 239 and 256, left 84, 131, 178, 226).
    for (int row = 0; row < 2; ++row)
        for (int left : {84, 131, 178, 226}) {
            // Each socket is centred on its LED (left + 5, top + 5), with a 7.5 px radius around
            // the 10 px LED.
            const QPointF c(left + 5, (row ? 256 : 239) + 5);
            p.setPen(QPen(QColor(0, 0, 0, 220), 1));
            p.setBrush(QColor(0x0c, 0x0d, 0x0f));
            p.drawEllipse(c, 7.5, 7.5);
            p.setPen(QPen(QColor(255, 255, 255, 45), 1));
            p.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree. The arc starts at the lower right and sweeps
            // 180° clockwise through the bottom to the upper left, lighting the lower rim of the
            // socket.
            p.drawArc(QRectF(c.x() - 8, c.y() - 8, 16, 16), -45 * 16, -180 * 16);
        }
    // Terminal selector (edit 293,233 15 x 24 and its up-down beside it).
    Recess(p, QRectF(290, 231, 31, 28), 4, QColor(0x12, 0x13, 0x15));
    // Pads of the tool buttons at top 235.
    for (int left : {326, 371, 394, 442, 467})
        Recess(p, QRectF(left - 2, 233, 20, 20), 4, Pad);
    // Window buttons (493,3 and 507,16).
    Recess(p, QRectF(490, 1, 38, 37), 9, QColor(0x18, 0x1a, 0x1d));

    // Thin accent line under the logo and above the strip.
    p.setPen(QPen(QColor(accent.red(), accent.green(), accent.blue(), 150), 1));
    // The .5 in y centres the 1 px line on a pixel row; alpha 150 tones down the accent.
    p.drawLine(QPointF(262, 42.5), QPointF(490, 42.5));
    Screw(p, QPointF(11, 11));
    Screw(p, QPointF(11, 269));
    Screw(p, QPointF(519, 269));
    // The painter must end before ClipToBody opens its own painter on the same image, since Qt
    // lets only one painter work on a device at a time.
    p.end();
    ClipToBody(img, 18);
    return img;
}

QImage TrendFace()
{
    QImage img = DarkBody(530, 280);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Chart window at 25,40 486 x 193.
    Recess(p, QRectF(19, 34, 498, 205), 8, QColor(0x08, 0x09, 0x0b));
    QFont f = Font(13);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    EngravedText(p, QRect(30, 8, 300, 22), Qt::AlignLeft | Qt::AlignVCenter, "TREND RECORDER", f,
                 QColor(0xe6, 0xe8, 0xec));
    // Pads of the print (7,8), clear (477,17), exit (497,1) and settings (509,13) buttons.
    Recess(p, QRectF(5, 6, 19, 19), 4, Pad);
    // A single corner recess carries the clear, exit and settings buttons. Its fill is the colour
    // main passes to the Clear, Min, Exit, Set and Print3 strips.
    Recess(p, QRectF(474, 0, 55, 36), 8, QColor(0x18, 0x1a, 0x1d));
    // The scroll buttons (165,235 and 410,235) and the controls between them.
    Recess(p, QRectF(14, 243, 500, 34), 8, QColor(0x20, 0x22, 0x26));
    // Each pad is 42 × 30, 3 px around a 36 × 24 scroll button.
    Recess(p, QRectF(162, 232, 42, 30), 6, Pad);
    Recess(p, QRectF(407, 232, 42, 30), 6, Pad);
    Screw(p, QPointF(11, 269));
    Screw(p, QPointF(519, 269));
    p.end();
    ClipToBody(img, 18);
    return img;
}

QImage PrinterFace()
{
    // This body has radius 16, and the ClipToBody call at the end uses the same value so the
    // clipped outline matches it.
    QImage img = Body(350, 280, QColor(0xa9, 0xad, 0xb3), QColor(0x6f, 0x73, 0x7a), 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Paper path: the memo at 24,2 302 x 214 lies on the paper coming out of the slot.
    Recess(p, QRectF(14, 0, 322, 222), 4, QColor(0x2a, 0x2c, 0x30));
    QLinearGradient paper(0, 0, 0, 220);
    paper.setColorAt(0, QColor(0xfa, 0xfa, 0xf6));
    paper.setColorAt(1, QColor(0xe2, 0xe2, 0xdc));
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    // The paper is 310 px wide, 6 px narrower on each side than the 322 px dark slot recess, which
    // shows as its shadowed edges.
    p.drawRect(QRectF(20, 0, 310, 218));
    // Tractor holes along both edges.
    p.setBrush(QColor(0x9a, 0x9c, 0xa0));
    // Rows at y = 6, 18, … 210 give 18 holes on each edge, near each side of the paper.
    for (int y = 6; y < 216; y += 12) {
        p.drawEllipse(QPointF(22, y), 1.6, 1.6);
        p.drawEllipse(QPointF(328, y), 1.6, 1.6);
    }
    // Slot lip.
    QLinearGradient lip(0, 218, 0, 232);
    lip.setColorAt(0, QColor(0x22, 0x24, 0x28));
    lip.setColorAt(1, QColor(0x5a, 0x5e, 0x64));
    p.setBrush(lip);
    p.drawRoundedRect(QRectF(10, 218, 330, 14), 4, 4);
    // Control strip with the three small buttons at 18,262, 56,262 and 302,262.
    Recess(p, QRectF(10, 240, 330, 34), 6, QColor(0x86, 0x8a, 0x90));
    const QFont tiny = Font(7, true);
    const QColor ink(0x2a, 0x2c, 0x30);
    // Each word is drawn twice: a faint white copy 1 px down-right, then the ink, for a printed-on
    // look. The 40 px box starting at x − 12 centres the word at x + 8, over an 18 px button whose
    // left edge is x.
    auto legend = [&](int x, const char* text) {
        p.setFont(tiny);
        p.setPen(QColor(255, 255, 255, 120));
        p.drawText(QRect(x - 11, 250, 40, 10), Qt::AlignHCenter, text);
        p.setPen(ink);
        p.drawText(QRect(x - 12, 249, 40, 10), Qt::AlignHCenter, text);
    };
    legend(18, "PRINT");
    legend(56, "CLEAR");
    legend(302, "POWER");
    QFont brand = Font(11);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(brand);
    p.setPen(QColor(255, 255, 255, 110));
    // Same highlight-then-ink pattern as the legends, a pixel down-right.
    p.drawText(QRect(91, 253, 190, 16), Qt::AlignCenter, "QORMIRA  LP-1");
    p.setPen(ink);
    p.drawText(QRect(90, 252, 190, 16), Qt::AlignCenter, "QORMIRA  LP-1");
    // Power lamp.
    p.setBrush(QColor(0x30, 0xc0, 0x40));
    p.setPen(QPen(QColor(0x10, 0x30, 0x10), 1));
    p.drawEllipse(QPointF(330, 267), 2.5, 2.5);
    p.end();
    ClipToBody(img, 16);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Strips

using FrameDraw = std::function<void(QPainter&, const QRectF&, Frame)>;

// The frames lie side by side in one image frameW × 5 wide; 35 px keys give a 175 × 35 strip. Each
// frame is clipped to its own cell, and save/restore keeps one frame's clip and pen from reaching
// the next.
void Strip(const QString& name, int frameW, int frameH, const QColor& background, const FrameDraw& draw)
{
    QImage img(frameW * 5, frameH, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int f = 0; f < 5; ++f) {
        p.save();
        p.setClipRect(QRect(f * frameW, 0, frameW, frameH));
        draw(p, QRectF(f * frameW, 0, frameW, frameH), Frame(f));
        p.restore();
    }
    p.end();
    Save(img, name);
}

struct KeyStyle {
    QColor capTop, capBottom, border, legend, functionLegend, hot;
};

// Charcoal caps with white digits and amber function legends.
const KeyStyle StandardKeys{QColor(0x5a, 0x60, 0x69), QColor(0x2a, 0x2e, 0x34), QColor(0x0a, 0x0b, 0x0d),
                            QColor(0xf2, 0xf4, 0xf7), QColor(0xff, 0xc4, 0x4a), Cyan};
// The second set: ivory caps with black digits and red function legends.
const KeyStyle SecondKeys{QColor(0xf0, 0xec, 0xe0), QColor(0xc2, 0xbb, 0xa6), QColor(0x3a, 0x32, 0x24),
                          QColor(0x18, 0x18, 0x1a), QColor(0xc4, 0x1c, 0x1c), QColor(0xff, 0x8a, 0x1e)};

void Key(QPainter& p, const QRectF& cell, Frame f, const KeyStyle& s, const QString& legend,
         bool function, int legendSize)
{
    // Pressed and DisabledDown share the down geometry; Disabled and DisabledDown share the grey
    // colouring.
    const bool down = f == Pressed || f == DisabledDown;
    const bool disabled = f == Disabled || f == DisabledDown;
    // Drop shadow on the plate (gone when the key is down).
    QRectF cap = cell.adjusted(2, 2, -3, -3);
    if (!down) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(cap.translated(1.5, 2), 6, 6);
    } else {
        // A down key loses its shadow and moves 1 px right and 1.5 px down, close to where the
        // shadow was, so it appears pushed into the plate.
        cap.translate(1, 1.5);
    }
    QColor top = s.capTop, bottom = s.capBottom, ink = function ? s.functionLegend : s.legend;
    if (down) {
        // Down inverts the gradient (bottom colour on top) and darkens both ends, so the cap looks
        // lit from below.
        top = s.capBottom.darker(115);
        bottom = s.capTop.darker(125);
    }
    if (disabled) {
        // Desaturated and flat; the legend fades into the cap.
        const int gt = qGray(top.rgb()), gb = qGray(bottom.rgb());
        top = QColor(gt, gt, gt).darker(down ? 150 : 120);
        bottom = QColor(gb, gb, gb).darker(down ? 150 : 120);
        const int mid = (qGray(top.rgb()) + qGray(bottom.rgb())) / 2;
        // The legend is set a fixed step from the cap's mean grey, toward the middle: a cap
        // averaging 58 gets ink 98, and one averaging 200 gets 155. Light and dark sets both get a
        // low-contrast legend.
        const int gi = mid > 128 ? mid - 45 : mid + 40;
        ink = QColor(gi, gi, gi);
    }
    QLinearGradient g(cap.topLeft(), cap.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(s.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(cap, 6, 6);
    if (!disabled && !down) {
        // Lit upper rim.
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.setBrush(Qt::NoBrush);
        // The arc's box is the upper 55% of the cap. Sweeping 120° from 30° covers only the top of
        // that box, leaving a highlight along the upper edge.
        p.drawArc(cap.adjusted(1.5, 1.5, -1.5, -cap.height() * 0.45), 30 * 16, 120 * 16);
    }
    if (down && !disabled) {
        // Inner shadow of a pressed key.
        p.setPen(QPen(QColor(0, 0, 0, 120), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cap.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
    // Hot adds a 2 px outline and a translucent fill in the style's hot colour over the normal
    // cap.
    if (f == Hot) {
        p.setPen(QPen(s.hot, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QColor glow = s.hot;
        glow.setAlpha(55);
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(cap.adjusted(2, 2, -2, -2), 5, 5);
    }
    p.setFont(Font(legendSize));
    p.setPen(ink);
    // Trimming a pixel from the bottom raises the centred legend by half a pixel.
    p.drawText(cap.adjusted(0, 0, 0, -1), Qt::AlignCenter, legend);
}

void KeypadStrips(const QString& prefix, const KeyStyle& style, bool second)
{
    // Both names are listed because the second set's names are not a plain prefix of the first
    // (Rsp, Resc, REnt).
    struct K {
        const char* first;  // strip name of the first set
        const char* secondName;
        const char* legend;
        bool function;
        int size;
    } keys[] = {
        {"0_strip.bmp", "R0_strip.bmp", "0", false, 17}, {"1_strip.bmp", "R1_strip.bmp", "1", false, 17},
        {"2_strip.bmp", "R2_strip.bmp", "2", false, 17}, {"3_strip.bmp", "R3_strip.bmp", "3", false, 17},
        {"4_strip.bmp", "R4_strip.bmp", "4", false, 17}, {"5_strip.bmp", "R5_strip.bmp", "5", false, 17},
        {"6_strip.bmp", "R6_strip.bmp", "6", false, 17}, {"7_strip.bmp", "R7_strip.bmp", "7", false, 17},
        {"8_strip.bmp", "R8_strip.bmp", "8", false, 17}, {"9_strip.bmp", "R9_strip.bmp", "9", false, 17},
        {"'.'_strip.bmp", "R'.'_strip.bmp", "\xE2\x80\xA2", false, 15},
        {"SP_strip.bmp", "Rsp_strip.bmp", "SP", true, 11},
        {"F_strip.bmp", "RF_strip.bmp", "F", true, 16},
        {"M_strip.bmp", "RM_strip.bmp", "M", true, 16},
        {"Sel_strip.bmp", "RSel_strip.bmp", "SEL", true, 10},
        {"Zero_strip.bmp", "RZero_strip.bmp", "\xE2\x86\x92" "0" "\xE2\x86\x90", true, 10},
        {"Esc_strip.bmp", "Resc_strip.bmp", "ESC", true, 10},
        {"T_strip.bmp", "RT_strip.bmp", "T", true, 16},
        {"C_strip.bmp", "RC_strip.bmp", "C", true, 16},
        {"Enter_strip.bmp", "REnt_strip.bmp", "\xE2\x86\xB5", true, 18},
    };
    Q_UNUSED(prefix);
    // The lambda captures legend and k by reference. Strip calls it only before it returns, while
    // both are still alive.
    for (const K& k : keys) {
        const QString legend = QString::fromUtf8(k.legend);
        Strip(QString::fromLatin1(second ? k.secondName : k.first), 35, 35, Plate,
              [&](QPainter& p, const QRectF& r, Frame f) { Key(p, r, f, style, legend, k.function, k.size); });
    }
}

// A small button on a pad: a rounded square whose icon is drawn by `icon` in the given colour.
void IconButton(QPainter& p, const QRectF& r, Frame f, const QColor& bg,
                const std::function<void(QPainter&, const QRectF&, const QColor&)>& icon)
{
    const bool down = f == Pressed || f == DisabledDown;
    const bool disabled = f == Disabled || f == DisabledDown;
    // A 16 px frame gives a 15 × 15 button and, below, a 10 × 10 icon area.
    QRectF b = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    if (down) {
        g.setColorAt(0, bg.darker(170));
        g.setColorAt(1, bg.darker(120));
    } else {
        g.setColorAt(0, bg.lighter(f == Hot ? 190 : 150));
        g.setColorAt(1, bg.darker(110));
    }
    p.setPen(QPen(disabled ? QColor(0x3a, 0x3c, 0x40) : QColor(0x08, 0x09, 0x0a), 1));
    p.setBrush(disabled ? QBrush(down ? bg.darker(140) : bg) : QBrush(g));
    p.drawRoundedRect(b, 3, 3);
    // The ink assignments run in order and the last matching one wins. Hot and Pressed never
    // coincide with the disabled frames, so each frame ends with one colour.
    QColor ink = QColor(0xd8, 0xdc, 0xe2);
    if (f == Hot)
        ink = Cyan;
    if (disabled)
        ink = down ? QColor(0x46, 0x48, 0x4c) : QColor(0x5e, 0x62, 0x68);
    if (f == Pressed)
        ink = QColor(0x9c, 0xe8, 0xff);
    // When down, the icon moves 0.8 px down-right along with the darker face.
    const QRectF inner = b.adjusted(2.5, 2.5, -2.5, -2.5).translated(down ? 0.8 : 0, down ? 0.8 : 0);
    icon(p, inner, ink);
}

void Gear(QPainter& p, const QRectF& r, const QColor& c)
{
    const QPointF m = r.center();
    const qreal R = r.width() / 2, ri = R * 0.68;
    QPainterPath path;
    // Sixteen points every 22.5°, alternating between the outer radius and 0.68 of it, make an
    // eight-pointed star. In a 10 px area R is 5, the inner points lie at 3.4 and the hole radius
    // is 1.5.
    for (int i = 0; i < 16; ++i) {
        const qreal a = i * M_PI / 8;
        const qreal rad = (i / 1) % 2 == 0 ? R : ri;
        const QPointF pt(m.x() + rad * qCos(a), m.y() + rad * qSin(a));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(m, R * 0.3, R * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path.subtracted(hole));
}

void TermIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    // The offsets are fixed pixels rather than fractions of r, giving a box with a prompt chevron
    // and a cursor bar sized for the small buttons.
    p.setPen(QPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0.5, 0, -1.5));
    p.drawLine(QPointF(r.left() + 2, r.top() + 3), QPointF(r.left() + 4.5, r.top() + 5));
    p.drawLine(QPointF(r.left() + 4.5, r.top() + 5), QPointF(r.left() + 2, r.top() + 7));
    p.drawLine(QPointF(r.left() + 5.5, r.top() + 7.5), QPointF(r.left() + 8.5, r.top() + 7.5));
}

void GlobeIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    p.drawEllipse(QRectF(r.center().x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
}

void PrinterIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    const qreal w = r.width(), h = r.height();
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    // The sheet feeding in is the top 35% and the filled body spans 35–75%. The outlined output
    // sheet covers 60–100% and overlaps the body.
    p.drawRect(QRectF(r.left() + w * 0.25, r.top(), w * 0.5, h * 0.35));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(r.left(), r.top() + h * 0.35, w, h * 0.4), 1, 1);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r.left() + w * 0.22, r.top() + h * 0.6, w * 0.56, h * 0.4));
}

void TrendIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 1.0));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topLeft());
    // Thin axes along the left and bottom, then a rounded 1.5 px line rising to the top-right
    // corner.
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF pts[] = {{r.left() + 1, r.bottom() - 2}, {r.left() + r.width() * 0.35, r.top() + r.height() * 0.45},
                           {r.left() + r.width() * 0.6, r.top() + r.height() * 0.7}, {r.right(), r.top()}};
    p.drawPolyline(pts, 4);
}

void CrossIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft() + QPointF(1, 1), r.bottomRight() - QPointF(1, 1));
    p.drawLine(r.topRight() + QPointF(-1, 1), r.bottomLeft() + QPointF(1, -1));
}

// An eraser over the line it wipes: the trend window's Clear sits beside the close box and must
// not be taken for a second one.
void EraserIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    const qreal w = r.width(), h = r.height();
    p.save();
    // The block is drawn in a frame rotated −35° about a point 42% down the icon; its left 45% is
    // filled, the rest outlined. Restore returns to unrotated coordinates for the wiped line along
    // the bottom edge.
    p.translate(r.center().x(), r.top() + h * 0.42);
    p.rotate(-35);
    const QRectF block(-w * 0.48, -h * 0.2, w * 0.96, h * 0.4);
    p.setPen(QPen(c, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(block);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(block.left(), block.top(), block.width() * 0.45, block.height()));
    p.restore();
    p.setPen(QPen(c, 1.2));
    p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
}

void MinusIcon(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    // The bar sits 2 px above the bottom, where a minimise mark usually appears.
    p.drawLine(QPointF(r.left() + 2, r.bottom() - 2), QPointF(r.right() - 2, r.bottom() - 2));
}

void ArrowIcon(QPainter& p, const QRectF& r, const QColor& c, bool left)
{
    // The half-height is 0.42 of the area height; a 36 × 24 frame gives a 30 × 18 area and s ≈
    // 7.6. The tip points in the named direction.
    const qreal cx = r.center().x(), cy = r.center().y(), s = r.height() * 0.42;
    QPolygonF tri;
    if (left)
        tri << QPointF(cx - s, cy) << QPointF(cx + s * 0.7, cy - s) << QPointF(cx + s * 0.7, cy + s);
    else
        tri << QPointF(cx + s, cy) << QPointF(cx - s * 0.7, cy - s) << QPointF(cx - s * 0.7, cy + s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(tri);
}

using Icon = std::function<void(QPainter&, const QRectF&, const QColor&)>;

void IconStrip(const QString& name, int w, int h, const QColor& bg, const Icon& icon)
{
    // The strip background and the button base share bg, so the frame edges blend with the pad
    // drawn on the face.
    Strip(name, w, h, bg, [&](QPainter& p, const QRectF& r, Frame f) { IconButton(p, r, f, bg, icon); });
}

// The printer's small grey push buttons.
void GrayButtonStrip()
{
    // Frames are 18 × 10 on the printer strip's grey. Down swaps the gradient ends, disabled
    // flattens it to one grey, and only Pressed adds a short green bar.
    Strip("PBtnStripGray.bmp", 18, 10, QColor(0x86, 0x8a, 0x90), [](QPainter& p, const QRectF& r, Frame f) {
        const bool down = f == Pressed || f == DisabledDown;
        const bool disabled = f == Disabled || f == DisabledDown;
        QRectF b = r.adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient g(b.topLeft(), b.bottomLeft());
        QColor top(0xd6, 0xd8, 0xdc), bottom(0x8e, 0x92, 0x98);
        if (f == Hot) {
            top = QColor(0xe8, 0xf6, 0xff);
            bottom = QColor(0x7e, 0xb6, 0xd6);
        }
        if (down)
            std::swap(top, bottom);
        if (disabled) {
            top = down ? QColor(0x86, 0x88, 0x8c) : QColor(0xa6, 0xa8, 0xac);
            bottom = top;
        }
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(QPen(disabled ? QColor(0x70, 0x72, 0x76) : QColor(0x30, 0x32, 0x36), 1));
        p.setBrush(g);
        p.drawRoundedRect(b, 2, 2);
        if (f == Pressed) {
            p.setPen(QPen(QColor(0x20, 0x60, 0x20), 1));
            p.drawLine(QPointF(b.left() + 5, b.center().y()), QPointF(b.right() - 5, b.center().y()));
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    // The QGuiApplication must exist before any font is built or text drawn; it is created ahead
    // of the argument check.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qorm_skingen OUTDIR\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    // The mkpath result is not checked; an unusable directory shows up as the first failing Save.
    QDir().mkpath(outDir);

    Save(MainFace(QColor(0x2f, 0xb8, 0xe8), QColor(0x43, 0x48, 0x50), QColor(0x1c, 0x1e, 0x22)),
         "Face_Beta.bmp");
    Save(TrendFace(), "Face_Trend.bmp");
    // The earlier face, kept in the store though no window shows it.
    Save(MainFace(QColor(0xe8, 0x9a, 0x2f), QColor(0x5c, 0x60, 0x66), QColor(0x2e, 0x30, 0x34)),
         "Face_Alpha.bmp");
    Save(PrinterFace(), "VPrinterGray.bmp");

    // Each set writes 20 key strips, and the faces, icon strips and grey strip add 18 more, so a
    // full run reports 58 bitmaps.
    KeypadStrips({}, StandardKeys, false);
    KeypadStrips({}, SecondKeys, true);

    IconStrip("Settings_Strip.bmp", 16, 16, Pad, Gear);
    IconStrip("Term_Strip.bmp", 16, 16, Pad, TermIcon);
    IconStrip("GlobeStrip.bmp", 16, 16, Pad, GlobeIcon);
    IconStrip("Print_strip.bmp", 16, 16, Pad, PrinterIcon);
    IconStrip("Trend_Strip.bmp", 16, 16, Pad, TrendIcon);
    // Clear sits in the trend face's corner recess, so it uses that recess's colour rather than
    // Pad.
    IconStrip("Clear_strip.bmp", 16, 16, QColor(0x18, 0x1a, 0x1d), EraserIcon);
    const QColor corner(0x18, 0x1a, 0x1d);
    IconStrip("Min_Strip.bmp", 19, 19, corner, MinusIcon);
    IconStrip("Exit_Strip.bmp", 19, 19, corner, CrossIcon);
    IconStrip("Set_strip.bmp", 19, 19, corner, Gear);
    IconStrip("Print3_strip.bmp", 19, 19, corner, PrinterIcon);
    IconStrip("btnScrollLeft_strip.bmp", 36, 24, Pad,
              [](QPainter& p, const QRectF& r, const QColor& c) { ArrowIcon(p, r, c, true); });
    IconStrip("btnScrollRight_strip.bmp", 36, 24, Pad,
              [](QPainter& p, const QRectF& r, const QColor& c) { ArrowIcon(p, r, c, false); });
    IconStrip("Print2_strip.bmp", 15, 15, Pad, PrinterIcon);
    GrayButtonStrip();

    std::printf("skingen: %d bitmaps in %s\n", written, qPrintable(outDir));
    return 0;
}
