// The remote-name dialog: the name a sent file gets on the terminal.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qorm::app {

class TfRemFile : public QDialog {
    Q_OBJECT
public:
    explicit TfRemFile(QWidget* parent = nullptr);

    QLineEdit* eFileName;
    QPushButton* bOK;
    QLabel* lError; // why a name was refused; hidden until then

    // OK with a name that would break the FTP command is refused here and the dialog stays.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace qorm::app
