// The generated skin bitmaps: every name the windows ask for, at its size, 24-bit, with five
// frames that differ from each other.
#include "platform/skin/SkinStore.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace qorm;

namespace {

struct Entry {
    const char* name;
    int width, height;
};

// Faces are 530 or 350 wide and 280 high. A height of 280 is what later tells faces apart from
// strips.
const Entry kFaces[] = {
    {"Face_Beta.bmp", 530, 280}, {"Face_Trend.bmp", 530, 280}, {"Face_Alpha.bmp", 530, 280},
    {"VPrinterGray.bmp", 350, 280}};

// Forty names in two sets of twenty that match by index: entry i and entry 20 + i are the same key
// in the two sets. All() gives each one the size 175 x 35.
const char* kKeypad[] = {
    "0_strip.bmp", "1_strip.bmp", "2_strip.bmp", "3_strip.bmp", "4_strip.bmp", "5_strip.bmp",
    "6_strip.bmp", "7_strip.bmp", "8_strip.bmp", "9_strip.bmp", "'.'_strip.bmp", "SP_strip.bmp",
    "F_strip.bmp", "M_strip.bmp", "Sel_strip.bmp", "Zero_strip.bmp", "Esc_strip.bmp", "T_strip.bmp",
    "C_strip.bmp", "Enter_strip.bmp",
    "R0_strip.bmp", "R1_strip.bmp", "R2_strip.bmp", "R3_strip.bmp", "R4_strip.bmp", "R5_strip.bmp",
    "R6_strip.bmp", "R7_strip.bmp", "R8_strip.bmp", "R9_strip.bmp", "R'.'_strip.bmp", "Rsp_strip.bmp",
    "RF_strip.bmp", "RM_strip.bmp", "RSel_strip.bmp", "RZero_strip.bmp", "Resc_strip.bmp", "RT_strip.bmp",
    "RC_strip.bmp", "REnt_strip.bmp"};

// Each width holds five frames side by side, for example 80 / 5 = 16 and 95 / 5 = 19.
const Entry kOtherStrips[] = {
    {"Settings_Strip.bmp", 80, 16}, {"Term_Strip.bmp", 80, 16}, {"GlobeStrip.bmp", 80, 16},
    {"Print_strip.bmp", 80, 16}, {"Trend_Strip.bmp", 80, 16}, {"Clear_strip.bmp", 80, 16},
    {"Min_Strip.bmp", 95, 19}, {"Exit_Strip.bmp", 95, 19}, {"Set_strip.bmp", 95, 19},
    {"Print3_strip.bmp", 95, 19}, {"btnScrollLeft_strip.bmp", 180, 24},
    {"btnScrollRight_strip.bmp", 180, 24}, {"Print2_strip.bmp", 75, 15}, {"PBtnStripGray.bmp", 90, 10}};

QString Folder() { return QStringLiteral(QORM_BIN_DIR "/skin"); }

// Bits per pixel from the BMP header (offset 28).
int BitsPerPixel(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(30);
    // Reads the 16-bit little-endian value at bytes 28 and 29. A file shorter than 30 bytes, or
    // one that cannot be opened, gives -1.
    return head.size() < 30 ? -1 : uchar(head[28]) | (uchar(head[29]) << 8);
}

std::vector<Entry> All()
{
    // The list runs faces, then keypad, then the other strips: 4 + 40 + 14 = 58 entries.
    std::vector<Entry> all(std::begin(kFaces), std::end(kFaces));
    for (const char* k : kKeypad)
        all.push_back({k, 175, 35});
    all.insert(all.end(), std::begin(kOtherStrips), std::end(kOtherStrips));
    return all;
}

QImage Frame(const QImage& strip, int f)
{
    // A strip's width splits into five equal frames. For a 175-wide keypad strip each frame is 35
    // wide, so frame 2 starts at x = 70. Converting to RGB32 makes the equality checks compare
    // pixels, whatever format the bitmap loaded in.
    const int w = strip.width() / 5;
    return strip.copy(f * w, 0, w, strip.height()).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(SkinArtwork, EveryBitmapIsThereWithItsNameSizeAndDepth)
{
    const auto all = All();
    ASSERT_EQ(all.size(), 58u);
    TSkinStore store(Folder());
    // The store's count must equal the list's count, so the folder holds no bitmap beyond these
    // 58.
    EXPECT_EQ(store.Count(), 58);
    for (const Entry& e : all) {
        const QString name = QString::fromLatin1(e.name);
        ASSERT_TRUE(store.Contains(name)) << e.name;
        EXPECT_EQ(store.Bitmap(name).size(), QSize(e.width, e.height)) << e.name;
        EXPECT_EQ(BitsPerPixel(Folder() + "/" + name), 24) << e.name;
    }
}

TEST(SkinArtwork, TheFiveFramesOfEveryStripDiffer)
{
    TSkinStore store(Folder());
    for (const Entry& e : All()) {
        // Faces are single pictures, not strips, so they are skipped here.
        if (e.height == 280)
            continue;
        const QImage strip = store.Bitmap(QString::fromLatin1(e.name)).toImage();
        // Every pair of the five frames is compared, which makes ten comparisons per strip.
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 5; ++b)
                EXPECT_NE(Frame(strip, a), Frame(strip, b)) << e.name << " frames " << a << " and " << b;
    }
}

TEST(SkinArtwork, TheSecondKeypadSetLooksDifferentFromTheFirst)
{
    TSkinStore store(Folder());
    for (int i = 0; i < 20; ++i) {
        const QImage first = Frame(store.Bitmap(kKeypad[i]).toImage(), 0);
        const QImage second = Frame(store.Bitmap(kKeypad[20 + i]).toImage(), 0);
        // Compare the cap's mean brightness: the two sets must not be near-copies.
        auto mean = [](const QImage& im) {
            long sum = 0;
            for (int y = 0; y < im.height(); ++y)
                for (int x = 0; x < im.width(); ++x)
                    sum += qGray(im.pixel(x, y));
            return double(sum) / (im.width() * im.height());
        };
        // Mean grey runs from 0 to 255, and the two sets must differ by more than 40 on it.
        EXPECT_GT(std::abs(mean(first) - mean(second)), 40.0) << kKeypad[i];
    }
}

TEST(SkinArtwork, FacesAreShapedAndTheDisplayWindowLiesInside)
{
    TSkinStore store(Folder());
    for (const Entry& e : kFaces) {
        const QRegion shape = store.Shape(QString::fromLatin1(e.name));
        // Opposite corners must lie outside the shape and the centre inside it, so each face is
        // cut to a shape and is not a plain rectangle.
        EXPECT_FALSE(shape.contains(QPoint(0, 0))) << e.name << ": corner must be outside the shape";
        EXPECT_FALSE(shape.contains(QPoint(e.width - 1, e.height - 1))) << e.name;
        EXPECT_TRUE(shape.contains(QPoint(e.width / 2, e.height / 2))) << e.name;
    }
    // The main face's display window (where the display panel sits) and keypad are inside.
    const QRegion main = store.Shape("Face_Beta.bmp");
    // A rectangle's intersection with the shape equals the whole rectangle only when every pixel
    // of the rectangle lies inside the shape.
    for (const QRect& r : {QRect(30, 55, 216, 163), QRect(290, 55, 195, 155), QRect(20, 230, 500, 40)})
        EXPECT_EQ(main.intersected(r), QRegion(r)) << r.x() << "," << r.y();
}

// The trend window's Clear sits beside its close box: its picture must not be the close box's
// cross drawn smaller. Compared on the pixels that differ from the frame's background.
TEST(SkinArtwork, ClearDoesNotLookLikeTheCloseBox)
{
    TSkinStore store(Folder());
    const QImage clear = Frame(store.Bitmap("Clear_strip.bmp").toImage(), 0);
    // The close box frame (95 / 5 = 19 square) is scaled to the Clear frame's 16 x 16 so the two
    // can be compared pixel for pixel.
    const QImage close = Frame(store.Bitmap("Exit_Strip.bmp").toImage(), 0)
                             .scaled(clear.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A pixel counts as ink when its grey differs by more than 50 from the top-left pixel, which
    // is taken as the background.
    auto ink = [](const QImage& im, int x, int y) { return std::abs(qGray(im.pixel(x, y)) - qGray(im.pixel(0, 0))) > 50; };
    int both = 0, either = 0;
    for (int y = 0; y < clear.height(); ++y)
        for (int x = 0; x < clear.width(); ++x) {
            both += ink(clear, x, y) && ink(close, x, y);
            either += ink(clear, x, y) || ink(close, x, y);
        }
    // Guards the ratio below against dividing by zero. both / either is the share of combined ink
    // the two pictures have in common.
    ASSERT_GT(either, 0);
    // Two pictures of one cross overlap in most of their ink; different pictures do not.
    EXPECT_LT(double(both) / either, 0.4) << both << " of " << either;
}
