#include "remote/trend/TfChartSettings.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace qorm {

TfChartSettings* fChartSettings = nullptr;

TfChartSettings::TfChartSettings(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Chart Settings"));
    resize(378, 274);
    auto* layout = new QVBoxLayout(this);
    ckbVars = new QListWidget(this);
    for (const char* t : {"Weight", "Scale A", "Scale B", "Scale C", "Scale D", "Input 1", "Input 2",
                          "Input 3", "Input 4", "Output 1", "Output 2", "Output 3", "Output 4"}) {
        auto* item = new QListWidgetItem(QString::fromLatin1(t), ckbVars);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(ckbVars);
}

} // namespace qorm
