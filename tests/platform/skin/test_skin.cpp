/*
 * Tests the skin store, face, button and label on small pictures built in memory rather than on
 * the shipped artwork. One picture is a five-frame strip with one colour per frame, and the other
 * is a face marked with the mask colour. Drawn() grabs a widget and reads its centre pixel, so
 * that colour shows which frame a button painted. Button tests set two-state, down, enabled and
 * hover in that order and then check the frame chosen.
 */
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinStore.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qorm;

namespace {

// A strip of five 10 x 8 frames, each filled with its own colour.
const QRgb frameColors[5] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0};

// Frame f covers x = f*10 to f*10 + 9. For example, frame 2 paints x = 20 to 29 with 0xFF708090.
QImage MakeStrip()
{
    QImage strip(50, 8, QImage::Format_RGB32);
    for (int f = 0; f < 5; ++f)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                strip.setPixel(f * 10 + x, y, frameColors[f]);
    return strip;
}

// A 20 x 10 face whose left column and top-right 2 x 2 corner carry the mask colour.
QImage MakeFace()
{
    QImage face(20, 10, QImage::Format_RGB32);
    face.fill(0xFF333333);
    for (int y = 0; y < 10; ++y)
        face.setPixel(0, y, SkinMaskColor);
    for (int y = 0; y < 2; ++y)
        for (int x = 18; x < 20; ++x)
            face.setPixel(x, y, SkinMaskColor);
    return face;
}

// A 10 x 8 button on the test strip.
void Dress(TSkinButton& button, const TSkinStore& store)
{
    // The button is sized to exactly one 10 x 8 frame, so its whole area shows a single frame
    // colour.
    button.SetStore(&store);
    button.SetStripName("K_strip.bmp");
    button.resize(10, 8);
}

QRgb Drawn(QWidget& w)
{
    // ORing in 0xFF000000 forces the alpha to opaque, so the result compares equal to the
    // frameColors entries.
    return w.grab().toImage().pixel(w.width() / 2, w.height() / 2) | 0xFF000000u;
}

} // namespace

TEST(SkinStore, ShapeLeavesOutExactlyTheMaskColour)
{
    TSkinStore store;
    store.Add("Face.bmp", MakeFace());
    const QRegion shape = store.Shape("Face.bmp");
    // The masked pixels are column x = 0 and the corner x 18 to 19, y 0 to 1. Points (19, 2) and
    // (17, 0) sit just outside that corner and so belong to the shape.
    EXPECT_FALSE(shape.contains(QPoint(0, 5)));
    EXPECT_FALSE(shape.contains(QPoint(19, 0)));
    EXPECT_FALSE(shape.contains(QPoint(18, 1)));
    EXPECT_TRUE(shape.contains(QPoint(1, 5)));
    EXPECT_TRUE(shape.contains(QPoint(19, 2)));
    EXPECT_TRUE(shape.contains(QPoint(17, 0)));
    // A near-green pixel is not the mask colour.
    QImage almost = MakeFace();
    almost.setPixel(0, 0, 0xFF008001);
    // Adding under an existing name replaces the bitmap, and the shape is worked out again from
    // the new pixels.
    store.Add("Face.bmp", almost);
    EXPECT_TRUE(store.Shape("Face.bmp").contains(QPoint(0, 0)));
    // An unknown name gives an empty shape and a null bitmap rather than an error.
    EXPECT_TRUE(store.Shape("missing.bmp").isEmpty());
    EXPECT_TRUE(store.Bitmap("missing.bmp").isNull());
}

TEST(SkinStore, LoadsEveryBitmapOfAFolderByFileName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(MakeStrip().save(dir.filePath("'.'_strip.bmp"), "BMP"));
    ASSERT_TRUE(MakeFace().save(dir.filePath("Face_X.bmp"), "BMP"));
    ASSERT_TRUE(MakeFace().save(dir.filePath("notes.png"), "PNG"));
    TSkinStore store(dir.path());
    // Only the two BMP files are loaded; the PNG is left out. A name with quotes and a dot is kept
    // as the key unchanged.
    EXPECT_EQ(store.Names(), QStringList({"'.'_strip.bmp", "Face_X.bmp"}));
    EXPECT_EQ(store.Bitmap("'.'_strip.bmp").size(), QSize(50, 8));
    // The mask colour written at (0, 0) survives the BMP save and reload.
    EXPECT_EQ(store.Bitmap("Face_X.bmp").toImage().pixel(0, 0) | 0xFF000000u, SkinMaskColor);
}

TEST(SkinFace, TakesTheBitmapSizeAndGivesItsWindowTheShape)
{
    TSkinStore store;
    store.Add("Face.bmp", MakeFace());
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(30, 20);
    TSkinFace face(&window);
    face.move(3, 4);
    face.SetStore(&store);
    face.SetBitmapName("Face.bmp");
    // Setting the bitmap name resizes the face to the bitmap, 20 x 10.
    EXPECT_EQ(face.size(), QSize(20, 10));
    face.ApplyShape();
    // The window mask is in window coordinates, and the face sits at (3, 4). So the face's column
    // 0 is window x = 3, its corner becomes x 21 to 22, y 4 to 5, and (25, 25) lies past the
    // face's extent of 3 to 22 by 4 to 13.
    const QRegion mask = window.mask();
    EXPECT_FALSE(mask.contains(QPoint(3, 8)));   // the face's masked left column
    EXPECT_TRUE(mask.contains(QPoint(4, 8)));
    EXPECT_FALSE(mask.contains(QPoint(25, 25))); // outside the face: outside the shape
    EXPECT_FALSE(mask.contains(QPoint(22, 4)));  // masked corner
}

TEST(SkinFace, LeftDragMovesTheWindowWhenTheSystemMoveIsMissing)
{
    TSkinStore store;
    store.Add("Face.bmp", MakeFace());
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    TSkinFace face(&window);
    face.SetStore(&store);
    face.SetBitmapName("Face.bmp");
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();
    QTest::mousePress(&face, Qt::LeftButton, {}, QPoint(5, 5));
    // Some platforms move the window themselves on a press. In that case the manual drag never
    // starts and there is nothing to check.
    if (!face.ManualDragActive())
        GTEST_SKIP() << "the platform runs its own move loop";
    QMouseEvent move(QEvent::MouseMove, QPointF(15, 12), face.mapToGlobal(QPointF(15, 12)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&face, &move);
    // The pointer moved from (5, 5) to (15, 12), so the window must move by the same (10, 7).
    EXPECT_EQ(window.pos(), start + QPoint(10, 7));
    QTest::mouseRelease(&face, Qt::LeftButton, {}, QPoint(15, 12));
    EXPECT_FALSE(face.ManualDragActive());
}

// The right click that opens the face's popup menu runs none of its items, however the hand
// moves while it holds the button; the menu it opened then runs the item clicked on.
TEST(SkinFace, TheRightClickThatOpensThePopupMenuRunsNoItem)
{
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(300, 200);
    TSkinFace face(&window);
    face.resize(300, 200);
    QMenu menu;
    QAction* exit = menu.addAction("E&xit");
    menu.addAction("&Minimize");
    QSignalSpy ran(&menu, &QMenu::triggered);
    face.SetPopupMenu(&menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();
    // Where the first item lies once the menu stands at the pointer.
    menu.ensurePolished();
    const QPoint press(40, 30);
    // The item rectangle is in menu coordinates. Adding the press point gives its centre in window
    // coordinates, given that the menu opens at the pointer.
    const QPoint onExit = press + menu.actionGeometry(exit).center();
    const struct {
        const char* hand;
        int moves;
        QPoint release;
    } cases[] = {
        {"still", 0, press},
        {"trembling", 8, press + QPoint(1, 1)},
        {"onto the first item", 8, onExit},
        {"far onto the first item", 20, onExit + QPoint(10, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hand);
        ran.clear();
        QTest::mousePress(handle, Qt::RightButton, {}, press);
        for (int i = 1; i <= c.moves; ++i)
            QTest::mouseMove(handle, press + (c.release - press) * i / c.moves + QPoint(i % 2, 0));
        QTest::mouseMove(handle, c.release);
        QTest::mouseRelease(handle, Qt::RightButton, {}, c.release);
        QApplication::processEvents();
        // Even a release over the first item must not trigger it on the click that opened the
        // menu.
        EXPECT_EQ(ran.count(), 0);
        ASSERT_TRUE(menu.isVisible()) << "the click opens the menu";
        // Hiding the menu and letting the events run means each case starts with the menu closed.
        menu.hide();
        QApplication::processEvents();
    }
    // A release off the face opens nothing.
    QTest::mousePress(handle, Qt::RightButton, {}, press);
    // (400, 300) lies outside the 300 x 200 window.
    QTest::mouseRelease(handle, Qt::RightButton, {}, QPoint(400, 300));
    QApplication::processEvents();
    EXPECT_FALSE(menu.isVisible());
    // The menu works: a click on an item of the open menu runs it.
    QTest::mouseClick(handle, Qt::RightButton, {}, press);
    ASSERT_TRUE(menu.isVisible());
    // This click is given in the menu's own coordinates, on the first item's centre.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(exit).center());
    EXPECT_EQ(ran.count(), 1);
}

TEST(SkinButton, DrawsTheFrameOfItsState)
{
    TSkinStore store;
    store.Add("K_strip.bmp", MakeStrip());
    struct Case {
        const char* what;
        bool enabled, twoState, down, hot;
        int frame;
    } cases[] = {
        {"normal", true, false, false, false, TSkinButton::FrameNormal},
        {"hot", true, false, false, true, TSkinButton::FrameHot},
        {"down", true, true, true, false, TSkinButton::FramePressed},
        {"down beats hot", true, true, true, true, TSkinButton::FramePressed},
        {"disabled", false, false, false, false, TSkinButton::FrameDisabled},
        {"disabled and hot", false, false, false, true, TSkinButton::FrameDisabled},
        {"disabled and down", false, true, true, false, TSkinButton::FrameDisabledDown},
    };
    for (const Case& c : cases) {
        // A fresh button for each case keeps hover and down state from carrying over. The table
        // sets the priorities: disabled beats hot, down beats hot, and disabled with down has a
        // frame of its own.
        TSkinButton button;
        Dress(button, store);
        button.SetTwoState(c.twoState);
        button.SetDown(c.down);
        button.setEnabled(c.enabled);
        if (c.hot) {
            // A synthetic enter event makes the button hot without moving a real pointer.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(&button, &enter);
        }
        EXPECT_EQ(button.FrameIndex(), c.frame) << c.what;
        EXPECT_EQ(Drawn(button), frameColors[c.frame]) << c.what;
    }
}

TEST(SkinButton, PressShowsThePressedFrameAndClickAndMouseUpFollow)
{
    TSkinStore store;
    store.Add("K_strip.bmp", MakeStrip());
    TSkinButton button;
    Dress(button, store);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QSignalSpy ups(&button, &TSkinButton::mouseUp);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(Drawn(button), frameColors[TSkinButton::FramePressed]);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_EQ(ups.count(), 1);
    EXPECT_EQ(ups.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    // Once released, the button leaves the pressed frame.
    EXPECT_NE(Drawn(button), frameColors[TSkinButton::FramePressed]);
    // A right button gives a mouse-up but no click.
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(4, 4));
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(ups.count(), 2);
}

TEST(SkinButton, TwoStateDownIsSetWithoutAClickAndToggledByOne)
{
    TSkinStore store;
    store.Add("K_strip.bmp", MakeStrip());
    TSkinButton button;
    Dress(button, store);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // SetDown has no effect unless the button is two-state.
    button.SetDown(true); // not two-state: no effect
    EXPECT_FALSE(button.Down());
    button.SetTwoState(true);
    button.SetDown(true);
    EXPECT_TRUE(button.Down());
    EXPECT_EQ(clicks.count(), 0);
    // In two-state mode each click flips the down state and still emits clicked.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(button.Down());
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(button.Down());
    EXPECT_EQ(Drawn(button), frameColors[TSkinButton::FramePressed]);
}

TEST(SkinButton, StripNameSwitchesAtRunTimeAndIsAShortText)
{
    TSkinStore store;
    store.Add("A_strip.bmp", MakeStrip());
    QImage other = MakeStrip();
    // A single colour that matches none of the test frame colours, so any frame drawn from B shows
    // it.
    other.fill(0xFF00FF00);
    store.Add("B_strip.bmp", other);
    TSkinButton button;
    button.SetStore(&store);
    button.resize(10, 8);
    button.SetStripName("A_strip.bmp");
    EXPECT_EQ(Drawn(button), frameColors[0]);
    button.SetStripName("B_strip.bmp");
    EXPECT_EQ(button.StripName(), "B_strip.bmp");
    EXPECT_EQ(Drawn(button), 0xFF00FF00u);
    // A 300-character name is cut to MaxStripName characters.
    button.SetStripName(QString(300, QLatin1Char('x')));
    EXPECT_EQ(button.StripName().size(), TSkinButton::MaxStripName);
}

TEST(SkinLabel, ShowsMarkupAsPlainTextAndKeepsItsColour)
{
    TSkinLabel label("<b>1</b>&amp;");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    label.SetFontColor(QColor(0, 255, 255));
    EXPECT_EQ(label.FontColor(), QColor(0, 255, 255));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 255, 255));
    // Plain text shows the markup characters: the rendering is wider than the bold "1" alone.
    TSkinLabel bold("1");
    // Shown as plain text, "<b>1</b>&amp;" is 13 characters. Its width must exceed three times
    // that of "1" alone, which rules out the markup being rendered.
    EXPECT_GT(label.sizeHint().width(), bold.sizeHint().width() * 3);
}
