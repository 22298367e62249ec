/*
 * Implements the chart declared in Chart.h: axis ranges and labels, sorted series with a
 * visible-range search, the pixel layout, painting, and zoom and scroll. Every axis setter calls
 * the owner's Changed, which only schedules a repaint. paintEvent and print both go through paint,
 * which builds a Layout with MakeLayout. It then draws the walls, grids, each active series back
 * to front through DrawSeries, the labels and the legend, in that order. Mouse press, move and
 * release share drag_, dragStart_ and dragNow_; ZoomRect and UndoZoom share zoomed_ and saved_,
 * and both map pixels to axis values through PlotRect.
 */
#include "platform/chart/Chart.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

namespace qorm {

namespace {

// Both range setters raise these; SetMinMax raises the first, since it only tests the maximum
// against the minimum.
const char* const kMaxBelowMin = "Axis Maximum Value must be >= Minimum";
const char* const kMinAboveMax = "Axis Minimum Value must be <= Maximum";

// Sizes are set in pixels, so the QFontMetricsF measurements in MakeLayout and paint are pixel
// counts.
QFont PixelFont(int pixels, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// 1, 2 or 5 times a power of ten, the smallest not below `raw`.
double NiceStep(double raw)
{
    // Zero, negative, NaN (which fails raw > 0) and infinite inputs all give 1. Example: raw 37
    // gives power 10; 10 and 20 fall short, so the result is 50. The 1e-9 slack lets a raw of 20
    // plus rounding noise still give 20.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10 * power;
}

// The width of a range, or 1 when it is empty or inverted, so every division by it in layout,
// painting and zoom stays finite.
double Span(double lo, double hi)
{
    const double d = hi - lo;
    return d > 0 ? d : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Axis

void TChartAxis::SetMinimum(double value)
{
    // Only the current maximum is checked, so a minimum equal to it is accepted; on a throw
    // nothing changes.
    if (value > max_)
        throw EChartError(kMinAboveMax);
    min_ = value;
    // owner_ may be null, so an axis without a chart just stores the value.
    if (owner_)
        owner_->Changed();
}

void TChartAxis::SetMaximum(double value)
{
    if (value < min_)
        throw EChartError(kMaxBelowMin);
    max_ = value;
    if (owner_)
        owner_->Changed();
}

// Checks the pair together, so a range can move past its old bounds in one call. Moving [0,10] to
// [20,30] with SetMinimum first would throw, because 20 > 10.
void TChartAxis::SetMinMax(double minimum, double maximum)
{
    if (maximum < minimum)
        throw EChartError(kMaxBelowMin);
    min_ = minimum;
    max_ = maximum;
    if (owner_)
        owner_->Changed();
}

QString TChartAxis::Label(double value) const
{
    // Decimals is clamped to 0..6. The absolute value is formatted and grouped, and the sign goes
    // on last, so the minus never counts as a digit.
    const int decimals = std::clamp(Decimals, 0, 6);
    QString text = QString::number(std::abs(value), 'f', decimals);
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = text.size();
    // Commas go in every three digits left of the point, counting from the point. Example:
    // "1234567.5" has point 7; inserting at 4 and then 1 gives "1,234,567.5".
    for (qsizetype at = point - 3; at > 0; at -= 3)
        text.insert(at, QLatin1Char(','));
    // A value that rounds to zero shows without a sign.
    if (value < 0 && text.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        text.prepend(QLatin1Char('-'));
    return text;
}

// Returns no ticks for an inverted or non-finite range and one tick for a zero range.
std::vector<double> TChartAxis::Ticks(double lengthPx, double labelPx) const
{
    std::vector<double> ticks;
    const double range = max_ - min_;
    if (!std::isfinite(range) || range < 0)
        return ticks;
    if (range == 0) {
        ticks.push_back(min_);
        return ticks;
    }
    // fit is how many labels fit along the axis. Example: 400 px with 40 px labels gives 10; a
    // range of 0..60 then gives NiceStep(6) = 10, and the ticks are 0, 10, ... 60.
    const double fit = std::max(1.0, std::floor(lengthPx / std::max(1.0, labelPx)));
    double step = NiceStep(range / fit);
    // Increment only widens the step: with Increment 15, a computed step of 10 becomes
    // NiceStep(15) = 20.
    if (Increment > 0 && step < Increment)
        step = NiceStep(Increment);
    // The first multiple of step at or above the minimum. The small slack keeps a minimum a hair
    // above a multiple on that multiple.
    const double first = std::ceil(min_ / step - 1e-9) * step;
    // The step follows the range, so the count stays near `fit`; the cap guards odd ranges.
    for (int i = 0; i < 1000; ++i) {
        const double v = first + i * step;
        // The slack lets the maximum itself be a tick despite rounding in first + i * step.
        if (v > max_ + step * 1e-9)
            break;
        // Values within rounding of zero become exactly 0 where the range crosses zero.
        ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

// ---------------------------------------------------------------------------------------------
// Series

void TChartSeries::AddXY(double x, double y)
{
    // In-order points, including an x equal to the last, are appended in constant time.
    if (xs_.empty() || x >= xs_.back()) {
        xs_.push_back(x);
        ys_.push_back(y);
        return;
    }
    // upper_bound puts the new point after any with the same x, so equal x keep insertion order.
    // The y goes in at the same index to keep both vectors parallel; each such insert shifts the
    // tail.
    const auto at = std::upper_bound(xs_.begin(), xs_.end(), x);
    const auto index = at - xs_.begin();
    xs_.insert(at, x);
    ys_.insert(ys_.begin() + index, y);
}

void TChartSeries::Clear()
{
    xs_.clear();
    ys_.clear();
}

// Example: xs 0,10,20,30,40 with lo 15 and hi 25 give lower_bound 2 and upper_bound 3, widened to
// [1,4), which is 10, 20 and 30. An empty series gives [0,0).
std::pair<size_t, size_t> TChartSeries::VisibleRange(double lo, double hi) const
{
    size_t first = size_t(std::lower_bound(xs_.begin(), xs_.end(), lo) - xs_.begin());
    size_t last = size_t(std::upper_bound(xs_.begin(), xs_.end(), hi) - xs_.begin());
    if (first > 0)
        --first;
    if (last < xs_.size())
        ++last;
    // When lo > hi the bounds can cross; the max keeps the range empty rather than inverted.
    return {first, std::max(first, last)};
}

// ---------------------------------------------------------------------------------------------
// Layout

struct TChart::Layout {
    // panel is the whole drawing; plot is the box front, the rectangle that axis values map onto.
    QRectF panel, title, legend, plot;
    QPointF depth;          // front to back, 0 in 2D
    double shrink = 0;      // perspective: fraction the back is smaller
    double zoom = 1;
    QPointF centre;
    QFont labelFont, axisTitleFont, legendFont;
    std::vector<int> legendItems;
    double legendLine = 12;

    // Moves a front point back by z (0 front, 1 back), then pulls it toward that depth's centre by
    // shrink * z, then scales around the centre. Example: with shrink 0.25 at z = 1, a point 100
    // px from the centre ends 75 px away.
    QPointF Project(QPointF front, double z) const
    {
        QPointF p = front + depth * z;
        if (shrink > 0) {
            const QPointF c = centre + depth * z;
            p = c + (p - c) * (1 - shrink * z);
        }
        if (zoom != 1)
            p = centre + (p - centre) * zoom;
        return p;
    }
};

// Works inward: title height, then legend and left edge, then the label widths on both sides, then
// the bottom label height, then the plot. In 3D the plot shrinks to fit the box, and it is never
// smaller than 1 px.
TChart::Layout TChart::MakeLayout(const QSizeF& size) const
{
    Layout l;
    l.panel = QRectF(QPointF(0, 0), size);
    l.labelFont = PixelFont(9, false);
    l.axisTitleFont = PixelFont(10, true);
    l.legendFont = PixelFont(9, false);
    const QFontMetricsF label(l.labelFont), axisTitle(l.axisTitleFont), legend(l.legendFont);
    const QFontMetricsF title(TitleFont);

    // An empty title still keeps a 4 px margin.
    const double titleH = Title.isEmpty() ? 4 : title.height() + 4;
    l.title = QRectF(0, 1, size.width(), titleH);

    double left = 4;
    for (int i = 0; i < SeriesCount(); ++i)
        if (series_[size_t(i)]->Active)
            l.legendItems.push_back(i);
    // The legend lists the active series only; 26 px covers the colour sample and the gaps paint
    // uses around the text.
    if (LegendVisible && !l.legendItems.empty()) {
        double w = 0;
        for (int i : l.legendItems)
            w = std::max(w, legend.horizontalAdvance(series_[size_t(i)]->Title));
        l.legendLine = std::max(11.0, legend.height() + 1);
        // The legend starts below the title or the reserved corner, whichever is lower.
        const double top = std::max(titleH, double(TopLeftReserve.height())) + 2;
        l.legend = QRectF(3, top, w + 26, l.legendItems.size() * l.legendLine + 6);
        left = l.legend.right() + 4;
    }
    left = std::max(left, double(TopLeftReserve.width()) + 2);

    // Widest left label: the extremes are the longest texts of a linear axis.
    double leftLabels = 0;
    if (left_.Visible) {
        leftLabels = std::max(label.horizontalAdvance(left_.Label(left_.Maximum())),
                              label.horizontalAdvance(left_.Label(left_.Minimum())));
        leftLabels += 6;
        if (!left_.Title.isEmpty())
            leftLabels += axisTitle.horizontalAdvance(left_.Title) + 4;
    }
    // The right edge keeps 6 px even when the right axis is hidden.
    double rightLabels = 6;
    if (right_.Visible) {
        rightLabels = std::max(label.horizontalAdvance(right_.Label(right_.Maximum())),
                               label.horizontalAdvance(right_.Label(right_.Minimum()))) + 6;
        if (!right_.Title.isEmpty())
            rightLabels += axisTitle.horizontalAdvance(right_.Title) + 6;
    }
    double bottomH = 4;
    if (bottom_.Visible) {
        bottomH = label.height() + 4;
        if (!bottom_.Title.isEmpty())
            bottomH += axisTitle.height();
    }
    // The plot starts at least 8 px from the top.
    const double top = std::max(titleH, 6.0) + 2;
    l.plot = QRectF(QPointF(left + leftLabels, top),
                    QPointF(size.width() - rightLabels, size.height() - bottomH - 2));

    if (View3D.Enabled) {
        // Example: Depth 7 on a 500 px plot gives d = 35. Rotation 340 gives a = 20°, so x =
        // 35·sin 40° ≈ 22.5. Elevation 339 gives e = 21°, so y ≈ -23.4, and the back lies up and
        // to the right.
        const double d = std::clamp(View3D.Depth, 0, 100) / 100.0 * l.plot.width();
        const double pi = 3.14159265358979323846;
        // The clamps keep a and e within 0..90°, so the doubled angles' sines are never negative:
        // depth.x ≥ 0 and depth.y ≤ 0.
        const double a = (360 - std::clamp(View3D.Rotation, 270, 360)) * pi / 180;
        const double e = (360 - std::clamp(View3D.Elevation, 270, 360)) * pi / 180;
        l.depth = QPointF(d * std::sin(2 * a), -d * std::sin(2 * e));
        // The box's back must fit: the front gives way on the right and at the top.
        l.plot.setRight(l.plot.right() - std::max(0.0, l.depth.x()));
        l.plot.setTop(l.plot.top() - std::min(0.0, l.depth.y()));
        // Perspective 100 means the back face is half size; Zoom 10..500 becomes a factor of
        // 0.1..5.
        l.shrink = std::clamp(View3D.Perspective, 0, 100) / 200.0;
        l.zoom = std::clamp(View3D.Zoom, 10, 500) / 100.0;
        // Shrink and zoom both work around the middle of the box's depth.
        l.centre = l.plot.center() + l.depth * 0.5;
    }
    // Keeps the divisions by plot width and height in paint, ZoomRect and ScrollBy finite on a
    // tiny widget.
    if (l.plot.width() < 1)
        l.plot.setWidth(1);
    if (l.plot.height() < 1)
        l.plot.setHeight(1);
    return l;
}

// Recomputes the whole layout at the widget's size on each call.
QRectF TChart::PlotRect() const
{
    return MakeLayout(QSizeF(size())).plot;
}

// ---------------------------------------------------------------------------------------------
// Painting

TChart::TChart(QWidget* parent) : QWidget(parent)
{
    TitleFont = PixelFont(13, true);
    // Tracking makes mouseMoved fire without a button pressed; paint fills the whole panel, so Qt
    // need not erase first.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The default ranges; each call already goes through Changed.
    left_.SetMinMax(0, 100);
    right_.SetMinMax(0, 3);
    bottom_.SetMinMax(0, 60);
}

TChart::~TChart() = default;

TChartSeries& TChart::AddSeries()
{
    // Series are held by pointer, so the reference returned here stays valid when the vector
    // grows.
    series_.push_back(std::make_unique<TChartSeries>());
    Changed();
    return *series_.back();
}

void TChart::Changed()
{
    // update only schedules a paint, so many changes in a row cost one repaint.
    update();
}

void TChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
    // The rubber band is drawn in widget coordinates, outside paint's scaling, so only the screen
    // shows it.
    if (drag_ == Zooming) {
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(dragStart_, dragNow_).normalized());
    }
}

// Maps each visible point to pixels and keeps, for each integer pixel column, the first, lowest,
// highest and last point in index order. Equal indices are merged. Example: indices 5..8 in one
// column with y 50, 80, 20, 60 keep all four; had index 5 also been the highest, three would
// remain.
void TChart::DrawSeries(QPainter& p, const Layout& l, const TChartSeries& s, int slot, int slotCount) const
{
    const TChartAxis& vertical = s.VerticalAxis == TChartAxis::Right ? right_ : left_;
    const double bmin = bottom_.Minimum(), bmax = bottom_.Maximum();
    const auto [first, last] = s.VisibleRange(bmin, bmax);
    // Nothing to draw when no point is visible.
    if (last - first < 1)
        return;
    const double kx = l.plot.width() / Span(bmin, bmax);
    const double ky = l.plot.height() / Span(vertical.Minimum(), vertical.Maximum());
    const double x0 = l.plot.left(), y0 = l.plot.bottom(), vmin = vertical.Minimum();

    // Per pixel column the first, lowest, highest and last point, in drawing order.
    thread_local std::vector<QPointF> pts;
    pts.clear();
    long column = LONG_MIN;
    QPointF firstPt, lowPt, highPt, lastPt;
    size_t lowAt = 0, highAt = 0, firstAt = 0, lastAt = 0;
    auto flush = [&] {
        if (column == LONG_MIN)
            return;
        struct P { size_t at; QPointF pt; } four[4] = {{firstAt, firstPt}, {lowAt, lowPt}, {highAt, highPt}, {lastAt, lastPt}};
        std::sort(std::begin(four), std::end(four), [](const P& a, const P& b) { return a.at < b.at; });
        size_t prev = SIZE_MAX;
        for (const P& q : four)
            if (q.at != prev) {
                pts.push_back(q.pt);
                prev = q.at;
            }
    };
    for (size_t i = first; i < last; ++i) {
        const QPointF pt(x0 + (s.X(i) - bmin) * kx, y0 - (s.Y(i) - vmin) * ky);
        // The clamp keeps far-off points inside long range before flooring.
        const long c = long(std::floor(std::clamp(pt.x(), -1e9, 1e9)));
        if (c != column) {
            flush();
            column = c;
            firstPt = lowPt = highPt = lastPt = pt;
            firstAt = lowAt = highAt = lastAt = i;
            continue;
        }
        // Screen y grows downward, so a larger y is a lower value.
        if (pt.y() > lowPt.y()) {
            lowPt = pt;
            lowAt = i;
        }
        if (pt.y() < highPt.y()) {
            highPt = pt;
            highAt = i;
        }
        lastPt = pt;
        lastAt = i;
    }
    flush();
    if (pts.empty())
        return;

    // A width from the store is bounded: a wild value would only smear the plot.
    QPen pen(s.Color, std::clamp(s.Width, 1, 16));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    if (!View3D.Enabled) {
        p.setPen(pen);
        // A single kept point draws as a dot, since a polyline needs two.
        if (pts.size() == 1)
            p.drawPoint(pts[0]);
        else
            p.drawPolyline(pts.data(), int(pts.size()));
        return;
    }
    // In 3D each pen is a ribbon in its own slice of the box's depth.
    const double z0 = double(slot) / std::max(1, slotCount), z1 = double(slot + 1) / std::max(1, slotCount);
    QPolygonF front, ribbon;
    front.reserve(qsizetype(pts.size()));
    ribbon.reserve(qsizetype(pts.size() * 2));
    // The ribbon runs along the front edge, then back along the rear edge in reverse, closing a
    // band.
    for (const QPointF& q : pts) {
        front.append(l.Project(q, z0));
        ribbon.append(front.back());
    }
    for (auto it = pts.rbegin(); it != pts.rend(); ++it)
        ribbon.append(l.Project(*it, z1));
    p.setPen(Qt::NoPen);
    // The band is filled in a darker shade, and the line is drawn over its front edge.
    p.setBrush(s.Color.darker(150));
    p.drawPolygon(ribbon);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    p.drawPolyline(front);
}

void TChart::paint(QPainter& painter, const QRectF& target) const
{
    // The layout is built at the widget's width and at the target height divided by the scale, so
    // a taller target gets a taller chart, not a stretched one. Example: widget 400x300 into
    // 800x800 gives scale 2 and a 400x400 layout.
    const QSizeF base(std::max(1, width()), std::max(1, height()));
    const double scale = target.width() > 0 ? target.width() / base.width() : 1;
    const QSizeF size(base.width(), target.height() / scale);
    const Layout l = MakeLayout(size);

    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    painter.setClipRect(l.panel);
    // Walls and grids are drawn without antialiasing to keep one-pixel lines sharp; series switch
    // it on below.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(l.panel, PanelColor);

    // Title.
    if (!Title.isEmpty()) {
        painter.setFont(TitleFont);
        painter.setPen(TitleColor);
        painter.drawText(l.title, Qt::AlignHCenter | Qt::AlignVCenter, Title);
    }

    const QRectF& pr = l.plot;
    auto proj = [&](double x, double y, double z) { return l.Project(QPointF(x, y), z); };
    // In 2D everything lies at depth 0.
    const double back = View3D.Enabled ? 1 : 0;
    // Walls: the back wall, and in 3D the left wall and the floor.
    painter.setPen(QPen(Qt::black, 0));
    if (View3D.Enabled) {
        painter.setBrush(LeftWallColor);
        painter.drawPolygon(QPolygonF({proj(pr.left(), pr.top(), 0), proj(pr.left(), pr.top(), 1),
                                       proj(pr.left(), pr.bottom(), 1), proj(pr.left(), pr.bottom(), 0)}));
        painter.setBrush(BottomWallColor);
        painter.drawPolygon(QPolygonF({proj(pr.left(), pr.bottom(), 0), proj(pr.left(), pr.bottom(), 1),
                                       proj(pr.right(), pr.bottom(), 1), proj(pr.right(), pr.bottom(), 0)}));
    }
    painter.setBrush(BackWallColor);
    painter.drawPolygon(QPolygonF({proj(pr.left(), pr.top(), back), proj(pr.right(), pr.top(), back),
                                   proj(pr.right(), pr.bottom(), back), proj(pr.left(), pr.bottom(), back)}));
    painter.setBrush(Qt::NoBrush);

    // Grids, on the back wall (and across the left wall and the floor in 3D).
    const QFontMetricsF lm(l.labelFont);
    // Bottom labels are spaced by the width of the maximum's label plus 14 px; vertical labels by
    // the text height plus 8.
    const std::vector<double> bticks = bottom_.Ticks(pr.width(), lm.horizontalAdvance(bottom_.Label(bottom_.Maximum())) + 14);
    const std::vector<double> lticks = left_.Ticks(pr.height(), lm.height() + 8);
    const std::vector<double> rticks = right_.Ticks(pr.height(), lm.height() + 8);
    const double kx = pr.width() / Span(bottom_.Minimum(), bottom_.Maximum());
    auto xOf = [&](double v) { return pr.left() + (v - bottom_.Minimum()) * kx; };
    auto yOf = [&](const TChartAxis& a, double v) {
        return pr.bottom() - (v - a.Minimum()) * pr.height() / Span(a.Minimum(), a.Maximum());
    };
    auto vline = [&](double x) {
        if (View3D.Enabled)
            painter.drawLine(proj(x, pr.bottom(), 0), proj(x, pr.bottom(), 1));
        painter.drawLine(proj(x, pr.bottom(), back), proj(x, pr.top(), back));
    };
    auto hline = [&](double y) {
        if (View3D.Enabled)
            painter.drawLine(proj(pr.left(), y, 0), proj(pr.left(), y, 1));
        painter.drawLine(proj(pr.left(), y, back), proj(pr.right(), y, back));
    };
    // Minor lines start one step before the first tick so the gap below it is filled; the fmod
    // test skips positions on a major tick. Example: step 10 and one minor gives minor 5, and 5 is
    // drawn while 0 and 10 are skipped.
    if (bottom_.MinorGridVisible && bottom_.MinorTickCount > 0 && bticks.size() >= 2) {
        painter.setPen(QPen(bottom_.MinorGridColor, 0, bottom_.MinorGridStyle));
        const double step = bticks[1] - bticks[0];
        const double minor = step / (bottom_.MinorTickCount + 1);
        for (double v = bticks[0] - step; v <= bottom_.Maximum(); v += minor)
            if (v >= bottom_.Minimum() && std::fmod(std::abs(v - bticks[0]) + minor * 0.01, step) > minor * 0.02)
                vline(xOf(v));
    }
    // Major grids come after the minor ones and draw over them.
    if (left_.GridVisible) {
        painter.setPen(QPen(left_.GridColor, 0, left_.GridStyle));
        for (double v : lticks)
            hline(yOf(left_, v));
    }
    if (right_.GridVisible) {
        painter.setPen(QPen(right_.GridColor, 0, right_.GridStyle));
        for (double v : rticks)
            hline(yOf(right_, v));
    }
    if (bottom_.GridVisible) {
        painter.setPen(QPen(bottom_.GridColor, 0, bottom_.GridStyle));
        for (double v : bticks)
            vline(xOf(v));
    }

    // Series, clipped to the box.
    {
        // save and restore keep the series clip and antialiasing from reaching the labels.
        painter.save();
        QRectF clip = pr;
        if (View3D.Enabled) {
            QPolygonF box({proj(pr.left(), pr.top(), 0), proj(pr.right(), pr.top(), 0), proj(pr.right(), pr.bottom(), 0),
                           proj(pr.left(), pr.bottom(), 0), proj(pr.left(), pr.top(), 1), proj(pr.right(), pr.top(), 1),
                           proj(pr.right(), pr.bottom(), 1), proj(pr.left(), pr.bottom(), 1)});
            // In 3D the clip is the bounding rectangle of all eight projected corners; the 1 px
            // margin leaves room for line width.
            clip = box.boundingRect();
        }
        painter.setClipRect(clip.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The slot is the index in legendItems, so the first active series is at the front.
        const int slotCount = int(l.legendItems.size());
        // In 3D the pens further back are drawn first.
        for (int k = slotCount - 1; k >= 0; --k)
            DrawSeries(painter, l, *series_[size_t(l.legendItems[size_t(k)])], k, slotCount);
        painter.restore();
    }

    // Axis labels and titles, at the front of the box.
    painter.setFont(l.labelFont);
    const double lh = lm.height();
    if (bottom_.Visible) {
        painter.setPen(bottom_.LabelColor);
        for (double v : bticks) {
            const QString t = bottom_.Label(v);
            const QPointF at = proj(xOf(v), pr.bottom(), 0);
            const double w = lm.horizontalAdvance(t);
            // Each bottom label is centred under its tick on the front edge.
            painter.drawText(QRectF(at.x() - w / 2 - 2, at.y() + 2, w + 4, lh), Qt::AlignCenter, t);
        }
        if (!bottom_.Title.isEmpty()) {
            painter.setFont(l.axisTitleFont);
            painter.setPen(bottom_.TitleColor);
            painter.drawText(QRectF(pr.left(), pr.bottom() + lh + 2, pr.width(), QFontMetricsF(l.axisTitleFont).height()),
                             Qt::AlignHCenter | Qt::AlignTop, bottom_.Title);
            painter.setFont(l.labelFont);
        }
    }
    if (left_.Visible) {
        painter.setPen(left_.LabelColor);
        for (double v : lticks) {
            const QPointF at = proj(pr.left(), yOf(left_, v), 0);
            // A 200 px box, right-aligned, ending 4 px left of the axis.
            painter.drawText(QRectF(at.x() - 200 - 4, at.y() - lh / 2, 200, lh), Qt::AlignRight | Qt::AlignVCenter,
                             left_.Label(v));
        }
        if (!left_.Title.isEmpty()) {
            painter.setFont(l.axisTitleFont);
            painter.setPen(left_.TitleColor);
            const QFontMetricsF tm(l.axisTitleFont);
            const double w = tm.horizontalAdvance(left_.Title);
            // The title sits left of the widest extreme label, matching the room MakeLayout
            // reserved.
            const double labels = std::max(lm.horizontalAdvance(left_.Label(left_.Maximum())),
                                           lm.horizontalAdvance(left_.Label(left_.Minimum())));
            painter.drawText(QRectF(pr.left() - labels - 10 - w, pr.center().y() - tm.height() / 2, w + 2, tm.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, left_.Title);
            painter.setFont(l.labelFont);
        }
    }
    if (right_.Visible) {
        painter.setPen(right_.LabelColor);
        // In 3D the right labels follow the back of the box; in 2D the shift is zero.
        const QPointF shift = proj(pr.right(), pr.top(), back) - proj(pr.right(), pr.top(), 0);
        for (double v : rticks) {
            const QPointF at = proj(pr.right(), yOf(right_, v), 0) + shift;
            painter.drawText(QRectF(at.x() + 4, at.y() - lh / 2, 200, lh), Qt::AlignLeft | Qt::AlignVCenter, right_.Label(v));
        }
        if (!right_.Title.isEmpty()) {
            painter.setFont(l.axisTitleFont);
            painter.setPen(right_.TitleColor);
            const QFontMetricsF tm(l.axisTitleFont);
            const double w = tm.horizontalAdvance(right_.Title);
            // The right title is flush with the panel's right edge.
            painter.drawText(QRectF(size.width() - w - 3, pr.center().y() + shift.y() - tm.height() / 2, w + 2, tm.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, right_.Title);
        }
    }

    // Legend: one entry per pen drawn.
    if (!l.legend.isEmpty()) {
        // The legend follows legendItems, the same order as the series slots.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 0));
        painter.setBrush(LegendColor);
        painter.drawRect(l.legend);
        painter.setFont(l.legendFont);
        double y = l.legend.top() + 3;
        for (int i : l.legendItems) {
            const TChartSeries& s = *series_[size_t(i)];
            painter.setPen(QPen(s.Color, 2));
            painter.drawLine(QPointF(l.legend.left() + 4, y + l.legendLine / 2), QPointF(l.legend.left() + 18, y + l.legendLine / 2));
            // Readable on the screen's dark legend and on paper's light one alike.
            painter.setPen(LegendColor.lightness() > 150 ? QColor(Qt::black) : QColor(Qt::white));
            painter.drawText(QRectF(l.legend.left() + 22, y, l.legend.width() - 24, l.legendLine),
                             Qt::AlignLeft | Qt::AlignVCenter, s.Title);
            y += l.legendLine;
        }
        painter.setBrush(Qt::NoBrush);
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Zoom and scroll

void TChart::ZoomRect(const QRectF& area)
{
    // The area is clipped to the plot; anything under a pixel wide or tall is ignored.
    const QRectF pr = PlotRect();
    const QRectF a = area.normalized().intersected(pr);
    if (a.width() < 1 || a.height() < 1)
        return;
    // Ranges are saved only on the first zoom, so UndoZoom after several zooms returns to the
    // unzoomed view.
    if (!zoomed_) {
        saved_[0] = {left_.Minimum(), left_.Maximum()};
        saved_[1] = {right_.Minimum(), right_.Maximum()};
        saved_[2] = {bottom_.Minimum(), bottom_.Maximum()};
        zoomed_ = true;
    }
    auto fromX = [&](double px) { return bottom_.Minimum() + (px - pr.left()) / pr.width() * Span(bottom_.Minimum(), bottom_.Maximum()); };
    // Pixel y runs downward, so the area's bottom gives each vertical axis its new minimum.
    auto fromY = [&](TChartAxis& ax, double py) { return ax.Minimum() + (pr.bottom() - py) / pr.height() * Span(ax.Minimum(), ax.Maximum()); };
    const double bmin = fromX(a.left()), bmax = fromX(a.right());
    const double lmin = fromY(left_, a.bottom()), lmax = fromY(left_, a.top());
    const double rmin = fromY(right_, a.bottom()), rmax = fromY(right_, a.top());
    // A normalized area maps to ascending values, so these calls do not throw.
    bottom_.SetMinMax(bmin, bmax);
    left_.SetMinMax(lmin, lmax);
    right_.SetMinMax(rmin, rmax);
    emit zoomed();
}

void TChart::UndoZoom()
{
    // undoZoomed is emitted even when there was no zoom to undo.
    if (zoomed_) {
        left_.SetMinMax(saved_[0].first, saved_[0].second);
        right_.SetMinMax(saved_[1].first, saved_[1].second);
        bottom_.SetMinMax(saved_[2].first, saved_[2].second);
        zoomed_ = false;
    }
    emit undoZoomed();
}

void TChart::ScrollBy(double dx, double dy)
{
    const QRectF pr = PlotRect();
    bool moved = false;
    auto move = [&](TChartAxis& ax, double pixels, double length) {
        if (pixels == 0)
            return;
        // Example: a 600 px plot showing 60 units, dragged 30 px right (dx = 30), gives delta -3,
        // and the range moves 3 units earlier.
        const double delta = pixels / length * Span(ax.Minimum(), ax.Maximum());
        const double nmin = ax.Minimum() + delta, nmax = ax.Maximum() + delta;
        // Each axis is asked separately, so one may move while another stays.
        if (AllowScroll && !AllowScroll(ax, nmin, nmax))
            return;
        ax.SetMinMax(nmin, nmax);
        moved = true;
    };
    // Dragging to the right shows earlier times; dragging down shows higher values.
    move(bottom_, -dx, pr.width());
    move(left_, dy, pr.height());
    move(right_, dy, pr.height());
    // scrolled fires only when at least one axis moved.
    if (moved)
        emit scrolled();
}

void TChart::mousePressEvent(QMouseEvent* event)
{
    // The left button draws a zoom rectangle and the right button scrolls; other buttons go to
    // QWidget.
    if (event->button() == Qt::LeftButton)
        drag_ = Zooming;
    else if (event->button() == Qt::RightButton)
        drag_ = Scrolling;
    else
        return QWidget::mousePressEvent(event);
    dragStart_ = dragNow_ = event->position().toPoint();
    event->accept();
}

void TChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (drag_ == Scrolling) {
        // Only the movement since the last event is passed, so scrolling builds up step by step.
        ScrollBy(at.x() - dragNow_.x(), at.y() - dragNow_.y());
        dragNow_ = at;
    } else if (drag_ == Zooming) {
        dragNow_ = at;
        update();
    }
    // Emitted on every move, with or without a drag.
    emit mouseMoved(at);
}

void TChart::mouseReleaseEvent(QMouseEvent* event)
{
    const auto was = drag_;
    // drag_ is cleared first, so a repaint during the zoom draws no rubber band.
    drag_ = None;
    if (was == Zooming) {
        dragNow_ = event->position().toPoint();
        const QPoint d = dragNow_ - dragStart_;
        // Drawn right and down: zoom in; drawn back to the left or up: undo.
        if (d.x() > 3 && d.y() > 3)
            ZoomRect(QRectF(dragStart_, dragNow_));
        else if (d.x() < -3 || d.y() < -3)
            UndoZoom();
        update();
    }
    event->accept();
}

} // namespace qorm
