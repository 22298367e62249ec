// The chart settings dialog: which pens the trend chart draws (at most ten), their colours and
// widths, the grids, the walls and the 3D view. Every change shows on the chart at once; OK
// stores the values for the terminal, Cancel puts the chart back as it was when the dialog
// opened.
#pragma once

#include <QColor>
#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QColorDialog;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace qorm {

class TColorBox;
class TChart;

class TfChartSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int PenCount = 13;
    static constexpr int MaxActivePens = 10;

    explicit TfChartSettings(QWidget* parent = nullptr);
    ~TfChartSettings() override;

    // Loads the stored values (FormShow) and runs the dialog modally.
    int ShowModal();
    // The terminal load renames the I/O pens.
    void SetIOTitles(const QStringList& inputs, const QStringList& outputs);
    QString PenTitle(int item) const;

    int TerminalNumber() const { return terminal_; }
    int ActivePens() const { return activePens_; }

    // --- handlers ---
    void FormShow();
    void bOKClick();
    void bCancelClick();
    void PenCheckChanged(QListWidgetItem* item);
    void PenBoxMouseUp(int item);
    void BGBoxMouseUp(int tag);
    void ckLGridClick();
    void ckBGridClick();
    void ck3DViewClick();
    void UpDownChanged(int item, int width);

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Look;
    TChart* Chart() const;
    bool PickColor(TColorBox* box);

    QPushButton *bOK, *bCancel;
    QListWidget* ckbVars;
    std::array<TColorBox*, PenCount> Shapes{};
    std::array<QSpinBox*, PenCount> UpDowns{};
    TColorBox *shBack, *shLeft, *shBottom, *shLGrid, *shBGrid;
    QCheckBox *ckLGrid, *ckBGrid, *ck3DView;
    QColorDialog* dlgColor;

    int terminal_ = 0;
    int activePens_ = 0;
    bool loading_ = false;
    std::unique_ptr<Look> snapshot_;
};

extern TfChartSettings* fChartSettings;

} // namespace qorm
