/*
 * Edits the trend chart's pens, grids, walls and 3D switch live, and stores them for each
 * terminal. ShowModal first snapshots the chart into a Look, then FormShow loads the stored values
 * into the controls. Each control handler writes its change straight to the chart that Chart()
 * returns, which is fTrend's chart or null. OK writes every control to the store under the
 * terminal selected at that moment and drops the snapshot. Cancel, Esc and the close box all go
 * through reject, which puts the snapshot back. Every colour is shown by a TColorBox, and all of
 * them share one colour dialog through PickColor.
 */
#include "remote/trend/TfChartSettings.h"

#include "remote/trend/TfTrend.h"
#include "remote/trend/TrendItems.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/QtText.h"
#include "platform/chart/Chart.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include <functional>

namespace qorm {

TfChartSettings* fChartSettings = nullptr;

// A colour box: shows its colour, reports a mouse button released over it and the mouse
// moving over it.
class TColorBox : public QFrame {
public:
    // Tag is how the handlers tell boxes apart: it is the pen row for pen boxes and 0, 1, 2, 10 or
    // 11 for background boxes. Mouse tracking makes mouseMoveEvent fire with no button held, so
    // hovering alone reports onMouseMove.
    TColorBox(QWidget* parent, int tag, const QString& hint) : QFrame(parent), Tag(tag)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(hint);
        setMouseTracking(true);
    }
    const int Tag;
    std::function<void()> onMouseUp, onMouseMove;
    QColor Color() const { return color_; }
    void SetColor(const QColor& c)
    {
        color_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color_);
        p.setPen(Qt::black);
        // The border is drawn one pixel in from the right and bottom, because drawRect with a
        // one-pixel pen covers one pixel past the rectangle's width and height.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The release must land inside the box, so pressing and dragging off before letting go
        // picks no colour. Only onMouseUp runs under Guard; onMouseMove is called directly.
        if (rect().contains(e->position().toPoint()) && onMouseUp)
            Guard(onMouseUp);
    }
    void mouseMoveEvent(QMouseEvent*) override
    {
        if (onMouseMove)
            onMouseMove();
    }

private:
    QColor color_ = Qt::black;
};

// What the dialog changes on the chart, as it was when the dialog opened.
struct TfChartSettings::Look {
    struct Pen {
        bool active;
        QColor color;
        int width;
    };
    std::array<Pen, PenCount> pens;
    bool leftGrid, bottomGrid, view3D;
    QColor leftGridColor, bottomGridColor, back, left, floor;

    // Copies exactly the members that Put writes back, so Put on a chart with a Look taken from it
    // restores that chart's look.
    static Look Take(const TChart& c)
    {
        Look l;
        for (int i = 0; i < PenCount; ++i)
            l.pens[size_t(i)] = {c.Series(i).Active, c.Series(i).Color, c.Series(i).Width};
        l.leftGrid = c.LeftAxis().GridVisible;
        l.bottomGrid = c.BottomAxis().GridVisible;
        l.view3D = c.View3D.Enabled;
        l.leftGridColor = c.LeftAxis().GridColor;
        l.bottomGridColor = c.BottomAxis().GridColor;
        l.back = c.BackWallColor;
        l.left = c.LeftWallColor;
        l.floor = c.BottomWallColor;
        return l;
    }
    // Writes every field back and then calls Changed once, so the chart redraws once after the
    // whole restore rather than once for each field.
    void Put(TChart& c) const
    {
        for (int i = 0; i < PenCount; ++i) {
            TChartSeries& s = c.Series(i);
            s.Active = pens[size_t(i)].active;
            s.Color = pens[size_t(i)].color;
            s.Width = pens[size_t(i)].width;
        }
        c.LeftAxis().GridVisible = leftGrid;
        c.BottomAxis().GridVisible = bottomGrid;
        c.View3D.Enabled = view3D;
        c.LeftAxis().GridColor = leftGridColor;
        c.BottomAxis().GridColor = bottomGridColor;
        c.BackWallColor = back;
        c.LeftWallColor = left;
        c.BottomWallColor = floor;
        c.Changed();
    }
};

namespace {

// The same root as in TfTrend.cpp, so both windows read and write one set of values for each
// terminal under it.
const char* const kRootKey = "SOFTWARE\\Qorm\\Qorm Remote";
// Colour boxes at start, 0x00BBGGRR.
const TColor kPenColors[TfChartSettings::PenCount] = {0xC0C0C0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF,
                                                      0x0000FF, 0x00FF00, 0xFF0000, 0x000000, 0x000080,
                                                      0x008000, 0x800000, 0xFF00FF};
// Height of one pen row. The list, the colour boxes and the width up-downs are all laid out on it,
// so row i lines up across the three columns.
constexpr int kRowHeight = 15;

// Example: terminal 3 gives the root followed by \Qor3. The pen, grid and wall values sit below
// that key.
std::string TerminalKey(int n)
{
    return std::string(kRootKey) + "\\Qor" + std::to_string(n);
}

} // namespace

TfChartSettings::TfChartSettings(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Chart Settings"));
    setFixedSize(378, 274);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    setFont(f);

    auto* gbPens = new QGroupBox(QStringLiteral(" &Pens "), this);
    gbPens->setObjectName(QStringLiteral("gbPens"));
    gbPens->setGeometry(8, 6, 222, 262);
    auto header = [gbPens](const char* name, const char* text, int x, int w) {
        auto* l = new QLabel(QString::fromLatin1(text), gbPens);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, 18, w, 14);
        return l;
    };
    QLabel* lEnabled = header("lEnabled", "&Enabled", 10, 90);
    header("lColor", "Color", 118, 46);
    header("lWidth", "Width", 172, 40);

    ckbVars = new QListWidget(gbPens);
    ckbVars->setObjectName(QStringLiteral("ckbVars"));
    ckbVars->setToolTip(QStringLiteral("Pens to Plot"));
    // 13 rows of 15 pixels plus 4 for the frame gives 199, so every pen shows with the scroll bar
    // turned off.
    ckbVars->setGeometry(8, 34, 104, PenCount * kRowHeight + 4);
    ckbVars->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // QListWidget emits itemEntered only with mouse tracking on; that signal moves the current row
    // to the one under the mouse.
    ckbVars->setMouseTracking(true);
    lEnabled->setBuddy(ckbVars);
    for (int i = 0; i < PenCount; ++i) {
        auto* item = new QListWidgetItem(QString::fromLatin1(TrendItemTitles[i]), ckbVars);
        // Rows start unchecked; FormShow sets their marks from the store.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(96, kRowHeight));
    }
    // The mouse and the space bar alike: the chart follows and the limit holds.
    connect(ckbVars, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        Guard([this, item] { PenCheckChanged(item); });
    });
    connect(ckbVars, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) { ckbVars->setCurrentItem(item); });

    for (int i = 0; i < PenCount; ++i) {
        // Row i's colour box and up-down sit beside list row i. Example: row 2 puts the up-down at
        // y 66 and its colour box at 68.
        const int y = 34 + 2 + i * kRowHeight;
        auto* box = new TColorBox(gbPens, i, QStringLiteral("Pen Color"));
        box->setObjectName(QStringLiteral("Shape%1").arg(i + 1));
        box->setGeometry(118, y + 2, 46, 11);
        box->SetColor(ToQColor(kPenColors[i]));
        // Each box and up-down captures its row index i, so the handlers know which series to
        // change without looking the widget up.
        box->onMouseUp = [this, i] { PenBoxMouseUp(i); };
        box->onMouseMove = [this, i] { ckbVars->setCurrentRow(i); };
        Shapes[size_t(i)] = box;
        auto* ud = new QSpinBox(gbPens);
        ud->setObjectName(QStringLiteral("UpDown%1").arg(i + 1));
        // Widths run from 1 to 4. setValue(1) here runs before valueChanged is connected, so
        // building the dialog never touches the chart.
        ud->setRange(1, 4);
        ud->setValue(1);
        ud->setWrapping(false);
        ud->setFrame(false);
        ud->setToolTip(QStringLiteral("Change Pen Width"));
        ud->setGeometry(172, y, 40, kRowHeight - 1);
        // The range refuses a width outside 1..4; every accepted width shows at once.
        connect(ud, &QSpinBox::valueChanged, this, [this, i](int w) { Guard([=, this] { UpDownChanged(i, w); }); });
        ud->setMouseTracking(true);
        // The dialog filters this up-down's events, and the qormPenRow property tells eventFilter
        // which row it belongs to.
        ud->installEventFilter(this);
        ud->setProperty("qormPenRow", i);
        UpDowns[size_t(i)] = ud;
    }

    auto* gbBackground = new QGroupBox(QStringLiteral(" Background "), this);
    gbBackground->setObjectName(QStringLiteral("gbBackground"));
    gbBackground->setGeometry(238, 6, 132, 200);
    // Builds one background colour box, with a label when one is given. The grid rows pass no
    // label because the check box beside them names them. The tag passed on to BGBoxMouseUp picks
    // the chart member to change.
    auto colorRow = [this, gbBackground](const char* name, const char* label, int tag, int y, TColor c,
                                         const char* hint) {
        if (label) {
            auto* l = new QLabel(QString::fromLatin1(label), gbBackground);
            l->setGeometry(10, y, 70, 14);
        }
        auto* box = new TColorBox(gbBackground, tag, QString::fromLatin1(hint));
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(84, y + 1, 38, 12);
        box->SetColor(ToQColor(c));
        box->onMouseUp = [this, tag] { BGBoxMouseUp(tag); };
        return box;
    };
    shBack = colorRow("shBack", "Back Wall", 0, 22, 0x737373, "Back Wall Color");
    shLeft = colorRow("shLeft", "Left Wall", 1, 42, 0x737373, "Left Wall Color");
    shBottom = colorRow("shBottom", "Floor", 2, 62, 0x737373, "Floor Color");
    // Check boxes start checked. Their toggled handlers are connected only after all of them are
    // built, so these first marks never reach the chart.
    auto check = [gbBackground](const char* name, const char* text, int y, const char* hint) {
        auto* c = new QCheckBox(QString::fromLatin1(text), gbBackground);
        c->setObjectName(QString::fromLatin1(name));
        c->setToolTip(QString::fromLatin1(hint));
        c->setChecked(true);
        c->setGeometry(8, y, 78, 16);
        return c;
    };
    ckLGrid = check("ckLGrid", "&Horizontal Grid", 94, "Horizontal Grid Visible");
    // Replaces the geometry and caption that check set: the grid boxes are two lines tall so their
    // captions can wrap.
    ckLGrid->setGeometry(8, 88, 76, 30);
    ckLGrid->setText(QStringLiteral("&Horizontal\nGrid"));
    shLGrid = colorRow("shLGrid", nullptr, 10, 96, 0x646464, "Horizontal Grid Color");
    ckBGrid = check("ckBGrid", "&Vertical Grid", 124, "Vertical Grid Visible");
    ckBGrid->setGeometry(8, 122, 76, 30);
    ckBGrid->setText(QStringLiteral("&Vertical\nGrid"));
    shBGrid = colorRow("shBGrid", nullptr, 11, 130, 0x808080, "Vertical Grid Color");
    ck3DView = check("ck3DView", "&3D View", 164, "Enable 3D Chart View");
    connect(ckLGrid, &QCheckBox::toggled, this, [this] { Guard([this] { ckLGridClick(); }); });
    connect(ckBGrid, &QCheckBox::toggled, this, [this] { Guard([this] { ckBGridClick(); }); });
    connect(ck3DView, &QCheckBox::toggled, this, [this] { Guard([this] { ck3DViewClick(); }); });

    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bOK->setGeometry(238, 214, 132, 24);
    bCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setGeometry(238, 244, 132, 24);
    // accept runs only when Guard returns true; otherwise the dialog stays open and the chart
    // stays as shown.
    connect(bOK, &QPushButton::clicked, this, [this] {
        if (Guard([this] { bOKClick(); }))
            accept();
    });
    connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });

    // One colour dialog serves every box. This dialog owns it and PickColor reuses it.
    dlgColor = new QColorDialog(this);
    dlgColor->setObjectName(QStringLiteral("dlgColor"));
}

TfChartSettings::~TfChartSettings() = default;

TChart* TfChartSettings::Chart() const
{
    // The chart belongs to the trend window. With no fTrend, every handler changes only the
    // dialog's own controls.
    return fTrend ? &fTrend->Chart() : nullptr;
}

void TfChartSettings::SetIOTitles(const QStringList& inputs, const QStringList& outputs)
{
    // Rows 5 to 8 take the input names and rows 9 to 12 the output names. A missing name blanks
    // its row; for example, two inputs leave rows 7 and 8 empty.
    for (int k = 0; k < 4; ++k) {
        ckbVars->item(5 + k)->setText(k < inputs.size() ? inputs[k] : QString());
        ckbVars->item(9 + k)->setText(k < outputs.size() ? outputs[k] : QString());
    }
}

QString TfChartSettings::PenTitle(int item) const
{
    // There is no range check, so item must be a row from 0 to 12.
    return ckbVars->item(item)->text();
}

int TfChartSettings::ShowModal()
{
    // The snapshot must come before FormShow, because FormShow's width, grid and 3D changes
    // already reach the chart through their handlers; a later snapshot would leave Cancel unable
    // to undo them. With no chart there is no snapshot, and Cancel then changes nothing.
    if (TChart* c = Chart())
        snapshot_ = std::make_unique<Look>(Look::Take(*c));
    FormShow();
    return ExecModal(*this);
}

void TfChartSettings::FormShow()
{
    // The terminal is asked of the host at each showing; with no host, the values stored under
    // terminal 0 are used.
    terminal_ = TrendHost() ? TrendHost()->SelectedTerminal() : 0;
    const std::string key = TerminalKey(terminal_);
    // Check marks and colour boxes are set without touching the chart; the widths, grids and
    // 3D switch go through their handlers and show at once.
    for (int i = 1; i <= PenCount; ++i) {
        TRegistry reg;
        // A pen with no stored key keeps whatever its row shows now.
        if (!reg.OpenKeyReadOnly(key + "\\ChartPens\\Pen" + std::to_string(i)))
            continue;
        const bool active = reg.ReadBool("Active");
        // loading_ makes PenCheckChanged return at once, so a stored mark neither reaches the
        // chart nor meets the ten-pen limit here.
        loading_ = true;
        ckbVars->item(i - 1)->setCheckState(active ? Qt::Checked : Qt::Unchecked);
        loading_ = false;
        Shapes[size_t(i - 1)]->SetColor(ToQColor(TColor(reg.ReadInteger("Color"))));
        // QSpinBox clamps a stored width into 1..4. A changed value fires valueChanged and so
        // UpDownChanged, which shows the width on the chart at once.
        UpDowns[size_t(i - 1)]->setValue(reg.ReadInteger("Width"));
    }
    // Recounted from the marks, because the loads above went round PenCheckChanged, which
    // otherwise keeps the count.
    activePens_ = 0;
    for (int i = 0; i < PenCount; ++i)
        activePens_ += ckbVars->item(i)->checkState() == Qt::Checked;
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(key + "\\ChartGrids\\Left")) {
            // setChecked fires toggled, and so the click handler, only when the mark actually
            // changes.
            ckLGrid->setChecked(reg.ReadBool("Visible"));
            shLGrid->SetColor(ToQColor(TColor(reg.ReadInteger("Color"))));
        }
    }
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(key + "\\ChartGrids\\Bottom")) {
            ckBGrid->setChecked(reg.ReadBool("Visible"));
            shBGrid->SetColor(ToQColor(TColor(reg.ReadInteger("Color"))));
        }
    }
    TRegistry reg;
    if (reg.OpenKeyReadOnly(key)) {
        shLeft->SetColor(ToQColor(TColor(reg.ReadInteger("3DLeftWallColor"))));
        shBottom->SetColor(ToQColor(TColor(reg.ReadInteger("3DBottomWallColor"))));
        shBack->SetColor(ToQColor(TColor(reg.ReadInteger("BackWallColor"))));
        ck3DView->setChecked(reg.ReadBool("3DViewEnabled"));
    }
}

void TfChartSettings::PenCheckChanged(QListWidgetItem* item)
{
    // Returns during loads, including its own uncheck below, so the reverting setCheckState does
    // not re-enter this handler.
    if (loading_ || !item)
        return;
    const int row = ckbVars->row(item);
    TChart* chart = Chart();
    const bool on = item->checkState() == Qt::Checked;
    if (chart)
        chart->Series(row).Active = on;
    // Counts every row rather than adjusting by one, so the count stays right whatever changed the
    // item.
    int count = 0;
    for (int i = 0; i < PenCount; ++i)
        count += ckbVars->item(i)->checkState() == Qt::Checked;
    activePens_ = count;
    // Example: with ten pens checked, checking an eleventh gives a count of 11. The new pen is
    // turned off on the chart and in the list, and the count goes back to 10.
    if (activePens_ > MaxActivePens) {
        // An eleventh pen cannot be switched on; switching one off always works.
        if (chart)
            chart->Series(row).Active = false;
        loading_ = true;
        item->setCheckState(Qt::Unchecked);
        loading_ = false;
        activePens_ = MaxActivePens;
    }
    if (chart)
        chart->Changed();
}

bool TfChartSettings::PickColor(TColorBox* box)
{
    // The colour dialog opens on the box's current colour. Cancelling leaves both box and chart
    // unchanged and returns false.
    dlgColor->setCurrentColor(box->Color());
    if (ExecModal(*dlgColor) != QDialog::Accepted)
        return false;
    box->SetColor(dlgColor->currentColor());
    return true;
}

void TfChartSettings::PenBoxMouseUp(int item)
{
    TColorBox* box = Shapes[size_t(item)];
    if (!PickColor(box))
        return;
    if (TChart* chart = Chart()) {
        chart->Series(item).Color = box->Color();
        chart->Changed();
    }
}

void TfChartSettings::BGBoxMouseUp(int tag)
{
    // Any tag other than 0, 1, 2 or 10 picks the vertical-grid box, which matches case 11 below.
    TColorBox* box = tag == 0 ? shBack : tag == 1 ? shLeft : tag == 2 ? shBottom : tag == 10 ? shLGrid : shBGrid;
    if (!PickColor(box))
        return;
    // The box already shows the new colour even with no chart; only the chart write needs one.
    TChart* chart = Chart();
    if (!chart)
        return;
    switch (tag) {
    case 0: chart->BackWallColor = box->Color(); break;
    case 1: chart->LeftWallColor = box->Color(); break;
    case 2: chart->BottomWallColor = box->Color(); break;
    case 10: chart->LeftAxis().GridColor = box->Color(); break;
    case 11: chart->BottomAxis().GridColor = box->Color(); break;
    }
    chart->Changed();
}

void TfChartSettings::ckLGridClick()
{
    if (TChart* chart = Chart()) {
        chart->LeftAxis().GridVisible = ckLGrid->isChecked();
        chart->Changed();
    }
}

void TfChartSettings::ckBGridClick()
{
    if (TChart* chart = Chart()) {
        chart->BottomAxis().GridVisible = ckBGrid->isChecked();
        chart->Changed();
    }
}

void TfChartSettings::ck3DViewClick()
{
    if (TChart* chart = Chart()) {
        chart->View3D.Enabled = ck3DView->isChecked();
        chart->Changed();
    }
}

void TfChartSettings::UpDownChanged(int item, int width)
{
    if (TChart* chart = Chart()) {
        chart->Series(item).Width = width;
        chart->Changed();
    }
}

void TfChartSettings::bOKClick()
{
    // The terminal is asked of the host again at OK rather than taken from FormShow.
    terminal_ = TrendHost() ? TrendHost()->SelectedTerminal() : 0;
    const std::string key = TerminalKey(terminal_);
    for (int i = 1; i <= PenCount; ++i) {
        TRegistry reg;
        // A key that cannot be opened is skipped, so that pen keeps its old stored values.
        if (!reg.OpenKey(key + "\\ChartPens\\Pen" + std::to_string(i), false))
            continue;
        reg.WriteBool("Active", ckbVars->item(i - 1)->checkState() == Qt::Checked);
        // Colours are stored as the 32-bit integer that FromQColor gives, the form that FormShow
        // and TfTrend read back through TColor.
        reg.WriteInteger("Color", int32_t(FromQColor(Shapes[size_t(i - 1)]->Color())));
        reg.WriteInteger("Width", UpDowns[size_t(i - 1)]->value());
    }
    {
        TRegistry reg;
        if (reg.OpenKey(key + "\\ChartGrids\\Left", false)) {
            reg.WriteBool("Visible", ckLGrid->isChecked());
            reg.WriteInteger("Color", int32_t(FromQColor(shLGrid->Color())));
        }
    }
    {
        TRegistry reg;
        if (reg.OpenKey(key + "\\ChartGrids\\Bottom", false)) {
            reg.WriteBool("Visible", ckBGrid->isChecked());
            reg.WriteInteger("Color", int32_t(FromQColor(shBGrid->Color())));
        }
    }
    TRegistry reg;
    if (reg.OpenKey(key, false)) {
        reg.WriteInteger("3DLeftWallColor", int32_t(FromQColor(shLeft->Color())));
        reg.WriteInteger("3DBottomWallColor", int32_t(FromQColor(shBottom->Color())));
        reg.WriteInteger("BackWallColor", int32_t(FromQColor(shBack->Color())));
        reg.WriteBool("3DViewEnabled", ck3DView->isChecked());
    }
    // Dropping the snapshot keeps the accepted look: if bCancelClick runs afterwards, it finds
    // nothing to put back.
    snapshot_.reset();
}

void TfChartSettings::bCancelClick()
{
    // Everything shown live goes back to how the chart was when the dialog opened.
    if (snapshot_) {
        // With no chart, the snapshot is simply dropped.
        if (TChart* chart = Chart())
            snapshot_->Put(*chart);
        snapshot_.reset();
    }
}

// The mouse over a width up-down selects its pen.
bool TfChartSettings::eventFilter(QObject* watched, QEvent* event)
{
    // Only widgets carrying qormPenRow, which are the width up-downs, select a row. The event
    // still goes on to them.
    if ((event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) && watched->property("qormPenRow").isValid())
        ckbVars->setCurrentRow(watched->property("qormPenRow").toInt());
    return QDialog::eventFilter(watched, event);
}

// Cancel, Esc and the close box alike.
void TfChartSettings::reject()
{
    // bCancelClick runs before the base class closes the dialog, so the chart is restored while
    // the dialog is still open. QDialog routes Esc and the close box here as well.
    Guard([this] { bCancelClick(); });
    QDialog::reject();
}

} // namespace qorm
