#include "remote/settings/TfSubnet.h"

namespace qorm {

TfSubnet* fSubnet = nullptr;

TfSubnet::TfSubnet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Net Scan"));
}

} // namespace qorm
