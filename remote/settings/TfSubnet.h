// The net-scan dialog: the class C subnet to scan and the wait at each address. It has no
// Cancel button: its close box cancels.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qorm {

class TfSubnet : public QDialog {
    Q_OBJECT
public:
    explicit TfSubnet(QWidget* parent = nullptr);

    // Shows the dialog modally; QDialog::Accepted when OK closed it.
    int ShowModal();

    // The subnet as typed: three groups of three digits with their dots, unfilled positions
    // as blanks ("192.168.  1").
    QString SubnetText() const;
    void SetSubnetText(const QString& text);
    // The wait at each address in milliseconds (the up-down's position, 50..2000).
    int Timeout() const;
    void SetTimeout(int ms);

    void bOKClick();

private:
    QLineEdit* eSubnet;
    QLabel* lSubnet;
    QLabel* lTimeout;
    QSpinBox* udTimeout; // with its edit eTimeout
    QPushButton* bOK;
};

extern TfSubnet* fSubnet;

} // namespace qorm
