// The trend window: a 13-pen recorder of the selected terminal's weight, scale weights and I/O
// points, with a start trigger, span and scrolling, zoom, the left axis maximum, per-terminal
// chart values and chart printing. The main window's poll feeds it through the methods below.
#pragma once

#include "remote/trend/TrendHost.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace qorm {

class TChart;
class TChartAxis;
class TSkinButton;
class TSkinFace;
class TSkinStore;
struct TDeviceCaps;

// Where a chart print puts its header and its chart on the page, in device units relative to
// the printable area's top-left corner.
struct TChartPrintLayout {
    QPoint Header;
    QRect Chart;
};
TChartPrintLayout ChartPrintLayout(const TDeviceCaps& caps, int headerWidth);

class TfTrend : public QWidget {
    Q_OBJECT
public:
    static constexpr int ItemCount = 13;
    static constexpr int MaximumLow = 10, MaximumHigh = 400000;
    static constexpr int SpanLow = 1, SpanHigh = 60;

    explicit TfTrend(const TSkinStore* skins, QWidget* parent = nullptr);
    ~TfTrend() override;

    // --- operations of the other windows ---
    void ClearChart();
    void LoadChartSettings(int terminal);
    // Saves the span, the auto-scroll switch and the left maximum for the terminal shown.
    void FormClose();
    // The terminal load: titles of the I/O items (four labels each, missing ones empty).
    void SetIOTitles(const QStringList& inputs, const QStringList& outputs);
    // The terminal load: trigger off, no trigger source, recording off and switchable.
    void ResetRecording();

    // --- the poll ---
    // One point of item 0..12 at the recording time, when the window records and the pen is on.
    void Feed(int item, double value);
    // The weight or scale item (0..4) the armed trigger watches, while the window is shown and
    // not recording; -1 otherwise.
    int ArmedWeightItem() const;
    // True when a weight trigger with this reference fires for this sample.
    bool WeightChangeExceeded(int reference, int sample) const;
    // True when the trigger is armed on this I/O item (5..12), whatever the window shows.
    bool ArmedOn(int item) const;
    void FireTrigger();
    // The end of a recorded tick: the one-hour limit, auto-scroll and the time step.
    void AdvanceTime(double seconds);

    // --- state ---
    bool Recording() const;
    double ElapsedSeconds() const { return elapsed_; }
    int TerminalNumber() const { return terminal_; }
    int SpanSeconds() const { return spanSeconds_; }
    TChart& Chart() { return *chart_; }
    const TChart& Chart() const { return *chart_; }

    // Where the window sits (the main window's bottom edge); it keeps itself there.
    std::function<QPoint()> PinnedPlace;

    // --- handlers ---
    void bExitClick();
    void bSettingsClick();
    void bPrintClick();
    void bClearClick();
    void ckRecordClick();
    void ckTriggeredClick();
    void cbTriggerChange();
    void SpanChange();
    void udClick();
    void bScrollLeftClick();
    void bScrollRightClick();
    bool ChartAllowScroll(const TChartAxis& axis, double newMinimum, double newMaximum) const;
    void ChartZoom();
    void ChartUndoZoom();
    void eMaxExit();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm(const TSkinStore* skins);
    void FormShow();
    void SetSpanTextColor(bool hot);
    // The keyboard back to the main window's typing line.
    void FocusBack();
    int ItemValue(int item) const;

    TSkinFace* sknTrend;
    TSkinButton *bExit, *bSettings, *bPrint, *bClear, *bScrollLeft, *bScrollRight;
    QLabel *lSpan, *lSpanSec, *lGoing, *lWeightChangeUnits, *lMax;
    TChart* chart_;
    QLineEdit* eMax;
    QCheckBox *ckRecord, *ckTriggered, *ckAutoScroll;
    QSpinBox *udSpanSec, *udWeightChange;
    QComboBox* cbTrigger;

    int terminal_ = 0;
    double elapsed_ = 0;
    int prevSpanSeconds_ = 0;
    int spanSeconds_ = 0;
};

extern TfTrend* fTrend;

} // namespace qorm
