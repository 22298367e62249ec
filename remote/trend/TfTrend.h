// The trend window: here only the members the main window's poll and terminal load use
// (see remote/README.md).
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace qorm {

class TSkinFace;
class TSkinStore;

// One recorded line: trend item i is Series[i].
struct TTrendSeries {
    QString Title;
    QColor Color;
    bool Active = false;
    std::vector<QPointF> Points;
    void AddXY(double x, double y) { Points.emplace_back(x, y); }
};

struct TTrendAxis {
    double Minimum = 0, Maximum = 60;
};

class TfTrend : public QWidget {
    Q_OBJECT
public:
    static constexpr int ItemCount = 13;
    explicit TfTrend(const TSkinStore* skins, QWidget* parent = nullptr);

    TSkinFace* sknTrend;
    QCheckBox* ckRecord;
    QCheckBox* ckTriggered;
    QCheckBox* ckAutoScroll;
    QComboBox* cbTrigger;
    QSpinBox* udWeightChange;
    QSpinBox* udSpanSec;
    std::array<TTrendSeries, ItemCount> Series;
    TTrendAxis BottomAxis;
    double ElapsedSeconds = 0;
    int TerminalNumber = 0;

    void ClearChart();
    void LoadChartSettings(int terminal);
    void FormClose();
    int LoadChartSettingsCount() const { return loads_; }
    int FormCloseCount() const { return closes_; }

    // Where the window sits when shown (the main window's bottom edge).
    std::function<QPoint()> PinnedPlace;


protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int loads_ = 0, closes_ = 0;
};

extern TfTrend* fTrend;

} // namespace qorm
