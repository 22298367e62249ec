#include "remote/trend/TfTrend.h"

#include "platform/skin/SkinFace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

namespace qorm {

TfTrend* fTrend = nullptr;

namespace {
const char* const kItemTitles[TfTrend::ItemCount] = {
    "Weight", "Scale A", "Scale B", "Scale C", "Scale D", "Input 1", "Input 2",
    "Input 3", "Input 4", "Output 1", "Output 2", "Output 3", "Output 4"};
// 0x00BBGGRR colours of the pens at design.
const QColor kItemColors[TfTrend::ItemCount] = {
    QColor(0xC0, 0xC0, 0xC0), QColor(0xFF, 0, 0), QColor(0, 0xFF, 0), QColor(0, 0, 0xFF),
    QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0x80, 0x80), QColor(0xA0, 0xFF, 0xA0),
    QColor(0x80, 0x80, 0xFF), QColor(0, 0, 0), QColor(0x80, 0, 0), QColor(0, 0x80, 0),
    QColor(0, 0, 0x80), QColor(0xFF, 0, 0xFF)};
} // namespace

TfTrend::TfTrend(const TSkinStore* skins, QWidget* parent) : QWidget(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Qorm Remote Trend"));
    resize(531, 280);
    sknTrend = new TSkinFace(this);
    sknTrend->SetStore(skins);
    sknTrend->SetBitmapName(QStringLiteral("Face_Trend.bmp"));
    auto* note = new QLabel(QStringLiteral("Trend chart: not part of this build yet"), sknTrend);
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: #8a909a"));
    note->setGeometry(40, 120, 440, 20);
    note->setAlignment(Qt::AlignCenter);

    ckRecord = new QCheckBox(QStringLiteral("&Recording"), sknTrend);
    ckRecord->setGeometry(20, 250, 100, 20);
    ckTriggered = new QCheckBox(QStringLiteral("&Trigger recording when"), sknTrend);
    ckTriggered->setGeometry(220, 250, 170, 20);
    ckTriggered->setEnabled(false);
    cbTrigger = new QComboBox(sknTrend);
    for (const char* t : kItemTitles)
        cbTrigger->addItem(QString::fromLatin1(t));
    cbTrigger->setCurrentIndex(-1);
    cbTrigger->setGeometry(220, 8, 100, 20);
    ckAutoScroll = new QCheckBox(QStringLiteral("AutoScroll"), sknTrend);
    ckAutoScroll->setChecked(true);
    ckAutoScroll->setGeometry(340, 8, 100, 20);
    udWeightChange = new QSpinBox(sknTrend);
    udWeightChange->setRange(100, 10000);
    udWeightChange->setSingleStep(100);
    udWeightChange->setValue(100);
    udWeightChange->hide();
    udSpanSec = new QSpinBox(sknTrend);
    udSpanSec->setRange(1, 60);
    udSpanSec->setValue(10);
    udSpanSec->setGeometry(120, 250, 44, 20);
    for (int i = 0; i < ItemCount; ++i) {
        Series[i].Title = QString::fromLatin1(kItemTitles[i]);
        Series[i].Color = kItemColors[i];
        Series[i].Active = i == 0 || (i >= 5 && i <= 8);
    }
}

void TfTrend::ClearChart()
{
    ckRecord->setChecked(false);
    for (auto& s : Series)
        s.Points.clear();
    ElapsedSeconds = 0;
    ckTriggered->setChecked(false);
    cbTrigger->setCurrentIndex(-1);
}

void TfTrend::LoadChartSettings(int terminal)
{
    ++loads_;
    TerminalNumber = terminal;
}

void TfTrend::FormClose()
{
    ++closes_;
}

void TfTrend::showEvent(QShowEvent* event)
{
    if (PinnedPlace)
        move(PinnedPlace());
    QWidget::showEvent(event);
}

void TfTrend::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

} // namespace qorm
