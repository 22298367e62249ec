/*
 * Runs the frameless, skinned trend window: a chart of 13 series that a host fills while
 * recording, plus span, scroll, zoom, a left-axis maximum, a record trigger and printing. The host
 * is installed through SetTrendHost and is asked for the selected terminal, the terminal names, a
 * weight-unit field and trigger values. It feeds the chart through Feed for samples and
 * AdvanceTime for the clock, and ArmedWeightItem, WeightChangeExceeded, ArmedOn and FireTrigger
 * let it start a recording from a trigger. A program show clears the chart and loads the
 * terminal's values from the store; closing saves the span, auto-scroll and left maximum.
 */
#include "remote/trend/TfTrend.h"

#include "remote/trend/TfChartSettings.h"
#include "remote/trend/TrendItems.h"

#include "platform/core/Application.h"
#include "platform/core/CompanionFocus.h"
#include "platform/core/Dialogs.h"
#include "platform/core/QtText.h"
#include "platform/core/Text.h"
#include "platform/chart/Chart.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/registry/Registry.h"
#include "platform/sound/Sound.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPrinter>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace qorm {

TfTrend* fTrend = nullptr;

namespace {

// Set by SetTrendHost. Every use checks it, so with no host the window uses terminal 0, has no
// terminal names and gets 0 for every trigger value.
ITrendHost* gHost = nullptr;

const char* const kRootKey = "SOFTWARE\\Qorm\\Qorm Remote";

// Pens at design, 0x00BBGGRR.
const TColor kItemColors[TfTrend::ItemCount] = {0xC0C0C0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF,
                                                0x8080FF, 0xA0FFA0, 0xFF8080, 0x000000, 0x000080,
                                                0x008000, 0x800000, 0xFF00FF};

const QColor kSpanText = ToQColor(0x353535);
const QColor kSpanHot = ToQColor(0x00FFFF);
// The unit titles whose weight axis stops at the largest weight a terminal shows.
const QString kWeightUnits = QStringLiteral("lb oz t kg g mg");

std::string TerminalKey(int n)
{
    return std::string(kRootKey) + "\\Qor" + std::to_string(n);
}

// Wraps f in a callable that ignores any signal arguments, so one form serves clicked(bool),
// toggled(bool) and signals without arguments, each running f under Guard.
template <typename F>
auto Guarded(F f)
{
    return [f](auto&&...) { Guard(f); };
}

QFont FormFont(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The up-down of the span: an arrow click is an event of its own (it plays the click).
class TSpanUpDown : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    std::function<void()> onArrow;
    // QSpinBox calls stepBy for the arrow buttons, the arrow keys and the wheel, so each of these
    // plays the click; typing a value does not.
    void stepBy(int steps) override
    {
        QSpinBox::stepBy(steps);
        if (onArrow)
            onArrow();
    }
};

} // namespace

ITrendHost* TrendHost()
{
    return gHost;
}

void SetTrendHost(ITrendHost* host)
{
    gHost = host;
}

TChartPrintLayout ChartPrintLayout(const TDeviceCaps& caps, int headerWidth)
{
    // Integer halves, as the page was always laid out; the header is half an inch down,
    // measured with the horizontal resolution.
    TChartPrintLayout l;
    l.Header = QPoint(caps.PhysicalWidth / 2 - headerWidth / 2 - caps.PhysicalOffsetX,
                      caps.LogPixelsX / 2 - caps.PhysicalOffsetY);
    // Example: a page 5100 by 6600 device pixels, 600 per inch, offsets of 100 and a header 1000
    // wide. The header goes at (1950, 200). The chart gets left 500, right 4500, height int(4000 ×
    // 0.4) = 1600 and top 3300 − 800 − 100 = 2400, so it runs from (500, 2400) to (4499, 3999).
    const int left = caps.LogPixelsX - caps.PhysicalOffsetX;
    const int right = caps.PhysicalWidth - caps.LogPixelsX;
    const int h = int((right - left) * 0.4);
    const int top = caps.PhysicalHeight / 2 - h / 2 - caps.PhysicalOffsetY;
    l.Chart = QRect(QPoint(left, top), QPoint(right - 1, top + h - 1)); // right/bottom exclusive
    return l;
}

// ---------------------------------------------------------------------------------------------
// Form

TfTrend::TfTrend(const TSkinStore* skins, QWidget* parent) : QWidget(parent)
{
    BuildForm(skins);
}

TfTrend::~TfTrend() = default;

void TfTrend::BuildForm(const TSkinStore* skins)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Qorm Remote Trend"));
    resize(531, 280);
    // The keyboard stays with the main window's typing line when the window comes up, and
    // goes back there after every action of the window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Registers the window with TCompanionFocus, whose GiveBack, called from FocusBack, hands the
    // keyboard back.
    TCompanionFocus::Instance().AddCompanion(this);
    setFont(FormFont(10));

    sknTrend = new TSkinFace(this);
    sknTrend->setObjectName(QStringLiteral("sknTrend"));
    sknTrend->SetStore(skins);
    sknTrend->SetBitmapName(QStringLiteral("Face_Trend.bmp"));
    sknTrend->setGeometry(0, 0, 530, 280);
    // Moving over the skin or the chart returns the span text to its normal colour; only hovering
    // the span turns it hot, through eventFilter.
    connect(sknTrend, &TSkinFace::mouseMoved, this, [this] { SetSpanTextColor(false); });
    // The window is moved only with the main window: a click on the skin is a click, no drag.
    sknTrend->installEventFilter(this);

    // Buttons are children of the face and take their images from named strips in the same skin
    // store.
    auto button = [this, skins](const char* name, const char* strip, QRect at, const char* hint) {
        auto* b = new TSkinButton(sknTrend);
        b->setObjectName(QString::fromLatin1(name));
        b->SetStore(skins);
        b->SetStripName(QString::fromLatin1(strip));
        b->setGeometry(at);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(QString::fromLatin1(hint));
        return b;
    };
    bExit = button("bExit", "Exit_Strip.bmp", QRect(497, 1, 19, 19), "Close");
    bSettings = button("bSettings", "Set_strip.bmp", QRect(509, 13, 19, 19), "Settings");
    bPrint = button("bPrint", "Print2_strip.bmp", QRect(7, 8, 15, 15), "Print Chart");
    bClear = button("bClear", "Clear_strip.bmp", QRect(477, 17, 16, 16), "Clear");
    bScrollLeft = button("bScrollLeft", "btnScrollLeft_strip.bmp", QRect(165, 235, 36, 24), "Scroll left");
    bScrollRight = button("bScrollRight", "btnScrollRight_strip.bmp", QRect(410, 235, 36, 24), "Scroll right");
    connect(bExit, &QAbstractButton::clicked, this, Guarded([this] { bExitClick(); }));
    connect(bSettings, &QAbstractButton::clicked, this, Guarded([this] { bSettingsClick(); }));
    connect(bPrint, &QAbstractButton::clicked, this, Guarded([this] { bPrintClick(); }));
    connect(bClear, &QAbstractButton::clicked, this, Guarded([this] { bClearClick(); }));
    connect(bScrollLeft, &QAbstractButton::clicked, this, Guarded([this] { bScrollLeftClick(); }));
    connect(bScrollRight, &QAbstractButton::clicked, this, Guarded([this] { bScrollRightClick(); }));

    auto label = [this](const char* name, const char* text, QRect at, bool bold = false) {
        auto* l = new QLabel(QString::fromLatin1(text), sknTrend);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setFont(FormFont(10, bold));
        l->setStyleSheet(QStringLiteral("color: #d8dce2"));
        l->setGeometry(at);
        return l;
    };

    // --- the chart ---
    chart_ = new TChart(sknTrend);
    chart_->setObjectName(QStringLiteral("Chart"));
    chart_->setGeometry(25, 40, 486, 193);
    chart_->Title = QStringLiteral("Scale Chart");
    chart_->TitleColor = Qt::black;
    chart_->LegendColor = ToQColor(0x727272);
    chart_->PanelColor = ToQColor(0x737373);
    chart_->BackWallColor = ToQColor(0x737373);
    chart_->LeftWallColor = ToQColor(0x5A5A5A);
    chart_->BottomWallColor = ToQColor(0x848484);
    chart_->TopLeftReserve = QSize(46, 36);
    TChartAxis& bottom = chart_->BottomAxis();
    // LoadChartSettings sets this axis to 0..span at each showing.
    bottom.SetMinMax(0, 60);
    bottom.Decimals = 1;
    bottom.Increment = 0.05;
    bottom.LabelColor = Qt::white;
    bottom.Title = QStringLiteral("sec");
    bottom.TitleColor = Qt::white;
    bottom.GridColor = ToQColor(0x808080);
    bottom.MinorGridVisible = true;
    bottom.MinorGridColor = QColor(255, 255, 255, 90);
    bottom.MinorGridStyle = Qt::DotLine;
    bottom.MinorTickCount = 4;
    TChartAxis& leftAxis = chart_->LeftAxis();
    // The weight axis starts at its upper limit; eMaxExit and LoadChartSettings later set its
    // maximum from the edit box or the store.
    leftAxis.SetMinMax(0, MaximumHigh);
    leftAxis.Decimals = 0;
    leftAxis.GridColor = ToQColor(0x646464);
    leftAxis.Title = QStringLiteral("lb");
    leftAxis.TitleColor = Qt::black;
    TChartAxis& rightAxis = chart_->RightAxis();
    // Inputs and outputs plot on a fixed 0..3 scale on the right, which ChartZoom and
    // ChartAllowScroll keep in place.
    rightAxis.SetMinMax(0, 3);
    rightAxis.Increment = 1;
    rightAxis.Title = QStringLiteral("I/O");
    rightAxis.GridVisible = false;
    for (int i = 0; i < ItemCount; ++i) {
        TChartSeries& s = chart_->AddSeries();
        s.Title = QString::fromLatin1(TrendItemTitles[i]);
        s.Color = ToQColor(kItemColors[i]);
        // At design only the first pen and items 5 to 8 are on; LoadChartSettings then applies the
        // stored marks.
        s.Active = i == 0 || (i >= 5 && i <= 8);
        s.VerticalAxis = i >= 5 ? TChartAxis::Right : TChartAxis::Left;
    }
    // The chart asks before every scroll, and ChartAllowScroll can refuse it.
    chart_->AllowScroll = [this](const TChartAxis& axis, double lo, double hi) { return ChartAllowScroll(axis, lo, hi); };
    connect(chart_, &TChart::zoomed, this, Guarded([this] { ChartZoom(); }));
    connect(chart_, &TChart::undoZoomed, this, Guarded([this] { ChartUndoZoom(); }));
    connect(chart_, &TChart::mouseMoved, this, [this] { SetSpanTextColor(false); });

    lMax = new QLabel(QStringLiteral("Scale &Max"), chart_);
    lMax->setObjectName(QStringLiteral("lMax"));
    lMax->setFont(FormFont(9));
    lMax->setStyleSheet(QStringLiteral("color: white"));
    lMax->setGeometry(2, 1, 60, 13);
    eMax = new QLineEdit(QStringLiteral("400000"), chart_);
    eMax->setObjectName(QStringLiteral("eMax"));
    // Up to six digits.
    eMax->setInputMask(QStringLiteral("000000; "));
    // Set again after the mask so that the starting text goes through the mask.
    eMax->setText(QStringLiteral("400000"));
    eMax->setFont(FormFont(9));
    eMax->setGeometry(2, 15, 44, 17);
    // Filtered so that eventFilter can apply the maximum on Enter and swallow the key.
    eMax->installEventFilter(this);
    lMax->setBuddy(eMax);
    connect(eMax, &QLineEdit::editingFinished, this, [this] {
        // Enter runs the handler from the key filter; this is the focus leaving.
        if (!eMax->hasFocus())
            Guard([this] { eMaxExit(); });
    });
    ckAutoScroll = new QCheckBox(QStringLiteral("AutoScroll"), chart_);
    ckAutoScroll->setObjectName(QStringLiteral("ckAutoScroll"));
    ckAutoScroll->setFont(FormFont(9));
    ckAutoScroll->setStyleSheet(QStringLiteral("QCheckBox { color: white }"));
    ckAutoScroll->setChecked(true);
    // 486 − 84 puts the box against the chart's right edge.
    ckAutoScroll->setGeometry(486 - 84, 2, 82, 15);

    // --- recording, span and trigger, below the chart ---
    ckRecord = new QCheckBox(QStringLiteral("&Recording"), sknTrend);
    ckRecord->setObjectName(QStringLiteral("ckRecord"));
    ckRecord->setToolTip(QStringLiteral("Start / stop recording"));
    ckRecord->setGeometry(22, 244, 120, 16);
    // The disabled colour marks Recording as locked while a trigger is armed.
    ckRecord->setStyleSheet(QStringLiteral("QCheckBox { color: #d8dce2 } QCheckBox:disabled { color: #70747a }"));
    connect(ckRecord, &QCheckBox::toggled, this, Guarded([this] { ckRecordClick(); }));

    lSpan = label("lSpan", "Timespan", QRect(22, 261, 58, 14), true);
    lSpan->setToolTip(QStringLiteral("Timespan of chart"));
    auto* span = new TSpanUpDown(sknTrend);
    udSpanSec = span;
    udSpanSec->setObjectName(QStringLiteral("udSpanSec"));
    udSpanSec->setRange(SpanLow, SpanHigh);
    // Starts at 10 seconds until LoadChartSettings sets the stored span.
    udSpanSec->setValue(10);
    udSpanSec->setWrapping(false);
    udSpanSec->setFrame(false);
    udSpanSec->setFont(FormFont(10));
    udSpanSec->setToolTip(QStringLiteral("Timespan of chart"));
    udSpanSec->setGeometry(82, 259, 42, 17);
    udSpanSec->installEventFilter(this);
    udSpanSec->setMouseTracking(true);
    // Clicks sound through onArrow, while value changes reach SpanChange through textChanged; an
    // arrow click runs both.
    span->onArrow = [this] { Guard([this] { udClick(); }); };
    connect(udSpanSec, &QSpinBox::textChanged, this, Guarded([this] { SpanChange(); }));
    lSpanSec = label("lSpanSec", "sec", QRect(128, 261, 30, 14));
    lSpanSec->setToolTip(QStringLiteral("Timespan of chart"));
    // Sets the starting colour; later calls write the palette only when the colour changes.
    SetSpanTextColor(false);

    ckTriggered = new QCheckBox(QStringLiteral("&Trigger recording when"), sknTrend);
    ckTriggered->setObjectName(QStringLiteral("ckTriggered"));
    ckTriggered->setToolTip(QStringLiteral("Enable tigger"));
    ckTriggered->setGeometry(210, 244, 170, 16);
    // Stays disabled until cbTriggerChange sees a trigger item chosen.
    ckTriggered->setEnabled(false);
    ckTriggered->setStyleSheet(ckRecord->styleSheet());
    connect(ckTriggered, &QCheckBox::toggled, this, Guarded([this] { ckTriggeredClick(); }));
    cbTrigger = new QComboBox(sknTrend);
    cbTrigger->setObjectName(QStringLiteral("cbTrigger"));
    cbTrigger->setToolTip(QStringLiteral("Trigger variable"));
    cbTrigger->setMaxVisibleItems(6);
    for (const char* t : TrendItemTitles)
        cbTrigger->addItem(QString::fromLatin1(t));
    // No item is chosen at start; index −1 is the state that ClearChart and ResetRecording return
    // to.
    cbTrigger->setCurrentIndex(-1);
    cbTrigger->setFont(FormFont(10));
    cbTrigger->setGeometry(210, 259, 86, 18);
    // Only a choice of the user is a change; a selection set by the program is not.
    connect(cbTrigger, &QComboBox::activated, this, Guarded([this] { cbTriggerChange(); }));
    lGoing = label("lGoing", "changes state", QRect(300, 261, 80, 14));
    lGoing->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The weight step for a weight trigger, from 100 to 10000 in steps of 100. It shows only while
    // a weight item (0 to 4) is chosen.
    udWeightChange = new QSpinBox(sknTrend);
    udWeightChange->setObjectName(QStringLiteral("udWeightChange"));
    udWeightChange->setRange(100, 10000);
    udWeightChange->setSingleStep(100);
    udWeightChange->setValue(100);
    udWeightChange->setWrapping(false);
    udWeightChange->setFrame(false);
    udWeightChange->setFont(FormFont(10));
    udWeightChange->setToolTip(QStringLiteral("Change trigger weight"));
    udWeightChange->setGeometry(370, 259, 58, 17);
    udWeightChange->hide();
    lWeightChangeUnits = label("lWeightChangeUnits", "lb", QRect(431, 261, 30, 14));
    lWeightChangeUnits->hide();

    // These two are created before the chart and labels, so they are raised to stay above those
    // later children of the face.
    bExit->raise();
    bSettings->raise();
    // The window takes the face's shape: nothing of the mask colour shows.
    sknTrend->ApplyShape();
}

// ---------------------------------------------------------------------------------------------
// Life of the window

void TfTrend::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show the program asks for reloads. A show from the window system, such as restoring
    // from minimised, keeps the chart as it is.
    if (!event->spontaneous())
        Guard([this] { FormShow(); });
}

void TfTrend::FormShow()
{
    if (PinnedPlace)
        move(PinnedPlace());
    terminal_ = gHost ? gHost->SelectedTerminal() : 0;
    // Clearing before loading lets the stored maximum override the one that eMaxExit re-applies
    // during the clear.
    ClearChart();
    LoadChartSettings(terminal_);
}

void TfTrend::closeEvent(QCloseEvent* event)
{
    // FormClose saves before the close is accepted, and the close always goes through.
    Guard([this] { FormClose(); });
    event->accept();
}

void TfTrend::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window stays at the main window's bottom edge.
    if (PinnedPlace && isVisible()) {
        const QPoint place = PinnedPlace();
        // Checking the position first stops the correction from recursing, since moving to where
        // the window already is produces no further move.
        if (pos() != place)
            move(place);
    }
}

bool TfTrend::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eMax && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter applies the maximum and is consumed, so the line edit never sees it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guard([this] { eMaxExit(); });
            return true;
        }
    }
    // Left-button presses, double clicks and releases on the face itself are swallowed, so the
    // face cannot start a drag. Its child buttons still get their own events.
    if (watched == sknTrend) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
             type == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            return true;
    }
    // Hovering the span turns its text hot; the event still goes on.
    if (watched == udSpanSec && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove))
        SetSpanTextColor(true);
    return QWidget::eventFilter(watched, event);
}

void TfTrend::FocusBack()
{
    TCompanionFocus::Instance().GiveBack();
}

void TfTrend::SetSpanTextColor(bool hot)
{
    QPalette p = udSpanSec->palette();
    const QColor want = hot ? kSpanHot : kSpanText;
    // Writes the palette only on a change, because mouse moves call this constantly.
    if (p.color(QPalette::Text) != want) {
        p.setColor(QPalette::Text, want);
        udSpanSec->setPalette(p);
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TfTrend::bExitClick()
{
    // The sound plays to its end before the window closes. Closing runs closeEvent and so
    // FormClose, and the host is told afterwards.
    Sound().PlaySync(QStringLiteral("Close.wav"));
    close();
    if (gHost)
        gHost->TrendClosed();
}

void TfTrend::bSettingsClick()
{
    // The settings dialog snapshots and edits this window's chart.
    if (fChartSettings)
        fChartSettings->ShowModal();
}

void TfTrend::bClearClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    ClearChart();
}

void TfTrend::udClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
}

void TfTrend::bScrollLeftClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    TChartAxis& axis = chart_->BottomAxis();
    // At 0 there is nothing further to the left. Example with a 10 s span: 25..35 becomes 15..25,
    // while 5..15 becomes 0..10 because the minimum stops at 0. The maximum follows the new
    // minimum.
    if (axis.Minimum() == 0)
        return;
    const int span = udSpanSec->value();
    axis.SetMinimum(axis.Minimum() <= span ? 0 : axis.Minimum() - span);
    axis.SetMaximum(axis.Minimum() + span);
}

void TfTrend::bScrollRightClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    TChartAxis& axis = chart_->BottomAxis();
    const int span = udSpanSec->value();
    // There is no upper limit: 10..20 with a 10 s span becomes 20..30. The maximum moves first and
    // the minimum follows it.
    axis.SetMaximum(axis.Maximum() + span);
    axis.SetMinimum(axis.Maximum() - span);
}

// ---------------------------------------------------------------------------------------------
// Recording and trigger

bool TfTrend::Recording() const
{
    return ckRecord->isChecked();
}

int TfTrend::ItemValue(int item) const
{
    // Only the five weight items (0 to 4) get values from the host; every other item, and any call
    // with no host, gives 0.
    return gHost && item >= 0 && item <= 4 ? gHost->TriggerSource(item) : 0;
}

void TfTrend::ckRecordClick()
{
    // Switching recording on needs no work here. Switching it off clears the host's trigger
    // reference and re-enables the trigger if an item is chosen. FireTrigger's setChecked(true)
    // lands in this early return.
    if (ckRecord->isChecked())
        return;
    if (gHost)
        gHost->SetTriggerReference(0);
    if (cbTrigger->currentIndex() >= 0)
        ckTriggered->setEnabled(true);
}

void TfTrend::ckTriggeredClick()
{
    // While armed, the Recording box is locked so that only the trigger starts recording. The
    // reference is the chosen item's value at this moment, or 0 for an I/O item, and disarming
    // sets it again.
    ckRecord->setEnabled(!ckTriggered->isChecked());
    if (gHost)
        gHost->SetTriggerReference(ItemValue(cbTrigger->currentIndex()));
}

void TfTrend::cbTriggerChange()
{
    const int item = cbTrigger->currentIndex();
    const bool weight = item >= 0 && item <= 4;
    // Weight items compare a change against udWeightChange, while I/O items fire on a change of
    // state. Any new choice disarms the trigger.
    lGoing->setText(weight ? QStringLiteral("changes by") : QStringLiteral("changes state"));
    udWeightChange->setVisible(weight);
    lWeightChangeUnits->setVisible(weight);
    ckTriggered->setChecked(false);
    ckTriggered->setEnabled(item >= 0);
}

void TfTrend::Feed(int item, double value)
{
    // Samples are dropped when the item is out of range, the window is hidden or recording is off;
    // a pen switched off on the chart also drops them. Each sample is plotted at the current
    // elapsed_.
    if (item < 0 || item >= ItemCount || !isVisible() || !ckRecord->isChecked())
        return;
    TChartSeries& s = chart_->Series(item);
    if (s.Active) {
        s.AddXY(elapsed_, value);
        chart_->Changed();
    }
}

int TfTrend::ArmedWeightItem() const
{
    // Returns the weight item to watch only while a trigger is armed and recording has not
    // started. Otherwise it returns −1, as it does for I/O items.
    if (!isVisible() || !ckTriggered->isChecked() || ckRecord->isChecked())
        return -1;
    const int item = cbTrigger->currentIndex();
    return item >= 0 && item <= 4 ? item : -1;
}

bool TfTrend::WeightChangeExceeded(int reference, int sample) const
{
    // True only when the change is strictly more than the step: with a step of 100 and a reference
    // of 1000, a sample of 1100 gives false and 1101 gives true. The subtraction is done in 64
    // bits, so opposite extremes of int cannot overflow it.
    return udWeightChange->value() < std::llabs(int64_t(reference) - sample);
}

bool TfTrend::ArmedOn(int item) const
{
    // Unlike ArmedWeightItem, this checks neither visibility nor recording and accepts any item,
    // I/O items included.
    return ckTriggered->isChecked() && cbTrigger->currentIndex() == item;
}

void TfTrend::FireTrigger()
{
    // Unchecking the trigger first runs ckTriggeredClick, which unlocks Recording. Checking
    // Recording then runs ckRecordClick, which returns at once because the box is checked.
    ckTriggered->setChecked(false);
    ckTriggered->setEnabled(false);
    ckRecord->setEnabled(true);
    ckRecord->setChecked(true);
}

void TfTrend::AdvanceTime(double seconds)
{
    if (!isVisible() || !ckRecord->isChecked())
        return;
    // An hour is the limit: past 3600 s, recording switches itself off.
    if (elapsed_ > 3600.0) {
        ckRecord->setChecked(false);
        return;
    }
    TChartAxis& axis = chart_->BottomAxis();
    // With auto-scroll on, the axis follows once time passes its end. Example with a 10 s span: an
    // end of 10 and elapsed_ of 10.5 give 0.5..10.5. The check uses the time before this step is
    // added.
    if (ckAutoScroll->isChecked() && elapsed_ > axis.Maximum()) {
        axis.SetMaximum(elapsed_);
        axis.SetMinimum(axis.Maximum() - udSpanSec->value());
    }
    elapsed_ += seconds;
}

void TfTrend::SetIOTitles(const QStringList& inputs, const QStringList& outputs)
{
    // Items 5 to 8 are inputs and 9 to 12 outputs, in both the chart and the trigger list; a
    // missing name leaves a blank.
    for (int k = 0; k < 4; ++k) {
        const QString in = k < inputs.size() ? inputs[k] : QString();
        const QString out = k < outputs.size() ? outputs[k] : QString();
        chart_->Series(5 + k).Title = in;
        chart_->Series(9 + k).Title = out;
        cbTrigger->setItemText(5 + k, in);
        cbTrigger->setItemText(9 + k, out);
    }
    chart_->Changed();
}

void TfTrend::ResetRecording()
{
    // Unlike ClearChart, this keeps the plotted data and the elapsed time.
    ckTriggered->setChecked(false);
    cbTrigger->setCurrentIndex(-1);
    ckRecord->setChecked(false);
    ckRecord->setEnabled(true);
}

void TfTrend::ClearChart()
{
    // Recording goes off first, so no sample lands while the series are emptied.
    ckRecord->setChecked(false);
    for (int i = 0; i < ItemCount; ++i)
        chart_->Series(i).Clear();
    chart_->Changed();
    elapsed_ = 0;
    // Re-applies the left maximum from the edit box.
    eMaxExit();
    ckTriggered->setChecked(false);
    cbTrigger->setCurrentIndex(-1);
    // setCurrentIndex(−1) does not emit activated, so the handler is called directly to reset the
    // trigger controls.
    cbTriggerChange();
}

// ---------------------------------------------------------------------------------------------
// Span, scroll, zoom and the left maximum

void TfTrend::SpanChange()
{
    // spanSeconds_ and prevSpanSeconds_ differ only while LoadChartSettings sets a new span.
    // Trace: with 10 shown, a load reads 30 and sets spanSeconds_ to 30; setValue(30) then emits
    // textChanged, and since 10 ≠ 30 only prevSpanSeconds_ moves. A later step to 31 finds both at
    // 30, takes 31 and sets the axis end to its start plus 31.
    if (prevSpanSeconds_ == spanSeconds_) {
        spanSeconds_ = prevSpanSeconds_ = udSpanSec->value();
        TChartAxis& axis = chart_->BottomAxis();
        axis.SetMaximum(axis.Minimum() + spanSeconds_);
    } else {
        // The text change a load caused by setting the position: the load applies the span.
        prevSpanSeconds_ = spanSeconds_;
    }
}

bool TfTrend::ChartAllowScroll(const TChartAxis& axis, double newMinimum, double newMaximum) const
{
    // Refuses any scroll below 0, any scroll of the I/O axis, and a weight axis scrolled past
    // MaximumHigh.
    if (newMinimum < 0)
        return false;
    if (axis.Title == QLatin1String("I/O"))
        return false;
    if (kWeightUnits.contains(axis.Title) && newMaximum > MaximumHigh)
        return false;
    return true;
}

void TfTrend::ChartZoom()
{
    // The I/O axis never zooms.
    chart_->RightAxis().SetMaximum(3);
    chart_->RightAxis().SetMinimum(0);
}

void TfTrend::ChartUndoZoom()
{
    // Undoing a zoom puts the left maximum back to the number in the edit box.
    chart_->LeftAxis().SetMaximum(StrToInt(FromQString(eMax->text())));
}

void TfTrend::eMaxExit()
{
    // Trim drops the mask's blanks. The box is rewritten only when the value was out of range, and
    // then to the limit the axis takes.
    int value = StrToInt(Trim(FromQString(eMax->text())));
    if (value < MaximumLow) {
        value = MaximumLow;
        eMax->setText(QStringLiteral("10"));
    } else if (value > MaximumHigh) {
        value = MaximumHigh;
        eMax->setText(QStringLiteral("400000"));
    }
    chart_->LeftAxis().SetMaximum(value);
}

// ---------------------------------------------------------------------------------------------
// Chart values in the store

void TfTrend::LoadChartSettings(int terminal)
{
    terminal_ = terminal;
    // The weight unit names the left axis.
    QString unit = QStringLiteral("??");
    if (gHost) {
        char path[32];
        // Example: terminal 2 reads /j2/wt103.
        std::snprintf(path, sizeof path, "/j%d/wt103", terminal);
        char buffer[6] = {};
        if (gHost->ReadField(path, 4, buffer) == 0) {
            buffer[sizeof buffer - 1] = '\0';
            unit = ToQString(std::string_view(buffer, std::strlen(buffer)));
        }
    }
    lWeightChangeUnits->setText(unit);
    chart_->LeftAxis().Title = unit;
    // A terminal that is not in the list (none configured) keeps the chart's own title and
    // shows an empty chart.
    const QStringList names = gHost ? gHost->TerminalNames() : QStringList();
    // Example: terminal 2 with the names A and B gives the title B Chart.
    chart_->Title = terminal >= 1 && terminal <= names.size() ? names[terminal - 1] + QStringLiteral(" Chart")
                                                               : QStringLiteral("Scale Chart");
    chart_->Changed();

    const std::string key = TerminalKey(terminal);
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(key)) {
            // A value outside what the controls can show is brought inside.
            spanSeconds_ = std::clamp(reg.ReadInteger("SpanSeconds"), SpanLow, SpanHigh);
            ckAutoScroll->setChecked(reg.ReadBool("AutoScroll"));
            chart_->LeftWallColor = ToQColor(TColor(reg.ReadInteger("3DLeftWallColor")));
            chart_->BottomWallColor = ToQColor(TColor(reg.ReadInteger("3DBottomWallColor")));
            chart_->BackWallColor = ToQColor(TColor(reg.ReadInteger("BackWallColor")));
            chart_->View3D.Enabled = reg.ReadBool("3DViewEnabled");
            reg.CloseKey();
        }
    }
    // At this point spanSeconds_ may differ from prevSpanSeconds_, so the textChanged from
    // setValue reaches SpanChange's load branch. prevSpanSeconds_ is then matched so that later
    // user changes apply.
    udSpanSec->setValue(spanSeconds_);
    prevSpanSeconds_ = spanSeconds_;
    chart_->BottomAxis().SetMinimum(0);
    chart_->BottomAxis().SetMaximum(spanSeconds_);

    for (int i = 1; i <= ItemCount; ++i) {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(key + "\\ChartPens\\Pen" + std::to_string(i)))
            continue;
        TChartSeries& s = chart_->Series(i - 1);
        s.Active = reg.ReadBool("Active");
        // An inactive pen keeps its current colour and width.
        if (s.Active) {
            s.Color = ToQColor(TColor(reg.ReadInteger("Color")));
            s.Width = reg.ReadInteger("Width");
        }
    }
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(key + "\\ChartGrids\\Left")) {
            TChartAxis& axis = chart_->LeftAxis();
            axis.GridVisible = reg.ReadBool("Visible");
            axis.GridColor = ToQColor(TColor(reg.ReadInteger("Color")));
            // The stored maximum sets both the axis and the edit box, clamped to the same range
            // that eMaxExit uses.
            const int maximum = std::clamp(reg.ReadInteger("Maximum"), MaximumLow, MaximumHigh);
            axis.SetMaximum(maximum);
            eMax->setText(QString::number(maximum));
        }
    }
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(key + "\\ChartGrids\\Bottom")) {
            TChartAxis& axis = chart_->BottomAxis();
            axis.GridVisible = reg.ReadBool("Visible");
            axis.GridColor = ToQColor(TColor(reg.ReadInteger("Color")));
        }
    }
    chart_->Changed();
    // The keyboard goes back to the main window.
    FocusBack();
}

void TfTrend::FormClose()
{
    // Saves under terminal_, the terminal last loaded, not the one the host has selected now.
    const std::string key = TerminalKey(terminal_);
    {
        TRegistry reg;
        if (reg.OpenKey(key, false)) {
            reg.WriteInteger("SpanSeconds", spanSeconds_);
            reg.WriteBool("AutoScroll", ckAutoScroll->isChecked());
        }
    }
    TRegistry reg;
    if (reg.OpenKey(key + "\\ChartGrids\\Left", false)) {
        int32_t maximum = MaximumHigh;
        // An empty or non-numeric box stores MaximumHigh.
        if (!TryStrToInt(Trim(FromQString(eMax->text())), maximum))
            maximum = MaximumHigh;
        reg.WriteInteger("Maximum", std::clamp(maximum, MaximumLow, MaximumHigh));
    }
}

// ---------------------------------------------------------------------------------------------
// Printing

void TfTrend::bPrintClick()
try {
    // The moment of the click, before any dialog.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const QString header = QStringLiteral("Printed on ") + locale.toString(now.date(), QLocale::ShortFormat)
                           + QStringLiteral(" at ") + locale.toString(now.time(), QLocale::LongFormat);
    TPrinter& printer = Printer();
    TPrintJob job(printer, QStringLiteral("QormRemote Chart"));
    // A cancelled setup returns before any colour or recording is touched.
    if (!job.ExecPrinterSetup(this))
        return;

    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    printer.SetFont(font);
    // Measured on the printer device, so the header width is in the same units as the page caps.
    const int tw = int(QFontMetricsF(font, &printer.Device()).horizontalAdvance(header));
    const TChartPrintLayout layout = ChartPrintLayout(printer.DeviceCaps(), tw);

    // Light colours for paper; the screen's come back however the print ends.
    struct Saved {
        QColor legend, back, left, floor, leftGrid, rightGrid, bottomGrid;
        bool record;
    } saved{chart_->LegendColor, chart_->BackWallColor, chart_->LeftWallColor, chart_->BottomWallColor,
            chart_->LeftAxis().GridColor, chart_->RightAxis().GridColor, chart_->BottomAxis().GridColor,
            ckRecord->isChecked()};
    auto restore = [&] {
        chart_->LegendColor = saved.legend;
        chart_->BackWallColor = saved.back;
        chart_->LeftWallColor = saved.left;
        chart_->BottomWallColor = saved.floor;
        chart_->LeftAxis().GridColor = saved.leftGrid;
        chart_->RightAxis().GridColor = saved.rightGrid;
        chart_->BottomAxis().GridColor = saved.bottomGrid;
        chart_->Changed();
        ckRecord->setChecked(saved.record);
    };
    // Recording stops for the print so no sample changes the chart while it is painted; restore
    // brings back the earlier state.
    ckRecord->setChecked(false);
    // Any exception restores the screen and is rethrown; printer errors then reach the outer
    // handler, which shows them.
    try {
        chart_->LegendColor = ToQColor(0xE0E0E0);
        chart_->BackWallColor = ToQColor(0xE0E0E0);
        chart_->LeftWallColor = ToQColor(0xD0D0D0);
        chart_->BottomWallColor = ToQColor(0xF0F0F0);
        chart_->LeftAxis().GridColor = Qt::black;
        chart_->RightAxis().GridColor = Qt::black;
        chart_->BottomAxis().GridColor = Qt::black;
        printer.SetTitle(QStringLiteral("QormRemote Chart"));
        job.BeginDoc();
        QPainter& canvas = printer.Canvas();
        canvas.setFont(font);
        canvas.setPen(Qt::black);
        // The very large box keeps the header on one unclipped line from its top-left point.
        canvas.drawText(QRect(layout.Header, QSize(1 << 20, 1 << 20)), Qt::AlignLeft | Qt::AlignTop, header);
        chart_->paint(canvas, QRectF(layout.Chart.left(), layout.Chart.top(), layout.Chart.width(),
                                     layout.Chart.height()));
        job.EndDoc();
    } catch (...) {
        restore();
        throw;
    }
    restore();
} catch (const EPrinter& e) {
    // The screen's colours and recording are back by now.
    ShowPrintError(this, e);
}

} // namespace qorm
