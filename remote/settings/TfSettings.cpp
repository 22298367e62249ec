/*
 * The settings dialog edits the terminal list, each terminal's four stored values, the hint and
 * keypad flags, and runs a net scan for terminals. FormShow pauses the main window's poll and
 * loads the store. From then on, each terminal's values are written straight into the store
 * whenever the selection changes or entries are added, deleted or moved, and every one of those
 * writes is noted in journal_. OK writes the lists and flags, while any other close undoes the
 * journal. CurrentItem is the 1-based position whose values the grid shows; the scan connects to
 * each address of a subnet in turn, waiting in a nested event loop.
 */
#include "remote/settings/TfSettings.h"

#include "remote/panel/PanelLogic.h"
#include "remote/panel/TfMain.h"
#include "remote/settings/DialogControls.h"
#include "remote/settings/TfSubnet.h"
#include "remote/trend/TfChartSettings.h"

#include "platform/net/AsyncSocket.h"
#include "platform/core/Application.h"
#include "platform/core/Cursor.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Hints.h"
#include "platform/core/QtText.h"
#include "platform/skin/SkinLabel.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>

namespace qorm {

// The one dialog instance; other windows and the screenshot mode reach it through this pointer,
// which stays null until it is assigned.
TfSettings* fSettings = nullptr;

namespace tv = terminal_values;

namespace {

// The scan button's caption swaps between these two while a scan runs.
const QString kNetScan = QStringLiteral("Net &Scan");
const QString kStop = QStringLiteral("&Stop");
// The list never holds more entries than the store has position keys (six).
constexpr int kMaxEntries = tv::kLastPosition;
// The same cap applies to the name edit and to in-place renaming in the list.
constexpr int kNameLength = 13;

// A print port typed outside the ports would reach the printer's socket as another port or as
// none: refused with a message, before anything is stored, and left in its edit to be corrected.
bool PortAccepted(QLineEdit& port)
{
    const QString typed = port.text();
    if (tv::PortTextAcceptable(FromQString(typed)))
        return true;
    // Focus and selection let the operator type over the refused port at once.
    port.setFocus();
    port.selectAll();
    ShowError(QStringLiteral("'%1' is not a valid port: give %2 to %3").arg(typed).arg(tv::kFirstPort).arg(tv::kLastPort));
    return false;
}

// Names and labels end up in ","-separated stored lists that have no escape for ",".
QValidator* NoCommaValidator(QObject* parent)
{
    // The whole text must match, so a typed comma is simply not accepted.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^,]*")), parent);
}

// In-place editing with the rules of the dialog's own edits.
class NoCommaDelegate : public QStyledItemDelegate {
public:
    // A maxLength of 0 means no length limit; the grid uses that, and the list uses the name
    // length.
    NoCommaDelegate(int maxLength, QObject* parent) : QStyledItemDelegate(parent), maxLength_(maxLength) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setValidator(NoCommaValidator(edit));
        if (maxLength_ > 0)
            edit->setMaxLength(maxLength_);
        return edit;
    }

private:
    int maxLength_;
};

// Runs a handler under the guard: an exception that leaves it is reported and the dialog goes on.
template <typename F>
auto Guarded(F f)
{
    // The returned lambda ignores the signal's arguments, so the same wrapper fits clicked(bool),
    // toggled(bool) and textChanged(QString).
    return [f](auto&&...) { Guard(f); };
}

// The small pictures of the dialog, drawn here so that no artwork has to ship.
QPixmap Glyph(const std::function<void(QPainter&)>& draw)
{
    // 16×16 matches the icon size that the list is set to.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pixmap;
}

QPixmap ArrowGlyph(bool up)
{
    return Glyph([up](QPainter& p) {
        QPainterPath path;
        if (up) {
            // The up arrow has its tip at (8,3) and its base at y=11; the down arrow mirrors it,
            // with its tip at y=13.
            path.moveTo(8, 3);
            path.lineTo(14, 11);
            path.lineTo(2, 11);
        } else {
            path.moveTo(8, 13);
            path.lineTo(14, 5);
            path.lineTo(2, 5);
        }
        path.closeSubpath();
        p.fillPath(path, QColor(0, 0, 128));
    });
}

QPixmap AddGlyph()
{
    return Glyph([](QPainter& p) {
        p.fillRect(7, 2, 3, 12, QColor(0, 128, 0));
        p.fillRect(2, 7, 12, 3, QColor(0, 128, 0));
    });
}

QPixmap DeleteGlyph()
{
    return Glyph([](QPainter& p) {
        p.setPen(QPen(QColor(192, 0, 0), 2.6));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    });
}

QPixmap ScanGlyph()
{
    return Glyph([](QPainter& p) {
        p.setPen(QPen(QColor(0, 96, 0), 1.6));
        p.drawEllipse(QPointF(7, 7), 4.5, 4.5);
        p.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
    });
}

QPixmap TerminalGlyph()
{
    return Glyph([](QPainter& p) {
        p.setPen(QColor(64, 64, 64));
        p.setBrush(QColor(208, 208, 208));
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.fillRect(3, 4, 10, 4, QColor(0, 64, 0));
        p.fillRect(4, 5, 5, 2, QColor(0, 255, 255));
        for (int k = 0; k < 3; ++k)
            p.fillRect(4 + 3 * k, 10, 2, 2, QColor(64, 64, 64));
    });
}

QPushButton* GlyphButton(QWidget* parent, const char* name, const QPixmap& glyph, const QString& hint)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon(glyph));
    b->setToolTip(hint);
    // Enter in the edits adds an entry: no button may take it as the default.
    b->setAutoDefault(false);
    return b;
}

QTableWidgetItem* FixedCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // The only flag is enabled: these header cells of the grid can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    // The button colour makes the fixed cells look like headers.
    item->setBackground(QGuiApplication::palette().button());
    return item;
}

} // namespace

TfSettings::TfSettings(QWidget* parent) : QDialog(parent)
{
    BuildForm();
}

TfSettings::~TfSettings() = default;

void TfSettings::BuildForm()
{
    setWindowTitle(QStringLiteral("Settings"));
    // The size is fixed because every control sits at absolute coordinates.
    setFixedSize(504, 332);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    // --- terminal list ---
    gbIPList = new QGroupBox(QStringLiteral(" Qor Names && IPs "), this);
    gbIPList->setObjectName(QStringLiteral("gbIPList"));
    gbIPList->setGeometry(8, 6, 276, 318);

    eName = new QLineEdit(gbIPList);
    eName->setObjectName(QStringLiteral("eName"));
    eName->setGeometry(10, 34, 108, 22);
    eName->setMaxLength(kNameLength);
    eName->setValidator(NoCommaValidator(eName));
    eName->setToolTip(QStringLiteral("Display name for this Qormira"));
    lName = NewLabel(gbIPList, "lName", QStringLiteral("&Name"), eName, 10, 18, 100, 15);

    eIP = new QLineEdit(gbIPList);
    eIP->setObjectName(QStringLiteral("eIP"));
    eIP->setGeometry(124, 34, 108, 22);
    // Because any blank blocks Add, each part must be typed with all three digits, as in
    // 192.168.001.010.
    eIP->setInputMask(QStringLiteral("999.999.999.999;_"));
    eIP->setMaxLength(15);
    eIP->setToolTip(QStringLiteral("IP Address for this Qormira"));
    lIP = NewLabel(gbIPList, "lIP", QStringLiteral("I&P"), eIP, 124, 18, 100, 15);

    bAdd = GlyphButton(gbIPList, "bAdd", AddGlyph(), QStringLiteral("Add"));
    bAdd->setGeometry(238, 33, 28, 24);
    bAdd->setEnabled(false);

    lvIPs = new QTreeWidget(gbIPList);
    lvIPs->setObjectName(QStringLiteral("lvIPs"));
    lvIPs->setGeometry(10, 62, 222, 176);
    lvIPs->setColumnCount(2);
    lvIPs->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("IP")});
    lvIPs->setColumnWidth(0, 102);
    lvIPs->setColumnWidth(1, 95);
    lvIPs->header()->setSectionsClickable(false);
    lvIPs->header()->setSectionsMovable(false);
    lvIPs->setRootIsDecorated(false);
    // Delete and double-click act on every selected entry, not just on the current one.
    lvIPs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvIPs->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvIPs->setEditTriggers(QAbstractItemView::NoEditTriggers); // F2 starts it (lvIPsKeyDown)
    // Only column 0 is ever opened for editing (by F2), so only the names need the comma-free
    // editor.
    lvIPs->setItemDelegateForColumn(0, new NoCommaDelegate(kNameLength, lvIPs));
    lvIPs->setIconSize(QSize(16, 16));
    lvIPs->setToolTip(QStringLiteral("Double-click to Edit"));

    bDel = GlyphButton(gbIPList, "bDel", DeleteGlyph(), QStringLiteral("Delete"));
    bDel->setGeometry(238, 62, 28, 24);
    bDel->setEnabled(false);
    bUp = GlyphButton(gbIPList, "bUp", ArrowGlyph(true), QStringLiteral("Move Up"));
    bUp->setGeometry(238, 100, 28, 24);
    bUp->setEnabled(false);
    bDn = GlyphButton(gbIPList, "bDn", ArrowGlyph(false), QStringLiteral("Move Down"));
    bDn->setGeometry(238, 128, 28, 24);
    bDn->setEnabled(false);

    // --- net scan ---
    bScan = GlyphButton(gbIPList, "bScan", ScanGlyph(), QStringLiteral("Scan Class C subnet for Qormira Terminals"));
    bScan->setText(kNetScan);
    bScan->setGeometry(10, 246, 90, 26);
    shLED = new TShape(gbIPList, TShape::stRectangle);
    shLED->setObjectName(QStringLiteral("shLED"));
    shLED->setGeometry(108, 251, 8, 16);
    // Green means an address answered and blue means an attempt could not start; the LED is hidden
    // between attempts.
    shLED->SetColors(ToQColor(0x008000), ToQColor(0x00FF00));
    shLED->hide();
    lCurrentIP = new QLabel(gbIPList);
    lCurrentIP->setObjectName(QStringLiteral("lCurrentIP"));
    lCurrentIP->setTextFormat(Qt::PlainText);
    lCurrentIP->setGeometry(122, 251, 110, 16);
    ProgBar = new QProgressBar(gbIPList);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    // One step for each of the 254 addresses scanned, .1 to .254.
    ProgBar->setRange(0, 254);
    ProgBar->setValue(0);
    ProgBar->setTextVisible(false);
    ProgBar->setGeometry(10, 282, 256, 14);
    ProgBar->hide();
    // A single socket is reused and closed before each new attempt.
    QorSock = new TAsyncSocket(this);
    QorSock->setObjectName(QStringLiteral("QorSock"));

    // --- per-terminal values ---
    gbVars = new QGroupBox(QStringLiteral(" Qor I/O Variable Labels  "), this);
    gbVars->setObjectName(QStringLiteral("gbVars"));
    gbVars->setGeometry(288, 6, 210, 108);
    // Row 0 holds the column titles and column 0 the numbers 1–4; cells (1..4, 1..2) are the input
    // and output labels.
    Grid = new QTableWidget(5, 3, gbVars);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setMinimumSectionSize(12);
    Grid->verticalHeader()->setDefaultSectionSize(16);
    Grid->setColumnWidth(0, 20);
    Grid->setColumnWidth(1, 91);
    Grid->setColumnWidth(2, 91);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing into a cell starts editing at once, with no double-click needed.
    Grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    Grid->setItemDelegate(new NoCommaDelegate(0, Grid));
    Grid->setGeometry(3, 20, 204, 82); // five rows of 16 and the frame
    Grid->setToolTip(QStringLiteral("I/O Variables for Selected Qor"));
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            Grid->setItem(r, c, r == 0 || c == 0 ? FixedCell(QString()) : new QTableWidgetItem);
    // The grid is greyed until an entry is selected, because it shows one terminal's values.
    SetGridEnabled(false);

    // FormShow replaces this minimum and step with the values from the store.
    udUpdFrq = NewUpDown(this, "udUpdFrq", 100, 4000, 25, QStringLiteral("Update frequency for selected Qorm display"));
    udUpdFrq->setGeometry(414, 131, 70, 22);
    lUpdFrq = NewLabel(this, "lUpdFrq", QStringLiteral("Qor &Refresh (msec)"), udUpdFrq, 296, 134, 110, 16);
    ePrnPort = new QLineEdit(QStringLiteral("1749"), this);
    ePrnPort->setObjectName(QStringLiteral("ePrnPort"));
    ePrnPort->setGeometry(414, 161, 70, 22);
    ePrnPort->setToolTip(QStringLiteral("Port for Selected Qor's Virtual Printer"));
    lPrnPort = NewLabel(this, "lPrnPort", QStringLiteral("Qor &LPrint Port"), ePrnPort, 296, 164, 110, 16);

    ckHints = new QCheckBox(QStringLiteral("Show &hints"), this);
    ckHints->setObjectName(QStringLiteral("ckHints"));
    ckHints->setChecked(true);
    ckHints->setGeometry(296, 200, 150, 20);
    ckHints->setToolTip(QStringLiteral("Enable/Disable Hints"));
    ckKeypad = new QCheckBox(QStringLiteral("&Enable keypad"), this);
    ckKeypad->setObjectName(QStringLiteral("ckKeypad"));
    ckKeypad->setChecked(false);
    ckKeypad->setGeometry(296, 224, 150, 20);
    ckKeypad->setToolTip(QStringLiteral("Enable/Disable Keypad"));

    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setAutoDefault(false);
    bOK->setGeometry(416, 294, 80, 28);

    // --- events ---
    connect(bOK, &QPushButton::clicked, this, Guarded([this] { bOKClick(); }));
    connect(bAdd, &QPushButton::clicked, this, Guarded([this] { bAddClick(); }));
    connect(bDel, &QPushButton::clicked, this, Guarded([this] { bDelClick(); }));
    connect(bUp, &QPushButton::clicked, this, Guarded([this] { bUpClick(); }));
    connect(bDn, &QPushButton::clicked, this, Guarded([this] { bDnClick(); }));
    connect(bScan, &QPushButton::clicked, this, Guarded([this] { bScanClick(); }));
    connect(eName, &QLineEdit::textChanged, this, Guarded([this] { eNameChange(); }));
    connect(eIP, &QLineEdit::textChanged, this, Guarded([this] { eIPChange(); }));
    connect(lvIPs, &QTreeWidget::itemSelectionChanged, this, Guarded([this] { lvIPsSelectItem(); }));
    connect(lvIPs, &QTreeWidget::itemDoubleClicked, this, Guarded([this] { lvIPsDblClick(); }));
    connect(ckHints, &QCheckBox::toggled, this, Guarded([this] { ckHintsClick(); }));
    // The viewport gets the filter as well because mouse releases on the list arrive there, not at
    // the tree widget.
    for (QObject* o : {static_cast<QObject*>(eName), static_cast<QObject*>(eIP),
                       static_cast<QObject*>(lvIPs), static_cast<QObject*>(lvIPs->viewport())})
        o->installEventFilter(this);

    // The completion of one connect attempt. It marks the attempt done and quits bScanClick's wait
    // loop, so the scan moves on without waiting out the timeout. If this fires before the loop
    // starts, attemptDone_ makes bScanClick skip the wait.
    QorSock->OnSessionConnected = [this](TAsyncSocket& socket, int error) {
        if (error == 0) {
            QorSockConnect(socket);
        } else {
            // A copy is made because QorSockError takes the code by reference.
            int code = error;
            QorSockError(socket, code);
        }
        attemptDone_ = true;
        if (waitLoop_)
            waitLoop_->quit();
    };
}

bool TfSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        QChar key;
        // Return and Enter become character 13, which the edit key handlers compare with. Keys
        // with no single character, such as arrows, leave `key` null and reach only the list's
        // handler.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            key = QChar(13);
        else if (ke->text().size() == 1)
            key = ke->text().at(0);
        bool used = false;
        if (watched == eName && !key.isNull())
            Guard([&] { used = eNameKeyPress(key); });
        else if (watched == eIP && !key.isNull())
            Guard([&] { used = eIPKeyPress(key); });
        else if (watched == lvIPs)
            Guard([&] { used = lvIPsKeyDown(ke->key(), ke->modifiers()); });
        // A key the handler used is consumed; any other key goes on to the widget as usual.
        if (used)
            return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (watched == eName)
            Guard([this] { eNameClick(); });
        else if (watched == eIP)
            Guard([this] { eIPClick(); });
    } else if (event->type() == QEvent::MouseButtonRelease && watched == lvIPs->viewport()) {
        // A release anywhere on the list reruns the selection handling, which reports an invalid
        // port again.
        Guard([this] { lvIPsClick(); });
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

int TfSettings::ShowModal()
{
    // Clears a result left over from an earlier showing.
    setResult(0);
    Guard([this] { FormShow(); });
    // ExecModal runs the modal loop, or a runner set in its place such as the screenshot mode's.
    const int result = ExecModal(*this);
    // FormClose needs the result to decide whether to undo the journal.
    Guard([this, result] { FormClose(result); });
    return result;
}

void TfSettings::FormShow()
{
    // This stays false if any store read below raises, and bOKClick then refuses to write.
    loadedCleanly_ = false;
    journal_.Clear();
    // Each showing starts with an empty journal and no deferred close.
    pendingResult_.reset();
    Screen::SetCursor(TCursor::crHourGlass);
    // The cursor comes back however the load ends.
    struct CursorBack {
        // A destructor puts the cursor back even when a store read raises.
        ~CursorBack() { Screen::SetCursor(TCursor::crDefault); }
    } cursorBack;

    if (fMain) {
        // The main window's keypad, poll and display texts are remembered so that FormClose can
        // restore them. The poll is stopped so that it does not refresh the display over "Editing
        // Settings".
        keypadBefore_ = !fMain->eInput->isReadOnly();
        pollBefore_ = fMain->Update->isActive();
        weightBefore_ = fMain->lWeight->text();
        displayBefore_ = fMain->lDisplay->text();
        fMain->Update->stop();
        fMain->lWeight->setText(QStringLiteral("-------"));
        fMain->lDisplay->setText(QStringLiteral("Editing Settings"));
        fMain->EnableKeypad(false);
    }

    QString names, ips;
    {
        TRegistry reg;
        // The window position is saved first, in a key that is opened for writing but never
        // created.
        if (reg.OpenKey(tv::kRootKey, false)) {
            if (fMain) {
                reg.WriteInteger("LeftPosition", fMain->x());
                reg.WriteInteger("TopPosition", fMain->y());
            }
            reg.CloseKey();
        }
        // A missing integer or flag raises here, which leaves loadedCleanly_ false.
        if (reg.OpenKeyReadOnly(tv::kRootKey)) {
            names = ToQString(reg.ReadString("QorNameList"));
            ips = ToQString(reg.ReadString("QorIPList"));
            const int timeout = reg.ReadInteger("NetScanTimeout");
            if (fSubnet)
                fSubnet->SetTimeout(timeout);
            udUpdFrq->setMinimum(reg.ReadInteger("MinimumRefreshInterval"));
            udUpdFrq->setSingleStep(reg.ReadInteger("RefreshIntervalIncrement"));
            ckHints->setChecked(reg.ReadBool("ShowHints"));
            ckKeypad->setChecked(reg.ReadBool("KeypadEnabled"));
            reg.CloseKey();
        }
        // This presets the refresh and the port from position 1; ReadTerminalSettings(1) below
        // reads them again together with the labels.
        if (reg.OpenKeyReadOnly(tv::PositionKey(1))) {
            udUpdFrq->setValue(reg.ReadInteger(tv::kRefreshInterval));
            ePrnPort->setText(QString::number(reg.ReadInteger(tv::kLPrintPort)));
            reg.CloseKey();
        }
    }

    eName->clear();
    eIP->clear();
    {
        // Signals are blocked so that clearing does not run the selection handling, which would
        // store the grid into a position.
        const QSignalBlocker quiet(lvIPs);
        lvIPs->clear();
    }

    Grid->item(0, 0)->setText(QString());
    Grid->item(0, 1)->setText(QStringLiteral("Inputs"));
    Grid->item(0, 2)->setText(QStringLiteral("Outputs"));
    for (int r = 1; r <= 4; ++r) {
        Grid->item(r, 0)->setText(QString::number(r));
        Grid->item(r, 1)->setText(QString());
        Grid->item(r, 2)->setText(QString());
    }

    // An entry needs a name and an address: what one list has beyond the other is not a
    // terminal (the main window uses the shorter list too).
    const std::vector<std::string> nameList = tv::SplitDialogList(FromQString(names));
    const std::vector<std::string> ipList = tv::SplitDialogList(FromQString(ips));
    // Names "A,B,C" with addresses "1,2" give two entries; the extra name is dropped.
    const size_t count = std::min(nameList.size(), ipList.size());
    {
        const QSignalBlocker quiet(lvIPs);
        for (size_t i = 0; i < count; ++i)
            AddEntry(ToQString(nameList[i]), ToQString(ipList[i]));
    }

    // Position 1 is loaded even for an empty list; the grid shows it, greyed.
    CurrentItem = 1;
    ReadTerminalSettings(CurrentItem);
    eName->setFocus();
    loadedCleanly_ = true;
}

void TfSettings::FormClose(int result)
{
    // The close box takes back what the dialog changed: the list was not written, so values it
    // moved would belong to other terminals of the old list. What another program stored
    // meanwhile is meant for the old list too, and stays.
    if (result != QDialog::Accepted)
        Guard([this] { journal_.Undo(); });
    // The journal is cleared after Undo, so it cannot act again on a later close.
    journal_.Clear();
    if (!fMain)
        return;
    // The main window as it was (a running poll refreshes the display at once); after OK it
    // reloads and reconnects.
    fMain->lWeight->setText(weightBefore_);
    fMain->lDisplay->setText(displayBefore_);
    fMain->EnableKeypad(keypadBefore_);
    // The poll restarts only if it ran before and has an interval to run at.
    if (pollBefore_ && fMain->Update->interval() > 0)
        fMain->Update->start();
    fMain->eInput->setFocus();
}

void TfSettings::done(int result)
{
    // Closing during a scan is deferred: the result is kept and the scan is told to stop. Idle's
    // destructor in bScanClick then calls done again, after bScanClick's loop has left the dialog.
    if (scanning_) {
        pendingResult_ = result;
        scanning_ = false; // the scan stops at its next address
        return;
    }
    QDialog::done(result);
}

void TfSettings::bOKClick()
{
    // After a partial load, the list in the dialog may be missing entries, and writing it would
    // drop terminals.
    if (!loadedCleanly_) {
        ShowError(QStringLiteral(
            "The settings could not be loaded completely, so OK would store a wrong terminal list. "
            "Close this dialog, correct the configuration store and open the settings again."));
        return;
    }
    if (!PortAccepted(*ePrnPort))
        return;
    // The grid's values are stored for the shown entry first, since only selection changes store
    // them otherwise.
    WriteTerminalSettings(CurrentItem);
    QStringList names, ips;
    // The lists are written in the list's order, which matches the positions that the journaled
    // moves arranged.
    for (int i = 0; i < EntryCount(); ++i) {
        names << EntryName(i);
        ips << EntryIP(i);
    }
    {
        TRegistry reg;
        if (reg.OpenKey(tv::kRootKey, false)) {
            reg.WriteString("QorNameList", FromQString(names.join(QLatin1Char(tv::kSeparator))));
            reg.WriteString("QorIPList", FromQString(ips.join(QLatin1Char(tv::kSeparator))));
            if (fMain)
                reg.WriteInteger("CurrentQorNumber", fMain->udQorNum->Position());
            if (fSubnet)
                reg.WriteInteger("NetScanTimeout", fSubnet->Timeout());
            reg.WriteBool("ShowHints", ckHints->isChecked());
            reg.WriteBool("KeypadEnabled", ckKeypad->isChecked());
            reg.CloseKey();
        }
    }
    // Reached only when everything was written: a failed write leaves the dialog open.
    accept();
}

void TfSettings::ckHintsClick()
{
    SetShowHints(this, ckHints->isChecked());
    if (fChartSettings)
        SetShowHints(fChartSettings, ckHints->isChecked());
}

// ---------------------------------------------------------------------------------------------
// The list

int TfSettings::EntryCount() const
{
    return lvIPs->topLevelItemCount();
}

QString TfSettings::EntryName(int index) const
{
    return lvIPs->topLevelItem(index)->text(0);
}

QString TfSettings::EntryIP(int index) const
{
    return lvIPs->topLevelItem(index)->text(1);
}

bool TfSettings::IPListed(const QString& ip) const
{
    for (int i = 0; i < EntryCount(); ++i)
        if (EntryIP(i) == ip)
            return true;
    return false;
}

QTreeWidgetItem* TfSettings::AddEntry(const QString& name, const QString& ip)
{
    // The icon is built once, on the first call.
    static const QIcon icon(TerminalGlyph());
    auto* item = new QTreeWidgetItem({name, ip});
    item->setIcon(0, icon);
    // The editable flag lets F2 rename an entry in place.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    lvIPs->addTopLevelItem(item);
    return item;
}

void TfSettings::SetGridEnabled(bool enabled)
{
    QPalette p = Grid->palette();
    // Grey text marks the grid as unused; the palette is set for every colour group.
    const QColor text = enabled ? QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText)
                                : ToQColor(0x808080); // the system's grey text
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, text);
    Grid->setPalette(p);
    Grid->setEnabled(enabled);
}

void TfSettings::EditStateRefresh()
{
    // Add is allowed only with a name and an address whose twelve digits are all typed.
    bAdd->setEnabled(!eName->text().isEmpty() && !MaskedText(*eIP).contains(QLatin1Char(' ')));
    // Working in the edits ends the list selection's context, so the buttons that act on a
    // selected entry turn off.
    bDel->setEnabled(false);
    bUp->setEnabled(false);
    bDn->setEnabled(false);
    SetGridEnabled(false);
}

void TfSettings::eNameChange() { EditStateRefresh(); }
void TfSettings::eIPChange() { EditStateRefresh(); }
void TfSettings::eNameClick() { EditStateRefresh(); }
void TfSettings::eIPClick() { EditStateRefresh(); }

void TfSettings::lvIPsClick() { lvIPsSelectItem(); }

void TfSettings::lvIPsSelectItem()
{
    QTreeWidgetItem* focused = lvIPs->currentItem();
    if (!focused)
        return;
    const int index = lvIPs->indexOfTopLevelItem(focused);
    // An invalid port is checked before anything is written, because leaving the entry would store
    // it.
    if (!tv::PortTextAcceptable(FromQString(ePrnPort->text()))) {
        // Nothing is stored and the shown entry stays shown. Said only when another entry was
        // chosen: a click reports its entry a second time.
        if (index + 1 != CurrentItem) {
            if (QTreeWidgetItem* shown = lvIPs->topLevelItem(CurrentItem - 1)) {
                const QSignalBlocker quiet(lvIPs);
                lvIPs->setCurrentItem(shown);
            }
            PortAccepted(*ePrnPort);
        }
        return;
    }
    ButtonsFor(index);
    // Switching from entry 2 to entry 4 stores the shown values into position 2, sets CurrentItem
    // to 4 and loads position 4.
    WriteTerminalSettings(CurrentItem);
    CurrentItem = index + 1;
    ReadTerminalSettings(CurrentItem);
    SetGridEnabled(true);
}

void TfSettings::bAddClick()
{
    // A full list refuses further entries.
    if (EntryCount() >= kMaxEntries)
        return;
    const QString ip = MaskedText(*eIP);
    // An address already listed is ignored without a message.
    if (IPListed(ip))
        return;
    if (eName->text().isEmpty() || ip.trimmed().isEmpty() || ip.contains(QLatin1Char(' ')))
        return;
    if (!panel::IsTerminalAddress(FromQString(ip))) {
        // Connections keep only each part's low 8 bits: an address the user never typed.
        eIP->setFocus();
        ShowError(QStringLiteral("'%1' is not a valid address: give each part 0 to 255").arg(ip));
        return;
    }
    QTreeWidgetItem* item;
    {
        const QSignalBlocker quiet(lvIPs);
        item = AddEntry(eName->text(), ip);
    }
    eName->clear();
    eIP->clear();
    if (EntryCount() == kMaxEntries) {
        bAdd->setEnabled(false);
        eName->setEnabled(false);
        eIP->setEnabled(false);
    }
    {
        const QSignalBlocker quiet(lvIPs);
        // NoUpdate makes the new entry current without selecting it.
        lvIPs->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    // The entry is appended, so with 3 entries CurrentItem becomes 4. InsertPosition then moves
    // positions 4–5 to 5–6 and gives position 4 the defaults.
    CurrentItem = lvIPs->indexOfTopLevelItem(item) + 1;
    InsertTerminalSettings(CurrentItem);
    ReadTerminalSettings(CurrentItem);
    SetGridEnabled(true);
    EditStateRefresh();
    if (eName->isEnabled())
        eName->setFocus();
    else
        lvIPs->setFocus();
}

bool TfSettings::eNameKeyPress(QChar key)
{
    // Only '+' and Enter (13) act as Add; any other key is typed normally.
    if (key != QLatin1Char('+') && key != QChar(13))
        return false;
    // While the address is incomplete, the key goes through to the name edit.
    if (MaskedText(*eIP).contains(QLatin1Char(' ')))
        return false;
    bAddClick();
    return true;
}

bool TfSettings::eIPKeyPress(QChar key)
{
    if (key != QLatin1Char('+') && key != QChar(13))
        return false;
    // In the address edit the key is always consumed; bAddClick itself refuses an incomplete
    // address.
    bAddClick();
    return true;
}

void TfSettings::ReloadForFocusedEntry()
{
    QTreeWidgetItem* focused = lvIPs->currentItem();
    // With no current entry, position 1 is shown.
    CurrentItem = focused ? lvIPs->indexOfTopLevelItem(focused) + 1 : 1;
    ReadTerminalSettings(CurrentItem);
}

void TfSettings::RemoveEntry(int index)
{
    {
        const QSignalBlocker quiet(lvIPs);
        // The item is taken out of the list and freed, with signals blocked so that no selection
        // handling stores the grid.
        delete lvIPs->takeTopLevelItem(index);
    }
    // The stored values behind it move one forward so each stays with its entry, and position 6
    // gets the defaults.
    DeleteTerminalSettings(index + 1);
}

void TfSettings::UnlockEdits()
{
    bAdd->setEnabled(true);
    eName->setEnabled(true);
    eIP->setEnabled(true);
}

void TfSettings::ButtonsFor(int index)
{
    bDel->setEnabled(true);
    // Up is possible for any entry but the first, and Down for any but the last.
    bUp->setEnabled(index > 0);
    bDn->setEnabled(index < EntryCount() - 1);
}

void TfSettings::bDelClick()
{
    if (!lvIPs->selectedItems().isEmpty()) {
        // From the last to the first, so each removal moves only the values behind it.
        for (int i = EntryCount() - 1; i >= 0; --i)
            if (lvIPs->topLevelItem(i)->isSelected())
                RemoveEntry(i);
        // After any removal, the list is below its maximum, so the add controls come back.
        UnlockEdits();
    }
    ReloadForFocusedEntry();
    EditStateRefresh();
    eName->setFocus();
}

void TfSettings::MoveFocused(int delta)
{
    QTreeWidgetItem* focused = lvIPs->currentItem();
    if (!lvIPs->selectedItems().isEmpty() && focused) {
        const int p = lvIPs->indexOfTopLevelItem(focused);
        if (delta < 0 && p == 0)
            return;
        const int q = p + delta;
        if (q >= 0 && q < EntryCount()) {
            // The move stores the values shown.
            if (!PortAccepted(*ePrnPort))
                return;
            {
                const QSignalBlocker quiet(lvIPs);
                // The move runs with signals blocked, and the item is left unselected but current.
                lvIPs->takeTopLevelItem(p);
                lvIPs->insertTopLevelItem(q, focused);
                focused->setSelected(false);
                lvIPs->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
            }
            // Made selected: the selection handling saves the grid for the entry shown so far.
            focused->setSelected(true);
            // The stored values follow the entry. Moving index 1 down gives q=2, so positions 2
            // and 3 exchange.
            SwapTerminalSettings(p + 1, q + 1);
        }
    }
    lvIPs->setFocus();
    QTreeWidgetItem* now = lvIPs->currentItem();
    if (now) {
        const int index = lvIPs->indexOfTopLevelItem(now);
        ButtonsFor(index);
        CurrentItem = index + 1;
    } else {
        CurrentItem = 1;
    }
    // Read again after the swap, because the selection handling had read position q+1 before its
    // values were exchanged.
    ReadTerminalSettings(CurrentItem);
}

void TfSettings::bUpClick() { MoveFocused(-1); }
void TfSettings::bDnClick() { MoveFocused(+1); }

void TfSettings::lvIPsDblClick()
{
    if (!lvIPs->selectedItems().isEmpty()) {
        // The index advances only past kept items, since a removal shifts the next item into place
        // i.
        for (int i = 0; i < EntryCount();) {
            QTreeWidgetItem* item = lvIPs->topLevelItem(i);
            if (!item->isSelected()) {
                ++i;
                continue;
            }
            // With several entries selected, the edits end up holding the last one removed.
            eName->setText(item->text(0));
            // PadIP brings back three-digit parts so that the text fits the edit's mask.
            eIP->setText(TfMain::PadIP(item->text(1)));
            RemoveEntry(i);
        }
        UnlockEdits();
        ReloadForFocusedEntry();
    }
    EditStateRefresh();
    eName->setFocus();
}

bool TfSettings::lvIPsKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Up and Ctrl+Down move the entry, Delete removes it and F2 renames it; each of these is
    // consumed, and every other key goes to the list.
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Up:
        if (!ctrl)
            return false;
        bUpClick();
        return true;
    case Qt::Key_Down:
        if (!ctrl)
            return false;
        bDnClick();
        return true;
    case Qt::Key_Delete:
        bDelClick();
        return true;
    case Qt::Key_F2:
        if (QTreeWidgetItem* focused = lvIPs->currentItem())
            lvIPs->editItem(focused, 0);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Per-terminal values

void TfSettings::ReadTerminalSettings(int terminal)
{
    const auto values = tv::ReadPosition(terminal);
    // If the key is missing, the grid keeps what it showed.
    if (!values)
        return;
    const auto inputs = tv::SplitGridLabels(values->InputLabels);
    const auto outputs = tv::SplitGridLabels(values->OutputLabels);
    for (int r = 1; r <= 4; ++r) {
        // A stored "A,B" fills the cells as A, B, B, B.
        Grid->item(r, 1)->setText(ToQString(inputs[size_t(r - 1)]));
        Grid->item(r, 2)->setText(ToQString(outputs[size_t(r - 1)]));
    }
    udUpdFrq->setValue(values->RefreshInterval);
    ePrnPort->setText(QString::number(values->LPrintPort));
}

void TfSettings::WriteTerminalSettings(int terminal)
{
    std::array<std::string, 4> inputs, outputs;
    for (int r = 1; r <= 4; ++r) {
        inputs[size_t(r - 1)] = FromQString(Grid->item(r, 1)->text());
        outputs[size_t(r - 1)] = FromQString(Grid->item(r, 2)->text());
    }
    udUpdFrq->interpretText(); // a value still being typed counts, kept within the range
    tv::TTerminalValues values;
    values.InputLabels = tv::JoinGridLabels(inputs);
    values.OutputLabels = tv::JoinGridLabels(outputs);
    values.RefreshInterval = udUpdFrq->value();
    // A port text that is not a number stores the default 1749.
    values.LPrintPort = tv::PortFromText(FromQString(ePrnPort->text()));
    // Each write is journaled so that a close without OK can take it back.
    tv::WritePosition(terminal, values, &journal_);
}

void TfSettings::InsertTerminalSettings(int position)
{
    tv::InsertPosition(position, &journal_);
}

void TfSettings::DeleteTerminalSettings(int position)
{
    tv::DeletePosition(position, &journal_);
}

void TfSettings::SwapTerminalSettings(int a, int b)
{
    try {
        tv::SwapPositions(a, b, &journal_);
    } catch (const std::exception& e) {
        const int lastError = errno;
        // The list entry has already moved; only a message with the exception's text and errno's
        // value reports the failed store swap.
        ShowError(QString::fromLocal8Bit(e.what()) + QStringLiteral(" #") + QString::number(lastError));
    }
}

// ---------------------------------------------------------------------------------------------
// Net scan

void TfSettings::SetLed(const QColor& pen, const QColor& brush)
{
    shLED->SetColors(pen, brush);
    // The LED shows only once an attempt has a result; each attempt hides it first.
    shLED->show();
}

void TfSettings::bScanClick()
{
    // A second click is the stop. Within the running scan's nested wait it clears the flag, and
    // the loop ends at its next address.
    if (scanning_) {
        scanning_ = false;
        return;
    }
    if (!fSubnet || fSubnet->ShowModal() != QDialog::Accepted)
        return;
    const QString subnet = fSubnet->SubnetText();
    // A subnet with blank mask positions starts no scan.
    if (subnet.contains(QLatin1Char(' ')))
        return;
    const int wait = fSubnet->Timeout();

    ProgBar->show();
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    bScan->setText(kStop);
    scanning_ = true;
    // However the scan ends, the dialog returns to its idle state, and a close asked for
    // during the scan happens now.
    struct Idle {
        TfSettings* d;
        // A destructor runs however the loop ends, including through an exception.
        ~Idle()
        {
            d->ProgBar->hide();
            d->ProgBar->setValue(0);
            d->bScan->setText(kNetScan);
            d->lCurrentIP->clear();
            QGuiApplication::restoreOverrideCursor();
            d->scanning_ = false;
            if (d->pendingResult_) {
                const int result = *d->pendingResult_;
                d->pendingResult_.reset();
                d->done(result);
            }
        }
    } idle{this};

    // The host numbers .0 and .255 are never tried.
    for (int i = 1; i <= 254; ++i) {
        const QString address = TfMain::NormalizeIP(subnet + QLatin1Char('.') +
                                                    QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
        shLED->hide();
        // The stop flag is checked before each address.
        if (!scanning_) {
            bScan->setText(kNetScan);
            break;
        }
        attemptDone_ = false;
        try {
            // Any previous attempt is closed before the socket is reused.
            QorSock->Close();
            attemptAddress_ = address;
            lCurrentIP->setText(address);
            QorSock->Connect(FromQString(address), kScanPort);
        } catch (const std::exception&) {
            SetLed(ToQColor(0x0000FF), ToQColor(0x0000FF));
            // A connect that throws counts as done at once, so no wait follows.
            attemptDone_ = true;
        }
        // The wait keeps the program alive (repaints, the dialog's clicks) and ends early once
        // this address has answered, so the next attempt starts only after its events ran.
        if (!attemptDone_) {
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            // The timer bounds each wait at the subnet dialog's timeout.
            connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(wait);
            // waitLoop_ lets the connect callback end the wait early.
            waitLoop_ = &loop;
            loop.exec();
            waitLoop_ = nullptr;
        }
        // A hook called once per address; the screenshot mode uses it.
        if (OnScanStep)
            OnScanStep(address);
        ProgBar->setValue(ProgBar->value() + 1);
    }
}

void TfSettings::QorSockConnect(TAsyncSocket& socket)
{
    SetLed(ToQColor(0x008000), ToQColor(0x00FF00));
    // Answers that arrive once the list is full only light the LED.
    if (EntryCount() < kMaxEntries) {
        const auto peer = socket.GetPeerName();
        // The peer's address is used when known, otherwise the attempted one. PadIP gives it the
        // listed format, so IPListed can find duplicates.
        const QString ip = TfMain::PadIP(peer ? ToQString(peer->IpText()) : attemptAddress_);
        if (!IPListed(ip)) {
            const QSignalBlocker quiet(lvIPs);
            // With three entries, the new one is named "Qor4".
            AddEntry(QStringLiteral("Qor") + QString::number(EntryCount() + 1), ip);
        }
    }
    socket.Close();
}

void TfSettings::QorSockError(TAsyncSocket& socket, int& errorCode)
{
    // A failed address is only closed, and the scan goes on with the next one.
    errorCode = 0;
    socket.Close();
}

} // namespace qorm
