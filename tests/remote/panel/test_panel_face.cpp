// The main window as a user sees and handles it: windows that must stay reachable, texts that
// must stay inside their places, pictures without the parts the screen does not show.
#include "tests/remote/panel/PanelFixture.h"

#include "remote/panel/Placement.h"

#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinLabel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace qorm;
using namespace qorm::test;

namespace {

// The available geometry of the primary screen, which leaves out areas such as the task bar; the
// placement test checks reachability against this one screen only.
QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The minimised flag is one bit of the window-state mask and can be set together with others, so
// it is tested with a bit-and rather than compared for equality.
bool Minimized(const QWidget* w)
{
    return w->windowState() & Qt::WindowMinimized;
}

} // namespace

class PanelFace : public PanelFixture {
protected:
    // Each companion is opened the way its switch opens it: the button's down state first, then
    // the click handler, which shows the window when the button is down and hides it when it is
    // up. The asserts stop the helper if either window did not appear.
    void OpenBothCompanions()
    {
        fMain->bShowPrint->SetDown(true);
        fMain->bShowPrintClick();
        fMain->bTrend->SetDown(true);
        fMain->bTrendClick();
        ASSERT_TRUE(fVPrint->isVisible());
        ASSERT_TRUE(fTrend->isVisible());
    }
};

// Minimising the main window through its own button takes both companions down with it. Restoring
// only the main window must bring each one back visible and not minimised, at the place the main
// window computes for it, with its switch still down.
TEST_F(PanelFace, RestoringTheMainWindowBringsBackTheCompanionsMinimisedWithIt)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->show();
    // The window must really be exposed before the minimise click; otherwise there is no mapped
    // window for the state change to act on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain));
    QApplication::processEvents();
    OpenBothCompanions();
    QTest::mouseClick(fMain->bMinimize, Qt::LeftButton);
    EXPECT_TRUE(Minimized(fMain));
    EXPECT_TRUE(Minimized(fVPrint));
    EXPECT_TRUE(Minimized(fTrend));

    fMain->showNormal(); // from the task bar
    QApplication::processEvents();
    // The casts give both entries one pointer type, so the braced list can be deduced as an
    // initializer list.
    for (QWidget* w : {static_cast<QWidget*>(fVPrint), static_cast<QWidget*>(fTrend)}) {
        EXPECT_TRUE(w->isVisible()) << w->windowTitle().toStdString();
        EXPECT_FALSE(Minimized(w)) << w->windowTitle().toStdString();
    }
    EXPECT_EQ(fVPrint->pos(), fMain->PrinterPlace());
    EXPECT_EQ(fTrend->pos(), fMain->TrendPlace());
    EXPECT_TRUE(fMain->bShowPrint->Down());
    EXPECT_TRUE(fMain->bTrend->Down());
}

TEST_F(PanelFace, ASwitchButtonAlwaysBringsItsWindowUp)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->show();
    QApplication::processEvents();
    OpenBothCompanions();
    // Each companion minimised on its own (its task-bar entry), then its switch pressed twice.
    const struct {
        TSkinButton* button;
        QWidget* window;
        void (TfMain::*click)();
    } switches[] = {{fMain->bShowPrint, fVPrint, &TfMain::bShowPrintClick}, {fMain->bTrend, fTrend, &TfMain::bTrendClick}};
    for (const auto& s : switches) {
        // The window is minimised on its own, without going through the main window.
        s.window->showMinimized();
        // With the button up, the click hides the window even though it is only minimised.
        s.button->SetDown(false);
        (fMain->*s.click)();
        EXPECT_FALSE(s.window->isVisible());
        // With the button down, the click must show the window and also lift it out of the
        // minimised state.
        s.button->SetDown(true);
        (fMain->*s.click)();
        EXPECT_TRUE(s.window->isVisible());
        EXPECT_FALSE(Minimized(s.window));
        // Down while it is minimised (as after a missed restore): pressing brings it up too.
        s.window->showMinimized();
        (fMain->*s.click)();
        // This is the case where the button is already down while the window sits minimised: the
        // click must still restore it.
        EXPECT_FALSE(Minimized(s.window));
    }
}

// Each case stores a place, starts the program and checks two things. At least GrabbableSize
// pixels of the face stay on screen each way, and the window moves only when the stored place
// would leave less than that. For example, top -276 with a 280-pixel face leaves 4 rows and is
// moved, while top -240 leaves 40 and is kept.
TEST_F(PanelFace, APlaceThatLeavesTheFaceOutOfReachIsMovedOntoTheScreenButNotStored)
{
    const QRect area = ScreenArea();
    const struct {
        const char* what;
        int left, top;
        bool moved;
    } cases[] = {
        {"above the screen", 10, -500, true},
        {"only 4 pixels showing", 10, -276, true},
        {"below the screen (kept by the load's own limit)", 10, area.height() + 40, true},
        {"at the right edge", area.width(), 10, true},
        {"fully on the screen", 10, 10, false},
        {"half off, 100 pixels showing", area.width() - 100, 10, false},
        {"40 pixels of the face showing", 10, -240, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seed("A", "127.000.000.002");
        // The place is written before the forms are created, so the start-up load reads it.
        WriteRoot("LeftPosition", c.left);
        WriteRoot("TopPosition", c.top);
        CreateForms();
        fMain->show();
        fMain->FormShow();
        // The face's geometry is relative to the main window. It is shifted by the window's
        // position and then clipped to the screen area to get the part a user can grab.
        const QRect shown = area.intersected(fMain->sknQormira->geometry().translated(fMain->pos()));
        EXPECT_GE(shown.width(), GrabbableSize);
        EXPECT_GE(shown.height(), GrabbableSize);
        EXPECT_EQ(fMain->pos() != QPoint(c.left, c.top), c.moved) << fMain->x() << "," << fMain->y();
        fMain->close();
        // After the exit the stored place must still be the one written, so a correction made at
        // load time is never saved.
        DestroyForms();
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
        EXPECT_EQ(reg.ReadInteger("LeftPosition"), c.left) << "the stored place stays until the window is moved";
        EXPECT_EQ(reg.ReadInteger("TopPosition"), c.top);
    }

    // Moved by the user, the window's place is stored.
    Seed("A", "127.000.000.002");
    WriteRoot("TopPosition", -500);
    CreateForms();
    fMain->show();
    fMain->FormShow();
    // A move after start-up counts as the user's. Unlike the correction of the stored -500, it is
    // saved on exit.
    fMain->move(70, 80);
    fMain->close();
    TRegistry reg(storePath);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
    EXPECT_EQ(reg.ReadInteger("TopPosition"), 80);
}

// Two screens side by side span 1824 pixels. A face pushed off to the right is pulled fully back
// in, to 1824 - 530 = 1294. At -491 only 39 pixels show and the face is moved to 0; at -490, 40
// show and it stays. A face larger than the only screen goes to that screen's corner, and with no
// screen the place is returned unchanged.
TEST(Placement, ReachablePlace)
{
    const QList<QRect> two = {QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)};
    const struct {
        const char* what;
        QRect face;
        QList<QRect> areas;
        QPoint place;
    } cases[] = {
        {"inside", QRect(10, 10, 530, 280), two, QPoint(10, 10)},
        {"across two screens", QRect(600, 10, 530, 280), two, QPoint(600, 10)},
        {"above both", QRect(900, -500, 530, 280), two, QPoint(900, 0)},
        {"right of both", QRect(5000, 100, 530, 280), two, QPoint(1824 - 530, 100)},
        {"39 pixels showing", QRect(-491, 10, 530, 280), two, QPoint(0, 10)},
        {"40 pixels showing", QRect(-490, 10, 530, 280), two, QPoint(-490, 10)},
        {"larger than the screen", QRect(-900, -900, 530, 280), {QRect(0, 0, 300, 200)}, QPoint(0, 0)},
        {"no screen", QRect(-900, -900, 530, 280), {}, QPoint(-900, -900)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReachablePlace(c.face, c.areas), c.place) << c.what;
}

TEST_F(PanelFace, TheSelectorsArrowsAreDrawnAlike)
{
    CreateForms();
    // The up/down selector is rendered off screen. Its upper and lower halves are compared pixel
    // by pixel at the same offsets.
    const QImage image = fMain->udQorNum->grab().toImage();
    const int half = image.height() / 2;
    // Inside each half's frame, beside the arrow: the face colour in both, not the arrow's.
    for (QPoint at : {QPoint(1, 1), QPoint(1, half - 2), QPoint(image.width() - 2, 2)})
        EXPECT_EQ(image.pixelColor(at.x(), at.y() + half), image.pixelColor(at)) << at.x() << "," << at.y();
}

TEST_F(PanelFace, NoControlOfTheFaceCoversAnother)
{
    Seed("A", "127.000.000.002");
    // Written before the forms are created, so the settings load reads it.
    WriteRoot("Benchmark", 1);
    CreateForms();
    fMain->LoadSettings();
    fMain->show();
    // Long terminal texts: a 16-character scale ID, a long software ID and part number.
    Identify(1, "SCALE-0123456789", "QORMR 4.12.07-22", "2024-03-02", "QP-71204-001-REV");
    fMain->ReadScaleInfo(1);
    fMain->lTime->setVisible(true);
    fMain->lTime->setText("999ms");

    // Pairs that lie on each other by design: a label's dark copy, an LED's highlight.
    auto pair = [&](QWidget* a, QWidget* b) {
        const std::pair<TSkinLabel*, TSkinLabel*> copies[] = {{fMain->lID, fMain->lIDDk}, {fMain->lCalib, fMain->lCalibDk},
                                                              {fMain->lOSVer, fMain->lOSVerDk},
                                                              {fMain->lSerial, fMain->lSerialDk}};
        for (const auto& [light, dark] : copies)
            if ((a == light && b == dark) || (a == dark && b == light))
                return true;
        for (int k = 0; k < 4; ++k)
            for (auto [led, glint] : {std::pair{fMain->InputLeds[k], fMain->InputGlints[k]},
                                      std::pair{fMain->OutputLeds[k], fMain->OutputGlints[k]}})
                if ((a == led && b == glint) || (a == glint && b == led))
                    return true;
        // The two window buttons sit across each other's corner.
        if ((a == fMain->bMinimize && b == fMain->bExit) || (a == fMain->bExit && b == fMain->bMinimize))
            return true;
        // The engraved captions: a light and a dark copy of the same text, one pixel apart.
        auto* la = qobject_cast<QLabel*>(a);
        auto* lb = qobject_cast<QLabel*>(b);
        // A Manhattan length of 2 matches captions offset by one pixel on each axis, for example
        // (1,1) apart. Captions with different texts never count as a pair.
        return la && lb && la->text() == lb->text() && (la->pos() - lb->pos()).manhattanLength() == 2;
    };
    QList<QWidget*> controls;
    // Only direct, visible children of the face are collected; widgets nested deeper are not
    // compared.
    for (QObject* o : fMain->sknQormira->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisibleTo(fMain))
            controls.append(w);
    // Starting j after i visits each unordered pair once.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget *a = controls[i], *b = controls[j];
            if (pair(a, b))
                continue;
            // Used only in failure messages: the object name, or the class name when that is
            // empty, followed by a label's text.
            auto name = [](QWidget* w) {
                auto* l = qobject_cast<QLabel*>(w);
                return (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
                       + (l ? " \"" + l->text() + "\"" : QString());
            };
            // QRect::intersects is false for rectangles that only touch edge to edge, so adjacent
            // controls pass.
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << name(a).toStdString() << " and " << name(b).toStdString();
        }
    // Every beta label must lie wholly within the face's own rectangle.
    for (TSkinLabel* beta : fMain->BetaLabels)
        EXPECT_TRUE(fMain->sknQormira->rect().contains(beta->geometry()));
}

TEST_F(PanelFace, LongTextsAreElidedInTheirPlacesAndShownWholeInTheHint)
{
    Seed("Weighbridge North,B", "127.000.000.002,127.000.000.003");
    CreateForms();
    fMain->LoadSettings();
    Identify(1, "SCALE-0123456789", "qormr WEIGHMASTR", "2024-03-02", "71204");
    fMain->ReadScaleInfo(1);
    // This relies on these labels having been created as TFitLabel; the static cast does not
    // check.
    auto fit = [](TSkinLabel* l) { return static_cast<TFitLabel*>(l); };

    // The hint depends on the label. The scale ID shows only its full text, the software ID adds a
    // caption line, a fitting date has none, and the part number keeps a fixed caption even when
    // it fits.
    const struct {
        const char* what;
        TSkinLabel* label;
        bool elided;
        QString hint;
    } cases[] = {
        {"scale ID", fMain->lID, true, "SCALE-0123456789"},
        {"software ID", fMain->lOSVer, true, "Qorm Software ID\nSWID: qormr WEIGHMASTR"},
        {"calibration date fits", fMain->lCalib, false, ""},
        {"part number fits", fMain->lSerial, false, "Software Part Number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFitLabel* l = fit(c.label);
        EXPECT_EQ(l->Elided(), c.elided) << l->ShownText().toStdString();
        EXPECT_EQ(l->Hint(), c.hint);
        // The shown text must fit the label's content width in its own font, whether or not it was
        // elided.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->ShownText()), l->contentsRect().width());
        if (c.elided)
            EXPECT_TRUE(l->ShownText().endsWith(QChar(0x2026))) << l->ShownText().toStdString();
    }
    // The whole text stays the label's: the keypad skin still sees "QORMR".
    EXPECT_EQ(fMain->b7->StripName(), "R7_strip.bmp");

    // A long name gives way to the address, which is shown whole.
    TFitLabel* name = fit(fMain->lQorName);
    // The whole text joins the name to the address; the padded stored address appears as
    // 127.0.0.2.
    EXPECT_EQ(name->text(), "Weighbridge North - 127.0.0.2");
    // Whether this name elides depends on the font's widths, so its checks apply only when it
    // does.
    if (name->Elided()) {
        EXPECT_TRUE(name->ShownText().endsWith(" - 127.0.0.2")) << name->ShownText().toStdString();
        EXPECT_EQ(name->Hint(), "Current Qor Name - IP\nWeighbridge North - 127.0.0.2");
    }
    fMain->lQorName->setText("Weighbridge 1 - 127.0.0.2");
    // Taken before the long name replaces it and checked afterwards.
    const QString shortName = name->ShownText();
    fMain->lQorName->setText("Weighbridge 13 and more and more - 127.0.0.2");
    EXPECT_TRUE(name->Elided());
    // The ellipsis goes into the name, so the address suffix stays whole.
    EXPECT_TRUE(name->ShownText().endsWith(" - 127.0.0.2")) << name->ShownText().toStdString();
    EXPECT_EQ(shortName, "Weighbridge 1 - 127.0.0.2") << "a typical name fits whole";
}

TEST_F(PanelFace, PicturesShowTheFaceWithoutTypingLineOrMaskColour)
{
    Seed("A", "127.000.000.002");
    CreateForms();
    fMain->show();
    const QImage picture = fMain->FacePicture(Qt::white);
    // The window also holds a typing line; the picture's 530 by 280 covers the face alone.
    EXPECT_EQ(picture.size(), QSize(530, 280)) << "the typing line lies below the face";
    const QColor mask = QColor::fromRgb(fMain->sknQormira->MaskColor());
    int maskPixels = 0, white = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The colours are compared as RGB values, and each match adds one through the boolean.
            maskPixels += c.rgb() == mask.rgb();
            white += c == Qt::white;
        }
    EXPECT_EQ(maskPixels, 0);
    EXPECT_GT(white, 0) << "the rounded corners are paper";
    // The top-left pixel lies outside the face's rounded corner, so it takes the paper colour
    // passed in.
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::white));
}
