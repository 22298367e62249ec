// The chart widget: axis rules and labels, the visible range, what a paint draws, zoom and scroll.
#include "platform/chart/Chart.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace qorm;

namespace {

// A plain 2D chart with no legend, title or walls that could hide a line.
struct PlainChart {
    TChart chart;
    PlainChart()
    {
        chart.resize(400, 200);
        chart.Title.clear();
        chart.LegendVisible = false;
        chart.PanelColor = Qt::white;
        chart.BackWallColor = Qt::white;
        chart.LeftAxis().GridVisible = false;
        chart.BottomAxis().GridVisible = false;
        chart.RightAxis().GridVisible = false;
    }
    // One pen on a left axis 0..top over bottom..end.
    TChartSeries& Pen(QColor color, double top, double bottom, double end)
    {
        chart.LeftAxis().SetMinMax(0, top);
        chart.BottomAxis().SetMinMax(bottom, end);
        TChartSeries& s = chart.AddSeries();
        s.Color = color;
        return s;
    }
    QImage Render(QSize size = QSize(400, 200))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        chart.paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
        return img;
    }
    // Pixels of exactly this colour in column x of the plot.
    static std::vector<int> RowsOf(const QImage& img, int x, QColor c)
    {
        std::vector<int> rows;
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) == c)
                rows.push_back(y);
        return rows;
    }
};

} // namespace

TEST(ChartAxis, RefusesAMaximumBelowTheMinimumAndKeepsItsRange)
{
    TChart chart;
    TChartAxis& axis = chart.LeftAxis();
    axis.SetMinMax(100, 500);
    try {
        axis.SetMaximum(50);
        FAIL() << "no refusal";
    } catch (const EChartError& e) {
        EXPECT_STREQ(e.what(), "Axis Maximum Value must be >= Minimum");
    }
    EXPECT_THROW(axis.SetMinMax(10, 5), EChartError);
    EXPECT_THROW(axis.SetMinimum(600), EChartError);
    EXPECT_EQ(axis.Minimum(), 100);
    EXPECT_EQ(axis.Maximum(), 500);
    axis.SetMaximum(100); // equal is a range
    EXPECT_EQ(axis.Maximum(), 100);
}

TEST(ChartAxis, LabelsGroupThousandsAndKeepTheirDecimals)
{
    TChart chart;
    TChartAxis& axis = chart.BottomAxis();
    struct Case {
        int decimals;
        double value;
        const char* label;
    } cases[] = {
        {1, 0, "0.0"},          {1, 1234.5, "1,234.5"}, {1, 0.05, "0.1"},     {0, 400000, "400,000"},
        {0, -1234567, "-1,234,567"}, {0, 999.6, "1,000"}, {0, -0.2, "0"},     {1, 12.25, "12.3"},
    };
    for (const Case& c : cases) {
        axis.Decimals = c.decimals;
        EXPECT_EQ(axis.Label(c.value).toStdString(), c.label) << c.value;
    }
}

TEST(ChartAxis, TicksAreRoundStepsInsideTheRangeAndHonourTheIncrement)
{
    TChart chart;
    TChartAxis& axis = chart.RightAxis();
    axis.SetMinMax(0, 3);
    axis.Increment = 1;
    // Room for forty labels, but never closer than the increment.
    EXPECT_EQ(axis.Ticks(400, 10), (std::vector<double>{0, 1, 2, 3}));
    TChartAxis& bottom = chart.BottomAxis();
    bottom.SetMinMax(3.3, 13.3);
    const std::vector<double> t = bottom.Ticks(300, 60); // five labels fit
    ASSERT_FALSE(t.empty());
    EXPECT_LE(t.size(), 6u);
    EXPECT_GE(t.front(), 3.3);
    EXPECT_LE(t.back(), 13.3);
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_NEAR(t[i] - t[i - 1], 2.0, 1e-9);
}

TEST(ChartSeries, KeepsXAscendingAndFindsTheVisiblePointsWithTheirNeighbours)
{
    TChartSeries s;
    for (double x : {0.0, 1.0, 2.0, 4.0, 5.0})
        s.AddXY(x, x * 10);
    s.AddXY(3.0, 30); // late point goes to its place
    ASSERT_EQ(s.Count(), 6u);
    for (size_t i = 0; i < s.Count(); ++i)
        EXPECT_EQ(s.X(i), double(i));
    EXPECT_EQ(s.Y(3), 30);

    struct Case {
        double lo, hi;
        size_t first, last;
    } cases[] = {
        {1.5, 3.5, 1, 5},   // 2 and 3 inside, 1 and 4 as neighbours
        {2.0, 3.0, 1, 5},   // inside on the edges, neighbours beyond
        {-10, -5, 0, 1},    // all to the right: the first point reaches the edge
        {9, 10, 5, 6},      // all to the left: the last point
        {0, 5, 0, 6},
    };
    for (const Case& c : cases) {
        const auto [first, last] = s.VisibleRange(c.lo, c.hi);
        EXPECT_EQ(first, c.first) << c.lo << ".." << c.hi;
        EXPECT_EQ(last, c.last) << c.lo << ".." << c.hi;
    }
    TChartSeries empty;
    EXPECT_EQ(empty.VisibleRange(0, 1), (std::pair<size_t, size_t>{0, 0}));
}

TEST(ChartPaint, TheLineReachesTheEdgesThroughPointsOutsideTheRange)
{
    PlainChart c;
    TChartSeries& s = c.Pen(QColor(255, 0, 0), 100, 5, 15);
    s.AddXY(0, 0);
    s.AddXY(10, 100);
    s.AddXY(20, 0);
    const QImage img = c.Render();
    const QRectF plot = c.chart.PlotRect();
    // At both edges of the plot the line is half way up (50 of 0..100).
    for (double x : {plot.left() + 2, plot.right() - 2}) {
        bool found = false;
        const double xv = 5 + (x - plot.left()) / plot.width() * 10;
        const double value = xv < 10 ? xv * 10 : (20 - xv) * 10;
        const double expectY = plot.bottom() - plot.height() * value / 100;
        for (int y = 0; y < img.height(); ++y) {
            const QColor px = img.pixelColor(int(x), y);
            if (px.red() > 200 && px.green() < 120 && std::abs(y - expectY) < 4)
                found = true;
        }
        EXPECT_TRUE(found) << "no line near column " << x;
    }
    // Nothing is drawn outside the plot.
    for (int y = 0; y < img.height(); ++y) {
        const QColor px = img.pixelColor(int(plot.left()) - 3, y);
        EXPECT_FALSE(px.red() > 200 && px.green() < 120 && px.blue() < 120) << "red left of the plot at " << y;
    }
}

TEST(ChartPaint, ManyPointsInOneColumnKeepTheirExtremes)
{
    // Ten thousand points per pixel column: the decimation must keep the one spike.
    PlainChart c;
    TChartSeries& s = c.Pen(QColor(0, 0, 255), 100, 0, 1000);
    for (int i = 0; i < 1000000; ++i)
        s.AddXY(i * 0.001, i == 500123 ? 90 : 10);
    const QImage img = c.Render();
    const QRectF plot = c.chart.PlotRect();
    const double spikeY = plot.bottom() - plot.height() * 0.9;
    bool spike = false;
    for (int x = int(plot.left()); x < int(plot.right()); ++x)
        for (int y = int(spikeY) - 2; y <= int(spikeY) + 2; ++y) {
            const QColor px = img.pixelColor(x, y);
            if (px.blue() > 200 && px.red() < 120)
                spike = true;
        }
    EXPECT_TRUE(spike);
}

TEST(ChartPaint, APrintedRectangleShowsTheSameChartScaled)
{
    PlainChart c;
    TChartSeries& s = c.Pen(QColor(0, 160, 0), 10, 0, 10);
    s.Width = 2;
    s.AddXY(0, 5);
    s.AddXY(10, 5);
    const QImage small = c.Render(QSize(400, 200));
    const QImage large = c.Render(QSize(1600, 800));
    const QRectF plot = c.chart.PlotRect();
    // The horizontal line sits at the same relative height in both.
    auto lineRow = [](const QImage& img, int x) {
        for (int y = 0; y < img.height(); ++y) {
            const QColor px = img.pixelColor(x, y);
            if (px.green() > 120 && px.red() < 100)
                return y;
        }
        return -1;
    };
    const int rs = lineRow(small, int(plot.center().x()));
    const int rl = lineRow(large, int(plot.center().x() * 4));
    ASSERT_GE(rs, 0);
    ASSERT_GE(rl, 0);
    EXPECT_NEAR(rl / 4.0, rs, 1.0);
}

TEST(ChartZoom, ZoomNarrowsEveryAxisAndUndoBringsBackTheFirstRanges)
{
    PlainChart c;
    c.chart.LeftAxis().SetMinMax(0, 1000);
    c.chart.BottomAxis().SetMinMax(0, 60);
    int zooms = 0, undos = 0;
    QObject::connect(&c.chart, &TChart::zoomed, [&] { ++zooms; });
    QObject::connect(&c.chart, &TChart::undoZoomed, [&] { ++undos; });
    const QRectF plot = c.chart.PlotRect();
    c.chart.ZoomRect(QRectF(plot.left() + plot.width() / 4, plot.top(), plot.width() / 2, plot.height() / 2));
    EXPECT_NEAR(c.chart.BottomAxis().Minimum(), 15, 1e-6);
    EXPECT_NEAR(c.chart.BottomAxis().Maximum(), 45, 1e-6);
    EXPECT_NEAR(c.chart.LeftAxis().Minimum(), 500, 1e-6);
    EXPECT_NEAR(c.chart.LeftAxis().Maximum(), 1000, 1e-6);
    // A second zoom still undoes to the ranges before the first.
    c.chart.ZoomRect(plot);
    EXPECT_TRUE(c.chart.Zoomed());
    c.chart.UndoZoom();
    EXPECT_FALSE(c.chart.Zoomed());
    EXPECT_EQ(c.chart.BottomAxis().Minimum(), 0);
    EXPECT_EQ(c.chart.BottomAxis().Maximum(), 60);
    EXPECT_EQ(c.chart.LeftAxis().Maximum(), 1000);
    EXPECT_EQ(zooms, 2);
    EXPECT_EQ(undos, 1);
}

TEST(ChartScroll, EachAxisAsksAndARefusedOneStays)
{
    PlainChart c;
    c.chart.LeftAxis().SetMinMax(0, 100);
    c.chart.RightAxis().SetMinMax(0, 3);
    c.chart.BottomAxis().SetMinMax(10, 20);
    std::vector<TChartAxis::TSide> asked;
    c.chart.AllowScroll = [&](const TChartAxis& axis, double, double) {
        asked.push_back(axis.Side());
        return axis.Side() != TChartAxis::Right;
    };
    const QRectF plot = c.chart.PlotRect();
    // Dragging right by a tenth of the plot shows one second earlier; down by a tenth shows
    // a tenth higher.
    c.chart.ScrollBy(plot.width() / 10, plot.height() / 10);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_NEAR(c.chart.BottomAxis().Minimum(), 9, 1e-9);
    EXPECT_NEAR(c.chart.BottomAxis().Maximum(), 19, 1e-9);
    EXPECT_NEAR(c.chart.LeftAxis().Minimum(), 10, 1e-9);
    EXPECT_NEAR(c.chart.LeftAxis().Maximum(), 110, 1e-9);
    EXPECT_EQ(c.chart.RightAxis().Minimum(), 0);
    EXPECT_EQ(c.chart.RightAxis().Maximum(), 3);
}
