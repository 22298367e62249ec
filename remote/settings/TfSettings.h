// The settings dialog: here only what the main window uses of it (see remote/README.md).
#pragma once

#include <QDialog>

namespace qorm {

class TfSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfSettings(QWidget* parent = nullptr);

    // Shows the dialog modally; QDialog::Accepted when it was closed with OK.
    int ShowModal();
    int ShowModalCount() const { return shown_; }


private:
    int shown_ = 0;
};

extern TfSettings* fSettings;

} // namespace qorm
