// One recording tick of the trend chart -- 13 points appended, auto-scroll to the newest span,
// the visible span painted into an image of the trend window's size -- beside the same work
// with Qt Charts (13 QLineSeries in a QChartView), with one minute and with one full hour
// already recorded. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_chart [ticks]
#include "platform/chart/Chart.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Pens per tick; series 0 to 4 are drawn against the left axis and 5 to 12 against the right.
constexpr int kItems = 13;
// A point for tick t is placed at x = t * kStep seconds, so 600 ticks fill a minute.
constexpr double kStep = 0.1;  // the poll's 100 ms
// Width of the bottom axis after auto-scroll; with kStep 0.1 it shows the newest 100 ticks.
constexpr double kSpan = 10;   // seconds in view
const QSize kWindow(531, 280); // the trend window

// The recorded values: a weight that ramps and settles, four scales, eight switching bits.
double Value(int item, long tick)
{
    // Time in seconds, used as the argument of the sine curves.
    const double t = tick * kStep;
    // Swings between 50,000 and 250,000, inside the left axis range of 0 to 400,000.
    if (item == 0)
        return 150000 + 100000 * std::sin(t / 7);
    // Items 1 to 4 sit at 50,000 times their number with an amplitude of 20,000; item 4 stays
    // between 180,000 and 220,000.
    if (item <= 4)
        return 50000 * item + 20000 * std::sin(t / (3 + item));
    // Items 5 to 12 are 0 or 1, flipping every 20 + 7 * item ticks: item 5 flips every 55 ticks
    // (5.5 s), item 12 every 104; the right axis range of 0 to 3 keeps them in view.
    return ((tick / (20 + item * 7)) + item) % 2;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Sorts a copy and takes the upper middle element for even counts (index 2 of 4); an empty set
    // gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

// --- ours ---------------------------------------------------------------------------------
struct Ours {
    qorm::TChart chart;
    // Reused across ticks and painted over without being cleared, so only the paint call is timed.
    QImage image{kWindow, QImage::Format_ARGB32_Premultiplied};
    long tick = 0;

    // Configures the chart like the trend window, then replays recorded ticks through AddXY,
    // leaving tick at recorded so Tick continues the same time line.
    explicit Ours(long recorded)
    {
        chart.resize(kWindow);
        chart.Title = QStringLiteral("Scale 1 Chart");
        chart.LeftAxis().SetMinMax(0, 400000);
        chart.RightAxis().SetMinMax(0, 3);
        chart.RightAxis().Increment = 1;
        chart.RightAxis().GridVisible = false;
        chart.BottomAxis().Decimals = 1;
        chart.BottomAxis().MinorGridVisible = true;
        chart.BottomAxis().MinorTickCount = 4;
        for (int i = 0; i < kItems; ++i) {
            qorm::TChartSeries& s = chart.AddSeries();
            s.Title = QStringLiteral("Pen %1").arg(i + 1);
            s.Color = QColor::fromHsv(i * 27, 200, 230);
            s.VerticalAxis = i >= 5 ? qorm::TChartAxis::Right : qorm::TChartAxis::Left;
        }
        for (; tick < recorded; ++tick)
            for (int i = 0; i < kItems; ++i)
                chart.Series(i).AddXY(tick * kStep, Value(i, tick));
    }
    void Tick()
    {
        const double x = tick * kStep;
        for (int i = 0; i < kItems; ++i)
            chart.Series(i).AddXY(x, Value(i, tick));
        qorm::TChartAxis& bottom = chart.BottomAxis();
        // Scrolls only when the newest x passes the right edge; once scrolling, each tick moves
        // the window by kStep, so after x = 60.0 it shows 50.0 to 60.0.
        if (x > bottom.Maximum()) {
            bottom.SetMaximum(x);
            bottom.SetMinimum(x - kSpan);
        }
        ++tick;
        // The painter ends when Tick returns, so each paint is finished before the timer reads the
        // clock.
        QPainter p(&image);
        chart.paint(p, QRectF(QPointF(0, 0), QSizeF(kWindow)));
    }
};

// --- Qt Charts ----------------------------------------------------------------------------
struct Reference {
    QChart* chart = new QChart;
    QChartView view{chart};
    std::vector<QLineSeries*> series;
    QValueAxis *x = new QValueAxis, *left = new QValueAxis, *right = new QValueAxis;
    QImage image{kWindow, QImage::Format_ARGB32_Premultiplied};
    long tick = 0;

    // Loads each series' history with one replace call, then attaches it to the shared bottom axis
    // and to the left or right axis by the same rule as Ours.
    explicit Reference(long recorded)
    {
        chart->setTitle(QStringLiteral("Scale 1 Chart"));
        chart->legend()->setAlignment(Qt::AlignLeft);
        chart->setAnimationOptions(QChart::NoAnimation);
        // The bottom axis starts at 0 to kSpan and moves only in Tick, once the newest point
        // passes its maximum.
        x->setRange(0, kSpan);
        x->setLabelFormat(QStringLiteral("%.1f"));
        left->setRange(0, 400000);
        right->setRange(0, 3);
        // Four ticks over 0 to 3 put one grid step per unit, matching Increment = 1 on our right
        // axis.
        right->setTickCount(4);
        right->setGridLineVisible(false);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(left, Qt::AlignLeft);
        chart->addAxis(right, Qt::AlignRight);
        for (int i = 0; i < kItems; ++i) {
            auto* s = new QLineSeries;
            s->setName(QStringLiteral("Pen %1").arg(i + 1));
            s->setColor(QColor::fromHsv(i * 27, 200, 230));
            QList<QPointF> points;
            points.reserve(recorded);
            for (long t = 0; t < recorded; ++t)
                points.append(QPointF(t * kStep, Value(i, t)));
            s->replace(points);
            chart->addSeries(s);
            s->attachAxis(x);
            s->attachAxis(i >= 5 ? right : left);
            series.push_back(s);
        }
        tick = recorded;
        view.setRenderHint(QPainter::Antialiasing);
        view.resize(kWindow);
        // Shows the view and drains events so the first layout is done before any tick is timed.
        view.show();
        QCoreApplication::processEvents();
    }
    void Tick()
    {
        const double t = tick * kStep;
        for (int i = 0; i < kItems; ++i)
            series[size_t(i)]->append(t, Value(i, tick));
        if (t > x->max())
            x->setRange(t - kSpan, t);
        ++tick;
        // Lets the chart handle the updates queued by append and setRange before rendering, so
        // that work falls inside the timed tick.
        QCoreApplication::processEvents();
        QPainter p(&image);
        view.render(&p, QRectF(QPointF(0, 0), QSizeF(kWindow)));
    }
};

// Median milliseconds of `ticks` ticks after a few to warm up.
template <typename Chart>
double Time(Chart& c, int ticks)
{
    // Three untimed ticks first; they also advance tick, so timed ticks start 0.3 s after the
    // recorded history.
    for (int i = 0; i < 3; ++i)
        c.Tick();
    std::vector<double> ms;
    QElapsedTimer clock;
    for (int i = 0; i < ticks; ++i) {
        // Restarted for each tick, so ms holds one duration per tick in milliseconds.
        clock.start();
        c.Tick();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return Median(ms);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // At least 5 timed ticks, 50 when no count is given.
    const int ticks = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;
    // 600 ticks for a minute and 36,000 for an hour, per series.
    const long minute = long(60 / kStep), hour = long(3600 / kStep);
    std::printf("one recording tick: %d points appended, auto-scroll, repaint of the last %g s into %dx%d\n",
                kItems, kSpan, kWindow.width(), kWindow.height());
    std::printf("%-22s %14s %14s %10s\n", "already recorded", "ours (ms)", "Qt Charts (ms)", "ratio");
    double ours[2] = {}, ref[2] = {};
    int row = 0;
    for (long recorded : {minute, hour}) {
        {
            // Each chart lives in its own block, so it is destroyed before the other side is built
            // and only one holds memory at a time.
            Ours o(recorded);
            ours[row] = Time(o, ticks);
        }
        {
            Reference r(recorded);
            // Qt Charts gets a fifth of the ticks, at least 5.
            ref[row] = Time(r, std::max(5, ticks / 5));
        }
        std::printf("%-22s %14.3f %14.3f %9.1fx\n",
                    recorded == minute ? "1 minute (13 x 600)" : "1 hour (13 x 36,000)", ours[row], ref[row],
                    ref[row] / std::max(ours[row], 1e-9));
        ++row;
    }
    // Our one-hour median over our one-minute median; near 1 means tick cost does not grow with
    // recorded history.
    std::printf("ours, one hour against one minute: %.2f (goal: flat, and at most 2 ms at one hour)\n",
                ours[1] / std::max(ours[0], 1e-9));
    std::printf("Qt Charts, one hour against one minute: %.2f\n", ref[1] / std::max(ref[0], 1e-9));
    return 0;
}
