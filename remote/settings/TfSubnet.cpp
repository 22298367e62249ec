#include "remote/settings/TfSubnet.h"

#include "remote/panel/PanelLogic.h"
#include "remote/settings/DialogControls.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/QtText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace qorm {

TfSubnet* fSubnet = nullptr;

TfSubnet::TfSubnet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Net Scan"));
    // Wide enough for the title beside a frame's icon and buttons; the controls stay centred.
    const int widen = 64;
    setFixedSize(136 + widen, 99);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    eSubnet = new QLineEdit(this);
    eSubnet->setObjectName(QStringLiteral("eSubnet"));
    eSubnet->setInputMask(QStringLiteral("999.999.999;_"));
    eSubnet->setMaxLength(11);
    eSubnet->setGeometry(30, 8, 98, 22);
    eSubnet->setToolTip(QStringLiteral("IP of Class C subnet"));
    lSubnet = NewLabel(this, "lSubnet", QStringLiteral("&IP"), eSubnet, 8, 10, 20, 17);
    udTimeout = NewUpDown(this, "udTimeout", 50, 2000, 50, QStringLiteral("Wait this long at each IP"));
    udTimeout->setGeometry(8, 56, 66, 24);
    lTimeout = NewLabel(this, "lTimeout", QStringLiteral("&Timeout (msec)"), udTimeout, 8, 38, 120, 16);

    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setGeometry(80, 56, 48, 24);
    bOK->setDefault(true);
    connect(bOK, &QPushButton::clicked, this, [this] { Guard([this] { bOKClick(); }); });
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->move(control->pos() + QPoint(widen / 2, 0));
}

int TfSubnet::ShowModal()
{
    return ExecModal(*this);
}

QString TfSubnet::SubnetText() const
{
    return MaskedText(*eSubnet);
}

void TfSubnet::SetSubnetText(const QString& text)
{
    eSubnet->setText(text);
}

int TfSubnet::Timeout() const
{
    return udTimeout->value();
}

void TfSubnet::SetTimeout(int ms)
{
    udTimeout->setValue(ms);
}

void TfSubnet::bOKClick()
{
    // A wait typed over the up-down that is not one of its values would leave the scan
    // without a wait: refused here, before any scan starts.
    if (!udTimeout->hasAcceptableInput()) {
        const QString typed = udTimeout->text();
        udTimeout->setFocus();
        ShowError(QStringLiteral("'%1' is not a valid wait: give %2 to %3 msec")
                      .arg(typed)
                      .arg(udTimeout->minimum())
                      .arg(udTimeout->maximum()));
        return;
    }
    // A part above 255 would be scanned as its low 8 bits: a subnet never typed. An incomplete
    // subnet goes through: the scan then ends at once.
    const QString subnet = SubnetText();
    if (!subnet.contains(QLatin1Char(' ')) && !panel::IsSubnet(FromQString(subnet))) {
        eSubnet->setFocus();
        ShowError(QStringLiteral("'%1' is not a valid subnet: give each part 0 to 255").arg(subnet));
        return;
    }
    accept();
}

} // namespace qorm
