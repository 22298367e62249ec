// The trend window with the main window's poll feeding it: trigger, span and scrolling, the
// one-hour limit, the left maximum, zoom, per-terminal values, the window's shape.
#include "tests/remote/trend/TrendFixture.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QAbstractItemView>
#include <QStyleOptionSpinBox>

using namespace qorm;
using namespace qorm::test;

namespace {

const std::string kFlagsNone(22, '0');

class TrendWindow : public TrendFixture {
protected:
    void Tick(const std::string& weight, const std::string& inputs = std::string("\0\0", 2))
    {
        Poll(fMain->udQorNum->Position(), Display(weight, "", kFlagsNone), inputs);
        fMain->UpdateTimer();
    }
};

} // namespace

TEST_F(TrendWindow, AWeightTriggerFiresOnlyBeyondTheSetChange)
{
    ShowTrend();
    struct Case {
        const char* sample;
        bool fires;
        bool hidden = false; // the window is closed when the sample comes
    } cases[] = {{"1100", false}, {"1101", true}, {"899", true}, {"900", false}, {"1000", false}, {"1101", false, true}, {"899", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sample) + (c.hidden ? " hidden" : ""));
        fTrend->ClearChart();
        Tick("1000");
        ChooseTrigger(0);
        ckTriggered()->setChecked(true);
        EXPECT_EQ(fMain->TriggerReference, 1000);
        EXPECT_FALSE(ckRecord()->isEnabled()); // armed: recording is not switched by hand
        if (c.hidden)
            fTrend->hide();
        Tick(c.sample);
        const bool recording = ckRecord()->isChecked(), armed = ckTriggered()->isChecked();
        if (c.hidden)
            fTrend->show();
        EXPECT_EQ(recording, c.fires);
        EXPECT_EQ(armed, !c.fires);
        if (c.fires) {
            EXPECT_FALSE(ckTriggered()->isEnabled());
            EXPECT_TRUE(ckRecord()->isEnabled());
            // The firing tick records its I/O points; the weight follows from the next tick.
            EXPECT_EQ(Chart().Series(5).Count(), 1u);
            Tick(c.sample);
            ASSERT_EQ(Chart().Series(0).Count(), 1u);
            EXPECT_EQ(Chart().Series(0).Y(0), std::stoi(c.sample));
        } else {
            EXPECT_EQ(Chart().Series(5).Count(), 0u);
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TrendWindow, ArmingWhileTheDisplayShowsNoNumberTakesThePollsValue)
{
    ShowTrend();
    Tick("1234");
    Tick("-------");
    ChooseTrigger(0);
    ckTriggered()->setChecked(true);
    EXPECT_EQ(fMain->TriggerReference, 400000);
    EXPECT_TRUE(errors.empty());
    // A scale trigger arms on that scale's weight (scale C reads 300 in the fixture).
    ChooseTrigger(3);
    EXPECT_FALSE(ckTriggered()->isChecked()); // a new source disarms
    ckTriggered()->setChecked(true);
    EXPECT_EQ(fMain->TriggerReference, 300);
}

TEST_F(TrendWindow, TheSourceDecidesWhatTheTriggerShows)
{
    ShowTrend();
    auto* lGoing = Find<QLabel>(fTrend, "lGoing");
    auto* units = Find<QLabel>(fTrend, "lWeightChangeUnits");
    for (int item = 0; item < TfTrend::ItemCount; ++item) {
        SCOPED_TRACE(item);
        ChooseTrigger(item);
        const bool weight = item <= 4;
        EXPECT_EQ(lGoing->text(), weight ? "changes by" : "changes state");
        EXPECT_EQ(udWeightChange()->isVisible(), weight);
        EXPECT_EQ(units->isVisible(), weight);
        EXPECT_TRUE(ckTriggered()->isEnabled());
    }
    EXPECT_EQ(units->text(), "kg");
    // An I/O item arms with reference 0; the poll fires it when the input changes.
    ChooseTrigger(6);
    fMain->TriggerReference = 77;
    ckTriggered()->setChecked(true);
    EXPECT_EQ(fMain->TriggerReference, 0);
    Tick("5", std::string("\x02\x00", 2));
    EXPECT_TRUE(ckRecord()->isChecked());
    // Switching recording off clears the reference and lets the trigger be armed again.
    fMain->TriggerReference = 55;
    ckRecord()->setChecked(false);
    EXPECT_EQ(fMain->TriggerReference, 0);
    EXPECT_TRUE(ckTriggered()->isEnabled());
    EXPECT_FALSE(ckTriggered()->isChecked());
    // A clear leaves no source: the trigger cannot be armed.
    fTrend->ClearChart();
    EXPECT_EQ(cbTrigger()->currentIndex(), -1);
    EXPECT_FALSE(ckTriggered()->isEnabled());
    EXPECT_EQ(lGoing->text(), "changes state");
}

TEST_F(TrendWindow, ScrollButtonsMoveTheTimeAxisBySpans)
{
    ShowTrend();
    ASSERT_EQ(udSpanSec()->value(), 10);
    struct Case {
        double min, max;
        bool left;
        double newMin, newMax;
    } cases[] = {
        {3, 13, true, 0, 10},   {0, 10, true, 0, 10},   {25, 35, true, 15, 25},
        {10, 20, true, 0, 10},  {0, 10, false, 10, 20}, {3600, 3610, false, 3610, 3620},
    };
    auto& axis = Chart().BottomAxis();
    for (const Case& c : cases) {
        axis.SetMinMax(c.min, c.max);
        const size_t plays = log.size();
        if (c.left)
            Find<TSkinButton>(fTrend, "bScrollLeft")->click();
        else
            Find<TSkinButton>(fTrend, "bScrollRight")->click();
        EXPECT_EQ(axis.Minimum(), c.newMin) << c.min << (c.left ? " left" : " right");
        EXPECT_EQ(axis.Maximum(), c.newMax) << c.min << (c.left ? " left" : " right");
        ASSERT_GT(log.size(), plays);
        EXPECT_EQ(log.back(), "play Click.wav");
    }
}

TEST_F(TrendWindow, SpanFollowsTheUpDownAndALoadDoesNotApplyItTwice)
{
    ShowTrend();
    auto& axis = Chart().BottomAxis();
    // The load found 10 while the up-down showed 10: the next arrow click counts at once.
    udSpanSec()->stepBy(1);
    EXPECT_EQ(fTrend->SpanSeconds(), 11);
    EXPECT_EQ(axis.Maximum(), axis.Minimum() + 11);
    EXPECT_EQ(log.back(), "play Click.wav");
    // A stored span of 25 is loaded: the axis shows 0..25 and the up-down 25.
    Store("\\Qor1", "SpanSeconds", 25);
    axis.SetMinMax(40, 51);
    fTrend->LoadChartSettings(1);
    EXPECT_EQ(udSpanSec()->value(), 25);
    EXPECT_EQ(axis.Minimum(), 0);
    EXPECT_EQ(axis.Maximum(), 25);
    // Typing a span applies it from the axis minimum.
    axis.SetMinMax(5, 30);
    udSpanSec()->setValue(7);
    EXPECT_EQ(fTrend->SpanSeconds(), 7);
    EXPECT_EQ(axis.Maximum(), 12);
}

TEST_F(TrendWindow, AutoScrollKeepsTheNewestSpanInView)
{
    ShowTrend();
    ckRecord()->setChecked(true);
    for (int i = 0; i < 150; ++i)
        Tick("10");
    // The last tick's time was 14.9 s; the axis ends there, one span wide.
    EXPECT_NEAR(Chart().BottomAxis().Maximum(), 14.9, 1e-9);
    EXPECT_NEAR(Chart().BottomAxis().Minimum(), 4.9, 1e-9);
    EXPECT_EQ(Chart().Series(0).Count(), 150u);
    ckAutoScroll()->setChecked(false);
    Tick("10");
    EXPECT_NEAR(Chart().BottomAxis().Maximum(), 14.9, 1e-9);
}

TEST_F(TrendWindow, AfterOneHourRecordingStopsAtEveryTickUntilCleared)
{
    ShowTrend();
    ckRecord()->setChecked(true);
    fTrend->AdvanceTime(3600.0);
    Tick("1"); // at exactly 3600 s the tick still records
    EXPECT_TRUE(ckRecord()->isChecked());
    EXPECT_GT(fTrend->ElapsedSeconds(), 3600.0);
    Tick("1");
    EXPECT_FALSE(ckRecord()->isChecked());
    const double stopped = fTrend->ElapsedSeconds();
    const size_t points = Chart().Series(0).Count();
    // Switched on again: the next tick records its points and switches it off again.
    ckRecord()->setChecked(true);
    Tick("1");
    EXPECT_FALSE(ckRecord()->isChecked());
    EXPECT_EQ(fTrend->ElapsedSeconds(), stopped);
    EXPECT_EQ(Chart().Series(0).Count(), points + 1);
    // A clear starts the hour again.
    Find<TSkinButton>(fTrend, "bClear")->click();
    EXPECT_EQ(fTrend->ElapsedSeconds(), 0);
    EXPECT_EQ(Chart().Series(0).Count(), 0u);
    ckRecord()->setChecked(true);
    Tick("1");
    Tick("1");
    EXPECT_TRUE(ckRecord()->isChecked());
}

TEST_F(TrendWindow, TheLeftMaximumIsKeptBetweenTenAndFourHundredThousand)
{
    ShowTrend();
    struct Case {
        const char* typed;
        const char* shown;
        double maximum;
    } cases[] = {{"5", "10", 10}, {"10", "10", 10}, {"1234", "1234", 1234}, {"400000", "400000", 400000},
                 {"400001", "400000", 400000}, {"999999", "400000", 400000}};
    for (const Case& c : cases) {
        eMax()->setText(QString::fromLatin1(c.typed));
        EnterInMax(); // Enter runs the exit handler
        EXPECT_EQ(eMax()->text(), c.shown) << c.typed;
        EXPECT_EQ(Chart().LeftAxis().Maximum(), c.maximum) << c.typed;
    }
    EXPECT_TRUE(errors.empty());
    // No digits: the conversion error, and the axis keeps its range.
    eMax()->setText("");
    EnterInMax();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "'' is not a valid integer value");
    EXPECT_EQ(Chart().LeftAxis().Maximum(), 400000);
    // Below a minimum that mouse scrolling reached: the axis refuses and keeps its range.
    Chart().LeftAxis().SetMinMax(500, 1500);
    eMax()->setText("100");
    EnterInMax();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Axis Maximum Value must be >= Minimum");
    EXPECT_EQ(Chart().LeftAxis().Minimum(), 500);
    EXPECT_EQ(Chart().LeftAxis().Maximum(), 1500);
}

TEST_F(TrendWindow, MouseScrollingStopsAtZeroAndAtTheLargestWeight)
{
    ShowTrend();
    TChart& chart = Chart();
    struct Case {
        const char* title;
        double max;
        bool moves;
    } cases[] = {{"kg", 399000, false}, {"??", 399000, true}, {"kg", 1000, true}, {"lb", 399000, false},
                 {"xyz", 399000, true}};
    for (const Case& c : cases) {
        chart.LeftAxis().Title = QString::fromLatin1(c.title);
        chart.LeftAxis().SetMinMax(1000, c.max);
        chart.RightAxis().SetMinMax(0, 3);
        chart.BottomAxis().SetMinMax(0, 10);
        const QRectF plot = chart.PlotRect();
        // Dragging down by half the plot: every axis would move up by half its range.
        chart.ScrollBy(0, plot.height() / 2);
        EXPECT_EQ(chart.LeftAxis().Maximum() != c.max, c.moves) << c.title << " " << c.max;
        EXPECT_EQ(chart.RightAxis().Maximum(), 3); // the I/O axis never scrolls
    }
    // The time axis does not scroll below 0 but does above.
    const QRectF plot = chart.PlotRect();
    chart.ScrollBy(plot.width() / 2, 0);
    EXPECT_EQ(chart.BottomAxis().Minimum(), 0);
    chart.ScrollBy(-plot.width() / 2, 0);
    EXPECT_NEAR(chart.BottomAxis().Minimum(), 5, 1e-9);
}

TEST_F(TrendWindow, ZoomLeavesTheIOAxisAndUndoTakesTheMaximumFromTheEdit)
{
    ShowTrend();
    TChart& chart = Chart();
    eMax()->setText("6000");
    EnterInMax();
    const QRectF plot = chart.PlotRect();
    // A drag from the top left to the middle.
    QTest::mousePress(&chart, Qt::LeftButton, {}, plot.topLeft().toPoint() + QPoint(5, 5));
    QTest::mouseMove(&chart, plot.center().toPoint());
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, plot.center().toPoint());
    EXPECT_LT(chart.LeftAxis().Maximum(), 6000);
    EXPECT_GT(chart.LeftAxis().Minimum(), 0);
    EXPECT_EQ(chart.RightAxis().Minimum(), 0);
    EXPECT_EQ(chart.RightAxis().Maximum(), 3);
    // The edit changes meanwhile; the undo drag takes it.
    eMax()->setText("4500");
    QTest::mousePress(&chart, Qt::LeftButton, {}, plot.center().toPoint());
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, plot.topLeft().toPoint() + QPoint(5, 5));
    EXPECT_FALSE(chart.Zoomed());
    EXPECT_EQ(chart.LeftAxis().Minimum(), 0);
    EXPECT_EQ(chart.LeftAxis().Maximum(), 4500);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TrendWindow, ShowLoadsTheTerminalsUnitTitleAndChartValues)
{
    Store("\\Qor1", "SpanSeconds", 20);
    Store("\\Qor1", "3DViewEnabled", 1);
    Store("\\Qor1", "BackWallColor", 0x102030);
    Store("\\Qor1\\ChartPens\\Pen2", "Active", 2); // any non-zero is true
    Store("\\Qor1\\ChartPens\\Pen2", "Color", 0x0000FF);
    Store("\\Qor1\\ChartPens\\Pen2", "Width", 3);
    Store("\\Qor1\\ChartGrids\\Left", "Maximum", 8000);
    Store("\\Qor1\\ChartGrids\\Bottom", "Visible", 0);
    ShowTrend();
    TChart& chart = Chart();
    EXPECT_EQ(chart.Title, "Alpha Chart");
    EXPECT_EQ(chart.LeftAxis().Title, "kg");
    EXPECT_EQ(fTrend->TerminalNumber(), 1);
    EXPECT_EQ(udSpanSec()->value(), 20);
    EXPECT_EQ(chart.BottomAxis().Maximum(), 20);
    EXPECT_TRUE(chart.View3D.Enabled);
    EXPECT_EQ(chart.BackWallColor, QColor(0x30, 0x20, 0x10));
    EXPECT_TRUE(chart.Series(1).Active);
    EXPECT_EQ(chart.Series(1).Color, QColor(255, 0, 0));
    EXPECT_EQ(chart.Series(1).Width, 3);
    EXPECT_EQ(chart.LeftAxis().Maximum(), 8000);
    EXPECT_EQ(eMax()->text(), "8000");
    EXPECT_FALSE(chart.BottomAxis().GridVisible);
    EXPECT_TRUE(errors.empty());
    // A failed unit read shows "??".
    access.fields["/j1/wt103"] = {-6, ""};
    fTrend->LoadChartSettings(1);
    EXPECT_EQ(chart.LeftAxis().Title, "??");
    EXPECT_EQ(Find<QLabel>(fTrend, "lWeightChangeUnits")->text(), "??");
}

TEST_F(TrendWindow, StoredValuesOutOfRangeAreBroughtInsideOnLoad)
{
    struct Case {
        int span, maximum;
        int shownSpan, shownMaximum;
    } cases[] = {{0, 5, 1, 10}, {99, 900000, 60, 400000}, {-4, -1, 1, 10}, {60, 400000, 60, 400000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        Store("\\Qor1", "SpanSeconds", c.span);
        Store("\\Qor1\\ChartGrids\\Left", "Maximum", c.maximum);
        fTrend->ClearChart();
        fTrend->LoadChartSettings(1);
        EXPECT_EQ(udSpanSec()->value(), c.shownSpan);
        EXPECT_EQ(fTrend->SpanSeconds(), c.shownSpan);
        EXPECT_EQ(Chart().BottomAxis().Maximum(), c.shownSpan);
        EXPECT_EQ(Chart().LeftAxis().Maximum(), c.shownMaximum);
        EXPECT_EQ(eMax()->text().toInt(), c.shownMaximum);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TrendWindow, TheMaximumIsSavedInsideItsRange)
{
    ShowTrend();
    struct Case {
        const char* text;
        int stored;
    } cases[] = {{"5", 10}, {"", 400000}, {"777", 777}, {"999999", 400000}};
    for (const Case& c : cases) {
        eMax()->setText(QString::fromLatin1(c.text)); // typed, never left
        fTrend->FormClose();
        EXPECT_EQ(StoredInt("\\Qor1\\ChartGrids\\Left", "Maximum"), c.stored) << c.text;
    }
}

TEST_F(TrendWindow, CloseAndSwitchSaveTheShownTerminalsValues)
{
    ShowTrend();
    udSpanSec()->setValue(25);
    ckAutoScroll()->setChecked(false);
    eMax()->setText("7000");
    EnterInMax();
    fMain->udQorNum->SetPosition(2);
    // Terminal 1's values went to its key; terminal 2's key kept its own, and the window shows
    // terminal 2 now.
    EXPECT_EQ(StoredInt("\\Qor1", "SpanSeconds"), 25);
    EXPECT_EQ(StoredInt("\\Qor1", "AutoScroll"), 0);
    EXPECT_EQ(StoredInt("\\Qor1\\ChartGrids\\Left", "Maximum"), 7000);
    EXPECT_EQ(StoredInt("\\Qor2", "SpanSeconds"), 10);
    EXPECT_EQ(StoredInt("\\Qor2\\ChartGrids\\Left", "Maximum"), 400000);
    EXPECT_EQ(fTrend->TerminalNumber(), 2);
    EXPECT_EQ(Chart().Title, "Beta Chart");
    EXPECT_EQ(Chart().LeftAxis().Title, "lb");
    EXPECT_EQ(udSpanSec()->value(), 10);
    EXPECT_TRUE(ckAutoScroll()->isChecked());
    // Closing saves for terminal 2.
    udSpanSec()->setValue(42);
    Find<TSkinButton>(fTrend, "bExit")->click();
    EXPECT_FALSE(fTrend->isVisible());
    EXPECT_FALSE(fMain->bTrend->Down());
    EXPECT_EQ(log.back(), "play-sync Close.wav");
    EXPECT_EQ(StoredInt("\\Qor2", "SpanSeconds"), 42);
    EXPECT_EQ(StoredInt("\\Qor1", "SpanSeconds"), 25);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TrendWindow, WithNoTerminalConfiguredTheChartIsEmptyAndNoErrorShows)
{
    DestroyForms();
    Seed("", "");
    CreateForms();
    fMain->LoadSettings();
    ShowTrend();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Chart().Title, "Scale Chart");
    for (int i = 0; i < TfTrend::ItemCount; ++i)
        EXPECT_EQ(Chart().Series(i).Count(), 0u);
    fMain->bTrend->SetDown(false);
    fMain->bTrendClick();
    fMain->bTrend->SetDown(true);
    fMain->bTrendClick();
    EXPECT_TRUE(errors.empty());
}

TEST_F(TrendWindow, TheWindowTakesTheFacesShapeAndStaysUnderTheMainWindow)
{
    ShowTrend();
    const QRegion mask = fTrend->mask();
    ASSERT_FALSE(mask.isEmpty());
    // The rounded corners are the mask colour: outside; the chart is inside.
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(529, 279)));
    EXPECT_TRUE(mask.contains(QPoint(265, 140)));
    fTrend->move(5, 5);
    QApplication::processEvents();
    EXPECT_EQ(fTrend->pos(), QPoint(fMain->x(), fMain->y() + fMain->height()));
}

// Whatever the user does in the trend window, the keys typed next reach the terminal: the main
// window is the active one again and its typing line has the focus.
TEST_F(TrendWindow, EveryActionGivesTheKeyboardBackToTheTypingLine)
{
    fMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fMain));
    ShowTrend();
    auto click = [](QWidget* w, QPoint at = QPoint(5, 5)) { QTest::mouseClick(w, Qt::LeftButton, {}, at); };
    auto button = [&](const char* name) { return Find<QWidget>(fTrend, name); };
    auto upArrow = [&] {
        QStyleOptionSpinBox opt;
        opt.initFrom(udSpanSec());
        opt.subControls = QStyle::SC_All;
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        return udSpanSec()->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, udSpanSec()).center();
    };
    // The trigger list opened, then an item clicked or Esc.
    auto list = [&](int item) {
        // A click on the box (which ends the edit of the maximum) opens its list.
        click(cbTrigger());
        QAbstractItemView* view = cbTrigger()->view();
        if (!view->isVisible())
            cbTrigger()->showPopup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
        if (item >= 0)
            view->setCurrentIndex(view->model()->index(item, 0));
        QTest::keyClick(view, item >= 0 ? Qt::Key_Return : Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
    };
    const struct {
        const char* action;
        std::function<void()> act;
    } cases[] = {
        {"Clear", [&] { click(button("bClear")); }},
        {"Scroll left", [&] { click(button("bScrollLeft")); }},
        {"Scroll right", [&] { click(button("bScrollRight")); }},
        {"Settings", [&] { click(button("bSettings")); }},
        {"Recording", [&] { click(ckRecord()); }},
        {"AutoScroll", [&] { click(ckAutoScroll()); }},
        {"trigger list, an item chosen", [&] { list(5); }},
        {"trigger list closed with Esc", [&] { list(-1); }},
        {"Trigger", [&] { click(ckTriggered()); }},
        {"a click on the chart", [&] { click(&Chart(), QPoint(240, 120)); }},
        {"a click on the skin", [&] { click(button("sknTrend"), QPoint(300, 22)); }},
        {"Enter in the maximum", [&] { QTest::keyClick(eMax(), Qt::Key_Return); }},
        {"a chart load", [&] { fTrend->LoadChartSettings(fTrend->TerminalNumber()); }},
        {"Timespan arrow, then a digit",
         [&] {
             const int span = udSpanSec()->value();
             click(udSpanSec(), upArrow());
             EXPECT_EQ(udSpanSec()->value(), span + 1); // the arrow's one step
             // The digit lands in the spin box, whose text the user did not click into.
             QTest::keyClick(udSpanSec(), Qt::Key_7);
             EXPECT_EQ(udSpanSec()->value(), span + 1);
             EXPECT_EQ(Count("key 1 2 55"), 1);
         }},
        {"a wheel turn over the Timespan",
         [&] {
             const QPoint at = udSpanSec()->rect().center();
             QWheelEvent wheel(at, udSpanSec()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {},
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(udSpanSec(), &wheel);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // The user was editing the maximum.
        click(eMax());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == fTrend && eMax()->hasFocus(); }));
        c.act();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::activeWindow() == fMain && QApplication::focusWidget() == fMain->eInput; }, 2000));
    }
    EXPECT_TRUE(errors.empty());
}
