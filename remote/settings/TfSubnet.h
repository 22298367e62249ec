// The net-scan dialog: here only what the main window uses of it (see remote/README.md).
#pragma once

#include <QDialog>

namespace qorm {

class TfSubnet : public QDialog {
    Q_OBJECT
public:
    explicit TfSubnet(QWidget* parent = nullptr);

};

extern TfSubnet* fSubnet;

} // namespace qorm
