// The settings dialog: here only what the main window uses of it (see remote/README.md).
#pragma once

#include <QDialog>

#include <functional>

namespace qorm {

class TfSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfSettings(QWidget* parent = nullptr);

    // Shows the dialog modally; QDialog::Accepted when it was closed with OK.
    int ShowModal();
    // Answers the dialog instead of the user (tests): called in place of the modal loop.
    std::function<int()> ModalScript;
    int ShowModalCount() const { return shown_; }


private:
    int shown_ = 0;
};

extern TfSettings* fSettings;

} // namespace qorm
