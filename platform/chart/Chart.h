// The trend chart: line series on a left and a right axis over a time axis, with walls, grids,
// a legend, an optional 3D view, mouse zoom with undo and mouse scrolling of the axes.
//
// One paint(QPainter&, QRectF) draws the screen, a picture and a printed page alike. A paint
// touches only the points inside the bottom axis range (found by binary search on x) and keeps
// at most four points per pixel column, so its cost follows the size of the picture, not the
// length of the recording.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class QPainter;

namespace qorm {

// An axis refused a range (its maximum below its minimum).
class EChartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TChart;

class TChartAxis {
public:
    enum TSide { Left, Right, Bottom };
    TChartAxis(TChart* owner, TSide side) : owner_(owner), side_(side) {}

    TSide Side() const { return side_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    // Each setter refuses a range whose maximum lies below its minimum: it raises
    // "Axis Maximum Value must be >= Minimum" (or the minimum's counterpart) and keeps the range.
    void SetMinimum(double value);
    void SetMaximum(double value);
    void SetMinMax(double minimum, double maximum);

    // Look. A change here shows at the chart's next paint (TChart::Changed repaints at once).
    QString Title;
    QColor TitleColor = Qt::black;
    QColor LabelColor = Qt::black;
    int Decimals = 0;          // digits after the point; thousands are grouped with ","
    double Increment = 0;      // smallest distance between two labels (0: any)
    bool GridVisible = true;
    QColor GridColor = Qt::gray;
    Qt::PenStyle GridStyle = Qt::SolidLine;
    int MinorTickCount = 0;    // minor grid lines between two labels
    bool MinorGridVisible = false;
    QColor MinorGridColor = Qt::white;
    Qt::PenStyle MinorGridStyle = Qt::DotLine;
    bool Visible = true;

    // The label of a value: "#,##0" with Decimals digits after the point.
    QString Label(double value) const;
    // The labelled values between minimum and maximum for an axis `lengthPx` long whose
    // labels need `labelPx` each.
    std::vector<double> Ticks(double lengthPx, double labelPx) const;

private:
    TChart* owner_;
    TSide side_;
    double min_ = 0, max_ = 1;
};

class TChartSeries {
public:
    QString Title;
    QColor Color = Qt::black;
    int Width = 1;
    bool Active = true;
    TChartAxis::TSide VerticalAxis = TChartAxis::Left;

    // Points are kept in ascending x; a point older than the last goes to its place.
    void AddXY(double x, double y);
    void Clear();
    size_t Count() const { return xs_.size(); }
    double X(size_t i) const { return xs_[i]; }
    double Y(size_t i) const { return ys_[i]; }
    // The index range [first, last) of the points needed to draw x in [lo, hi]: the points
    // inside, and one neighbour on each side so that the line reaches the edges.
    std::pair<size_t, size_t> VisibleRange(double lo, double hi) const;

private:
    std::vector<double> xs_, ys_;
};

// The 3D view: the plot becomes a box `Depth` percent of the plot width deep, seen from
// `Rotation` and `Elevation` degrees (values near 360 look slightly from the right and above),
// with `Perspective` percent of shrink toward the back and `Zoom` percent of size.
struct TChart3D {
    bool Enabled = false;
    int Depth = 7;
    int Elevation = 339;
    int Rotation = 340;
    int Perspective = 0;
    int Zoom = 100;
};

class TChart : public QWidget {
    Q_OBJECT
public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    // --- model ---
    TChartSeries& AddSeries();
    int SeriesCount() const { return int(series_.size()); }
    TChartSeries& Series(int index) { return *series_.at(size_t(index)); }
    const TChartSeries& Series(int index) const { return *series_.at(size_t(index)); }
    TChartAxis& LeftAxis() { return left_; }
    TChartAxis& RightAxis() { return right_; }
    TChartAxis& BottomAxis() { return bottom_; }
    const TChartAxis& LeftAxis() const { return left_; }
    const TChartAxis& RightAxis() const { return right_; }
    const TChartAxis& BottomAxis() const { return bottom_; }

    QString Title;
    QFont TitleFont;
    QColor TitleColor = Qt::black;
    bool LegendVisible = true;
    QColor LegendColor = QColor(0x72, 0x72, 0x72);
    QColor PanelColor = QColor(0x73, 0x73, 0x73);
    QColor BackWallColor = QColor(0x73, 0x73, 0x73);
    QColor LeftWallColor = QColor(0x5A, 0x5A, 0x5A);
    QColor BottomWallColor = QColor(0x84, 0x84, 0x84);
    TChart3D View3D;
    // Space kept free at the top left of the panel for controls that sit on the chart.
    QSize TopLeftReserve;

    // Repaints after a change of the look or the points.
    void Changed();

    // Draws the chart into `target`: the chart's own layout at the widget's size, scaled to the
    // target's width, so that the screen, a picture and a page show the same chart.
    void paint(QPainter& painter, const QRectF& target) const;
    // The plot rectangle (the front of the box in 3D) in widget coordinates at the widget's size.
    QRectF PlotRect() const;

    // --- zoom and scroll (the mouse's, also callable) ---
    // Zooms every axis to the widget rectangle `area` (widget coordinates); the first zoom
    // remembers the ranges that UndoZoom brings back.
    void ZoomRect(const QRectF& area);
    void UndoZoom();
    bool Zoomed() const { return zoomed_; }
    // Moves every axis by a mouse drag of (dx, dy) pixels; each axis asks AllowScroll first.
    void ScrollBy(double dx, double dy);

    // Asked before a mouse scroll moves an axis; false keeps that axis where it is.
    std::function<bool(const TChartAxis& axis, double newMinimum, double newMaximum)> AllowScroll;

signals:
    void zoomed();
    void undoZoomed();
    void scrolled();
    void mouseMoved(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Layout;
    Layout MakeLayout(const QSizeF& size) const;
    void DrawSeries(QPainter& p, const Layout& l, const TChartSeries& s, int slot, int slotCount) const;

    TChartAxis left_{this, TChartAxis::Left};
    TChartAxis right_{this, TChartAxis::Right};
    TChartAxis bottom_{this, TChartAxis::Bottom};
    std::vector<std::unique_ptr<TChartSeries>> series_;

    bool zoomed_ = false;
    std::pair<double, double> saved_[3];
    enum { None, Zooming, Scrolling } drag_ = None;
    QPoint dragStart_, dragNow_;
};

} // namespace qorm
