// The chart settings dialog: here only what the main window uses of it (see remote/README.md).
#pragma once

#include <QDialog>

class QListWidget;

namespace qorm {

class TfChartSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfChartSettings(QWidget* parent = nullptr);
    QListWidget* ckbVars; // the 13 pens, one checkable entry each

};

extern TfChartSettings* fChartSettings;

} // namespace qorm
