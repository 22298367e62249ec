#include "remote/panel/TfMain.h"

#include "remote/panel/Placement.h"
#include "remote/panel/TerminalAccess.h"
#include "remote/panel/TfAbout.h"
#include "remote/settings/TfSettings.h"
#include "remote/settings/TerminalValues.h"
#include "remote/settings/TfSubnet.h"
#include "remote/trend/TfChartSettings.h"
#include "remote/trend/TfTrend.h"
#include "remote/vprint/TfVPrint.h"
#include "resources/registry/StoreDefaults.h"

#include "platform/core/Application.h"
#include "platform/core/CompanionFocus.h"
#include "platform/core/Cursor.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Hints.h"
#include "platform/core/QtText.h"
#include "platform/core/Text.h"
#include "platform/print/Printer.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/sound/Sound.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinStore.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace qorm {

TfMain* fMain = nullptr;

namespace {

const int kSelectorLeft = 293; // the selector's left edge: the poll time ends before it

const char* const kRootKey = "SOFTWARE\\Qorm\\Qorm Remote";
const char* const kTerminalKey = "SOFTWARE\\Qorm\\Qorm Terminal";

// 0x00BBGGRR colours of the face.
const QColor kCyan = ToQColor(0xFFFF00);        // lit annunciators, connected display
const QColor kInputLit = ToQColor(0x008000);    // green
const QColor kOutputLit = ToQColor(0x0000FF);   // red
const QColor kYellow = ToQColor(0x00FFFF);
const QColor kSelectorText = ToQColor(0x353535);
const QColor kLedOff = Qt::black;

const QString kDashes7 = QStringLiteral("-------");
const QString kDashes8 = QStringLiteral("--------");

QFont FaceFont(int pixels, bool bold, bool fixed = false)
{
    QFont f(fixed ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    if (fixed)
        f.setStyleHint(QFont::Monospace);
    return f;
}

// A hint from the store or a terminal as a tool-tip: tool-tips would take markup as rich text,
// so the text is escaped inside an explicit rich-text frame and shows exactly as stored.
QString PlainHint(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// Runs a handler under the guard: an exception that leaves it is shown and the program goes on.
template <typename F>
auto Guarded(F f)
{
    return [f]() { Guard(f); };
}

} // namespace

// What the trend window and its settings dialog use of this window.
class TfMain::TrendLink final : public ITrendHost {
public:
    TrendLink(TfMain& main, ITerminalAccess& access) : main_(main), access_(access) {}
    int SelectedTerminal() const override { return main_.udQorNum->Position(); }
    QStringList TerminalNames() const override { return main_.TerminalNames; }
    int16_t ReadField(const char* path, int maxLength, char* buffer) override
    {
        int16_t cell = 0;
        return access_.Read(path, maxLength, buffer, &cell);
    }
    int TriggerSource(int item) const override { return *main_.TriggerSources[size_t(item)]; }
    void SetTriggerReference(int value) override { main_.TriggerReference = value; }
    void TrendClosed() override { main_.bTrend->SetDown(false); }

private:
    TfMain& main_;
    ITerminalAccess& access_;
};

TfMain::TfMain(ITerminalAccess& access, TSkinStore& skins, QWidget* parent)
    : QWidget(parent), SkinComp(skins), access_(access)
{
    // The system's grey-text colour (0x808080 as on the terminals' original platform).
    grayText_ = ToQColor(0x808080);
    BuildForm();
    // Filled once with the window, so a poll before the first good connect finds them set.
    Annunciators = AnnunciatorLabels;
    TriggerSources = {&WeightValue, &ScaleValues[0], &ScaleValues[1], &ScaleValues[2], &ScaleValues[3]};
    trendHost_ = std::make_unique<TrendLink>(*this, access_);
    SetTrendHost(trendHost_.get());
}

TfMain::~TfMain()
{
    if (TrendHost() == trendHost_.get())
        SetTrendHost(nullptr);
}

void TfMain::SetHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setProperty("qormHint", hint);
}

void TfMain::BuildForm()
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Qormira Remote"));
    // The face is 530 x 280; the window keeps the size limits around it, and the typing line
    // below the face lies inside the window but outside its shape.
    setMinimumSize(538, 307);
    setMaximumWidth(750);
    resize(538, 307);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    mnuPop = new QMenu(this);
    miExit = mnuPop->addAction(QStringLiteral("E&xit"));
    miMinimize = mnuPop->addAction(QStringLiteral("&Minimize"));
    miAbout = mnuPop->addAction(QStringLiteral("&About..."));
    miPrint = mnuPop->addAction(QStringLiteral("&Print..."));
    connect(miExit, &QAction::triggered, this, Guarded([this] { miExitClick(); }));
    connect(miMinimize, &QAction::triggered, this, Guarded([this] { miMinimizeClick(); }));
    connect(miAbout, &QAction::triggered, this, Guarded([this] { miAboutClick(); }));
    connect(miPrint, &QAction::triggered, this, Guarded([this] { miPrintClick(); }));

    sknQormira = new TSkinFace(this);
    sknQormira->SetStore(&SkinComp);
    sknQormira->SetBitmapName(QStringLiteral("Face_Beta.bmp"));
    sknQormira->setGeometry(0, 0, 530, 280);
    sknQormira->SetPopupMenu(mnuPop);
    connect(sknQormira, &TSkinFace::mouseMoved, this, Guarded([this] { sknQormiraMouseMove(); }));

    // --- display panel ---
    pnlDisp = new QFrame(sknQormira);
    pnlDisp->setGeometry(30, 55, 216, 163);
    QPalette panel = pnlDisp->palette();
    panel.setColor(QPalette::Window, Qt::black); // the colour of a window frame
    pnlDisp->setPalette(panel);
    pnlDisp->setAutoFillBackground(true);

    // Labels whose texts come from the store or a terminal get a place of their own below.
    auto label = [this](QWidget* parent, const QString& text, int x, int y, const QFont& font,
                        const QColor& color) {
        auto* l = new TFitLabel(text, parent);
        l->setFont(font);
        l->SetFontColor(color);
        l->move(x, y);
        l->adjustSize();
        return l;
    };

    lQorName = label(pnlDisp, QStringLiteral("Qor Name"), 0, 5, FaceFont(11, true), grayText_);
    lQorName->setGeometry(0, 5, 211, 16);
    lQorName->setAlignment(Qt::AlignCenter);
    static_cast<TFitLabel*>(lQorName)->SetKeptTail(QStringLiteral(" - ")); // the address stays whole
    static_cast<TFitLabel*>(lQorName)->SetOwnPlace(true);
    SetHint(lQorName, QStringLiteral("Current Qor Name - IP"));
    lWeight = label(pnlDisp, kDashes7, 3, 29, FaceFont(36, true, true), grayText_);
    lWeight->setGeometry(3, 29, 196, 36);
    lWeight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetHint(lWeight, QStringLiteral("Gross Weight"));
    lDisplay = label(pnlDisp, QStringLiteral("Wait for connect"), 11, 96, FaceFont(16, false, true), grayText_);
    lDisplay->setGeometry(11, 96, 181, 24);
    lDisplay->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetHint(lDisplay, QStringLiteral("Lower Display"));
    lDisplay->installEventFilter(this);

    // Annunciators, in flag order, at their places on the panel.
    struct Place {
        int x, y;
    };
    const Place places[panel::AnnunciatorCount] = {
        {20, 69}, {40, 69}, {72, 69}, {101, 69}, {121, 69}, {144, 69}, {181, 72},        // G .. ~
        {15, 119}, {25, 119}, {35, 119}, {45, 119}, {55, 119}, {65, 119},              // cells 1-6
        {80, 119}, {90, 119}, {100, 119}, {110, 119}, {121, 119},                      // scales A-E
        {135, 119},                                                                    // SUM
        {150, 119}, {165, 119}, {180, 119}};                                           // W1-W3
    for (int i = 0; i < panel::AnnunciatorCount; ++i) {
        const auto& a = panel::Annunciators[i];
        const bool big = i <= panel::AnnunciatorTilde;
        auto* l = label(pnlDisp, QString::fromLatin1(a.Text), places[i].x, places[i].y,
                        FaceFont(big ? 11 : 9, true), grayText_);
        l->setObjectName(QString::fromLatin1(a.Name));
        SetHint(l, QString::fromLatin1(a.Hint));
        AnnunciatorLabels[i] = l;
    }
    AnnunciatorLabels[panel::AnnunciatorTilde]->setFont(FaceFont(15, true));
    AnnunciatorLabels[panel::AnnunciatorTilde]->adjustSize();
    TSkinLabel* lSum = AnnunciatorLabels[panel::AnnunciatorSum];
    lSum->setWordWrap(true);
    lSum->setGeometry(135, 119, 11, 39);
    lSum->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lG = AnnunciatorLabels[0];
    lNet = AnnunciatorLabels[panel::AnnunciatorNet];
    lW1 = AnnunciatorLabels[panel::AnnunciatorW1];
    lW2 = AnnunciatorLabels[panel::AnnunciatorW1 + 1];
    lW3 = AnnunciatorLabels[panel::AnnunciatorW1 + 2];
    l1 = label(pnlDisp, QStringLiteral("1"), 160, 129, FaceFont(7, true), grayText_);
    l2 = label(pnlDisp, QStringLiteral("2"), 175, 129, FaceFont(7, true), grayText_);
    l3 = label(pnlDisp, QStringLiteral("3"), 190, 129, FaceFont(7, true), grayText_);

    // --- engraved captions and identification: a dark copy one pixel up-left under a light one ---
    // Artwork colours, given as red, green, blue.
    const QColor light(0xc4, 0xc8, 0xd0), dark(0, 0, 0), betaText(0x8a, 0x90, 0x9a);
    auto engraved = [&](const QString& text, int x, int y, const QFont& font, TSkinLabel** darkOut) {
        auto* d = label(sknQormira, text, x - 1, y - 1, font, dark);
        auto* l = label(sknQormira, text, x, y, font, light);
        if (darkOut)
            *darkOut = d;
        return l;
    };
    const QFont caption = FaceFont(10, true);
    engraved(QStringLiteral("Input"), 26, 236, caption, nullptr);
    engraved(QStringLiteral("Output"), 25, 254, caption, nullptr);
    const int ledLeft[4] = {84, 131, 178, 226};
    const int numLeft[4] = {72, 121, 168, 215};
    for (int k = 0; k < 4; ++k) {
        engraved(QString::number(k + 1), numLeft[k], 237, FaceFont(9, true), nullptr);
        for (int out = 0; out < 2; ++out) {
            auto* led = new TShape(sknQormira);
            led->setGeometry(ledLeft[k], out ? 256 : 239, 10, 10);
            auto* glint = new TShape(sknQormira);
            glint->setGeometry(ledLeft[k] + 2, (out ? 256 : 239) + 2, 3, 3);
            glint->SetColors(Qt::white, Qt::white);
            (out ? OutputLeds : InputLeds)[k] = led;
            (out ? OutputGlints : InputGlints)[k] = glint;
        }
    }
    const QFont ident = FaceFont(8, true);
    lID = engraved(QStringLiteral("Scale ID"), 287, 3, ident, &lIDDk);
    lCalib = engraved(QStringLiteral("Calib: "), 374, 3, ident, &lCalibDk);
    lOSVer = engraved(QStringLiteral("OSVer"), 271, 263, ident, &lOSVerDk);
    SetHint(lOSVer, QStringLiteral("Qorm Software ID"));
    lSerial = engraved(QStringLiteral("P/N:"), 386, 263, ident, &lSerialDk);
    SetHint(lSerial, QStringLiteral("Software Part Number"));
    // The terminal's texts get the room up to the next control: the scale ID up to the
    // calibration date, that up to the minimise button, the software ID up to the part number,
    // the part number up to the face's edge.
    const struct {
        TSkinLabel *light, *dark;
        int right;
    } identAreas[] = {{lID, lIDDk, 370}, {lCalib, lCalibDk, 490}, {lOSVer, lOSVerDk, 382}, {lSerial, lSerialDk, 518}};
    for (const auto& a : identAreas)
        for (TSkinLabel* l : {a.light, a.dark}) {
            l->resize(a.right - a.light->x(), l->height());
            static_cast<TFitLabel*>(l)->SetOwnPlace(true);
        }
    // "999ms" fits between the I/O panel and the selector, two pixels clear of it.
    lTime = label(sknQormira, QStringLiteral("<10ms"), 262, 232, FaceFont(8, false), light);
    lTime->resize(kSelectorLeft - 2 - 262, lTime->height());
    lTime->setAlignment(Qt::AlignRight | Qt::AlignTop); // clear of the panel's border
    static_cast<TFitLabel*>(lTime)->SetOwnPlace(true);
    lTime->hide();
    // Where the artwork has room and no control lies: under the keypad and above it.
    const QPoint betaPlaces[BetaLabels.size()] = {QPoint(350, 210), QPoint(350, 26)};
    for (size_t i = 0; i < BetaLabels.size(); ++i) {
        BetaLabels[i] = label(sknQormira, QStringLiteral("Preliminary Beta Release"), betaPlaces[i].x(),
                              betaPlaces[i].y(), FaceFont(6, false), betaText);
        BetaLabels[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // --- terminal selector ---
    eQorNum = new QLineEdit(QStringLiteral("1"), sknQormira);
    eQorNum->setGeometry(kSelectorLeft, 233, 15, 24);
    eQorNum->setReadOnly(true);
    eQorNum->setFocusPolicy(Qt::NoFocus);
    eQorNum->setAlignment(Qt::AlignCenter);
    eQorNum->setFrame(false);
    eQorNum->setFont(FaceFont(12, true));
    QPalette sel = eQorNum->palette();
    sel.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80)); // red, green, blue
    sel.setColor(QPalette::Text, kSelectorText);
    eQorNum->setPalette(sel);
    eQorNum->setTextMargins(0, 0, 0, 0);
    SetHint(eQorNum, QStringLiteral("Current Qor"));
    udQorNum = new TUpDown(sknQormira);
    udQorNum->setGeometry(308, 233, 10, 24);
    udQorNum->SetMin(1);
    udQorNum->SetMax(6);
    udQorNum->SetPosition(1);
    udQorNum->SetAssociate(eQorNum);
    SetHint(udQorNum, QStringLiteral("Switch Qors"));
    udQorNum->ChangingEx = [this](int v) { return udQorNumChangingEx(v); };
    connect(udQorNum, &TUpDown::clicked, this, Guarded([this] { udQorNumClick(); }));
    connect(udQorNum, &TUpDown::mouseMoved, this, Guarded([this] { udQorNumMouseMove(); }));

    // --- keypad ---
    for (int i = 0; i < panel::KeypadKeyCount; ++i) {
        const auto& k = panel::KeypadKeys[i];
        auto* b = new TSkinButton(sknQormira);
        b->setObjectName(QString::fromLatin1(k.Name));
        b->SetStore(&SkinComp);
        b->SetStripName(QString::fromLatin1(k.Strip));
        b->setGeometry(k.Left, k.Top, 35, 35);
        b->setCursor(Qt::PointingHandCursor);
        SetHint(b, QString::fromLatin1(k.Hint));
        connect(b, &QAbstractButton::clicked, this, Guarded([this, i] { KeypadClick(i); }));
        Keypad[i] = b;
    }
    auto key = [this](const char* name) {
        for (int i = 0; i < panel::KeypadKeyCount; ++i)
            if (std::string_view(panel::KeypadKeys[i].Name) == name)
                return Keypad[i];
        return static_cast<TSkinButton*>(nullptr);
    };
    b0 = key("b0"); b1 = key("b1"); b2 = key("b2"); b3 = key("b3"); b4 = key("b4");
    b5 = key("b5"); b6 = key("b6"); b7 = key("b7"); b8 = key("b8"); b9 = key("b9");
    bPoint = key("bPoint"); bSpace = key("bSpace"); bF = key("bF"); bM = key("bM");
    bSelect = key("bSelect"); bZero = key("bZero"); bEsc = key("bEsc"); bT = key("bT");
    bC = key("bC"); bEnt = key("bEnt");

    // --- tool and window buttons ---
    auto tool = [this](const char* strip, int x, int y, int size, const char* hint) {
        auto* b = new TSkinButton(sknQormira);
        b->SetStore(&SkinComp);
        b->SetStripName(QString::fromLatin1(strip));
        b->setGeometry(x, y, size, size);
        b->setCursor(Qt::PointingHandCursor);
        SetHint(b, QString::fromLatin1(hint));
        return b;
    };
    bSettings = tool("Settings_Strip.bmp", 326, 235, 16, "Settings");
    bTerm = tool("Term_Strip.bmp", 371, 235, 16, "Terminal");
    bHTTP = tool("GlobeStrip.bmp", 394, 235, 16, "Web Browser");
    bShowPrint = tool("Print_strip.bmp", 442, 235, 16, "Virtual Printer");
    bShowPrint->SetTwoState(true);
    bTrend = tool("Trend_Strip.bmp", 467, 235, 16, "Trend Chart");
    bTrend->SetTwoState(true);
    bMinimize = tool("Min_Strip.bmp", 493, 3, 19, "Minimize");
    bExit = tool("Exit_Strip.bmp", 507, 16, 19, "Exit");
    connect(bSettings, &QAbstractButton::clicked, this, Guarded([this] { bSettingsClick(); }));
    connect(bTerm, &QAbstractButton::clicked, this, Guarded([this] { bTermClick(); }));
    connect(bHTTP, &QAbstractButton::clicked, this, Guarded([this] { bHTTPClick(); }));
    connect(bShowPrint, &QAbstractButton::clicked, this, Guarded([this] { bShowPrintClick(); }));
    connect(bTrend, &QAbstractButton::clicked, this, Guarded([this] { bTrendClick(); }));
    connect(bMinimize, &TSkinButton::mouseUp, this, Guarded([this] { bMinimizeMouseUp(); }));
    connect(bExit, &TSkinButton::mouseUp, this, Guarded([this] { bExitMouseUp(); }));

    // --- typing line, below the face ---
    eInput = new QLineEdit(this);
    eInput->setGeometry(5, 285, 216, 21);
    eInput->installEventFilter(this);

    Update = new QTimer(this);
    Update->setInterval(100);
    connect(Update, &QTimer::timeout, this, Guarded([this] { UpdateTimer(); }));

    sknQormira->ApplyShape();
    // The window's own icon: the zero key of the second keypad set.
    const QPixmap& zero = SkinComp.Bitmap(QStringLiteral("RZero_strip.bmp"));
    if (!zero.isNull())
        setWindowIcon(QIcon(zero.copy(0, 0, zero.width() / TSkinButton::FrameCount, zero.height())));
}

// ---------------------------------------------------------------------------------------------
// Life of the window

void TfMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || shownOnce_)
        return;
    shownOnce_ = true;
    placedAt_ = placeMeant_ = pos();
    // The show handler may open the settings dialog: run it once the window is up.
    QMetaObject::invokeMethod(this, [this] { Guard([this] { FormShow(); }); }, Qt::QueuedConnection);
}

void TfMain::FormShow()
{
    Screen::SetCursor(TCursor::crHourGlass);
    EnableKeypad(false);
    LoadSettings();
    Connect();
    Screen::SetCursor(TCursor::crDefault);
}

void TfMain::Connect()
{
    FaceNotLive();
    Place(QPoint(LeftPos, TopPos));
    lTime->setVisible(Benchmark);
    access_.CloseProcess();
    if (TerminalIPs.isEmpty()) {
        EnableKeypad(false);
        lWeight->setText(kDashes7);
        lDisplay->setText(QStringLiteral("No list"));
        Screen::SetCursor(TCursor::crDefault);
        if (fSettings && fSettings->ShowModal() == QDialog::Accepted)
            FormShow();
        return;
    }
    // The entries in use (the shorter of the two lists), as the library expects them.
    const QString list = RawTerminalIPs.mid(0, TerminalIPs.size()).join(QLatin1Char(','));
    const std::string ipList = FromQString(list);
    if (access_.RegisterProcess(RegisterModeList, ipList.c_str(), int(TerminalIPs.size())) != 0) {
        EnableKeypad(false);
        access_.CloseProcess();
        lWeight->setText(kDashes7);
        lDisplay->setText(QStringLiteral("Connect failed"));
        // A switch during the load may have started the poll: it must not run unregistered.
        Update->stop();
        Screen::SetCursor(TCursor::crDefault);
        // The library refuses the whole list for one bad entry: name it.
        std::vector<std::string> addresses;
        for (const QString& ip : RawTerminalIPs.mid(0, TerminalIPs.size()))
            addresses.push_back(FromQString(ip));
        if (const int bad = panel::FirstBadAddress(addresses); bad >= 0)
            ShowError(QStringLiteral("Connect failed: terminal %1 of the list, \"%2\", has the address \"%3\", "
                                     "which is not an IPv4 address (four numbers 0 to 255 joined by \".\").")
                          .arg(bad + 1)
                          .arg(TerminalNames[bad], RawTerminalIPs[bad]));
        return;
    }
    lWeight->SetFontColor(kCyan);
    lDisplay->SetFontColor(kCyan);
    lDisplay->setText(QStringLiteral("Connected"));
    ReadScaleInfo(udQorNum->Position());
    if (Update->interval() > 0)
        Update->start();
}

// The stored place, unless it leaves the face out of reach: then a place on the screen, while
// the stored value stays as it is until the window is moved.
void TfMain::Place(QPoint stored)
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    placeMeant_ = stored;
    placedAt_ = ReachablePlace(QRect(stored, sknQormira->size()), areas);
    placed_ = true;
    move(placedAt_);
}

void TfMain::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        closed_ = true;
        // A failed save is shown, but the program still ends with its main window.
        Guard([this] { FormClose(); });
    }
    event->accept();
    QCoreApplication::quit();
}

void TfMain::FormClose()
{
    Update->stop();
    access_.CloseProcess();
    SaveSettings();
    TerminalNames.clear();
    TerminalIPs.clear();
    RawTerminalIPs.clear();
    InputLabelList.clear();
    OutputLabelList.clear();
}

void TfMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    DockCompanions();
}

void TfMain::DockCompanions()
{
    if (fVPrint && fVPrint->isVisible())
        fVPrint->move(PrinterPlace());
    if (fTrend && fTrend->isVisible())
        fTrend->move(TrendPlace());
}

QPoint TfMain::PrinterPlace() const
{
    return PrinterDockPlace(geometry());
}

QPoint TfMain::TrendPlace() const
{
    return TrendDockPlace(geometry());
}

// A restore puts the companions back at their edges.
void TfMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
        DockCompanions();
}

// ---------------------------------------------------------------------------------------------
// Buttons and menu

void TfMain::Play(const QString& wave)
{
    Sound().PlayAsync(wave);
}

void TfMain::bSettingsClick()
{
    Play(QStringLiteral("Click.wav"));
    if (fSettings->ShowModal() == QDialog::Accepted) {
        Update->stop();
        FormShow();
    }
}

// A companion follows its switch button: shown when the button goes down (and brought up from
// the task bar when it was minimised), closed when it comes up, left alone otherwise.
static void FollowSwitch(const TSkinButton* button, QWidget* companion)
{
    if (button->Down()) {
        const bool minimized = companion->windowState() & Qt::WindowMinimized;
        if (minimized)
            companion->setWindowState(companion->windowState() & ~Qt::WindowMinimized);
        if (!companion->isVisible())
            companion->show();
        if (minimized)
            companion->raise();
    } else if (companion->isVisible()) {
        companion->close();
    }
}

void TfMain::bShowPrintClick()
{
    FollowSwitch(bShowPrint, fVPrint);
}

void TfMain::bTrendClick()
{
    Play(QStringLiteral("Click.wav"));
    FollowSwitch(bTrend, fTrend);
}

void TfMain::bMinimizeMouseUp()
{
    Play(QStringLiteral("Click.wav"));
    bMinimize->repaint();
    miMinimizeClick();
}

void TfMain::bExitMouseUp()
{
    bExit->repaint();
    miExitClick();
}

void TfMain::miExitClick()
{
    Sound().PlaySync(QStringLiteral("Close.wav"));
    close();
}

void TfMain::miMinimizeClick()
{
    // The whole application goes to the task bar, companions included; restoring any of its
    // windows brings them all back.
    TCompanionFocus::Instance().MinimizeAll();
}

void TfMain::miAboutClick()
{
    fAbout->ShowModal();
}

void TfMain::miPrintClick()
try {
    TPrintJob job(Printer(), windowTitle());
    if (!job.ExecPrint(this))
        return;
    // The face as the screen shows it, on white paper: no typing line, no mask colour.
    QLabel page;
    page.setPixmap(QPixmap::fromImage(FacePicture(Qt::white)));
    page.resize(sknQormira->size());
    PrintWidget(Printer(), page);
} catch (const EPrinter& e) {
    ShowPrintError(this, e);
}

QImage TfMain::FacePicture(const QColor& outside) const
{
    const QImage face = sknQormira->grab().toImage();
    QImage picture(face.size(), QImage::Format_ARGB32);
    picture.setDevicePixelRatio(face.devicePixelRatio());
    picture.fill(outside);
    QPainter p(&picture);
    p.setClipRegion(sknQormira->Shape());
    p.drawImage(0, 0, face);
    return picture;
}

void TfMain::lDisplayClick()
{
    eInput->setFocus();
}

// The selector's number lights up while the mouse is over the up-down.
static void SetTextColor(QLineEdit* edit, const QColor& color)
{
    QPalette p = edit->palette();
    if (p.color(QPalette::Text) != color) {
        p.setColor(QPalette::Text, color);
        edit->setPalette(p);
    }
}

void TfMain::sknQormiraMouseMove()
{
    SetTextColor(eQorNum, kSelectorText);
}

void TfMain::udQorNumMouseMove()
{
    SetTextColor(eQorNum, kYellow);
}

bool TfMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eInput && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        int ch = -1;
        switch (ke->key()) {
        case Qt::Key_Backspace: ch = 8; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: ch = 13; break;
        case Qt::Key_Escape: ch = 27; break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return false; // focus navigation, as in any dialog
        // An editing key of the line: some platforms give it the text DEL, which would reach
        // the terminal as the Backspace code.
        case Qt::Key_Delete: return false;
        default:
            if (!ke->text().isEmpty()) {
                const char16_t u = ke->text().at(0).unicode();
                ch = u <= 0xFF ? int(u) : '?'; // no 8-bit form
            }
        }
        if (ch < 0)
            return false; // not a character key: the line handles it (cursor keys, ...)
        unsigned char key = static_cast<unsigned char>(ch);
        bool pass = true;
        Guard([&] { pass = eInputKeyPress(key); });
        return !pass;
    }
    // A press on the lower display is the start of its click, not of a window move by the face.
    if (watched == lDisplay && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        event->accept();
        return true;
    }
    if (watched == lDisplay && event->type() == QEvent::MouseButtonRelease) {
        Guard([this] { lDisplayClick(); });
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Keypad and typing line

void TfMain::KeypadClick(int index)
{
    Play(QStringLiteral("Click.wav"));
    access_.SendKeystroke(udQorNum->Position(), KeyModeKeypad, panel::KeypadKeys[index].Code);
    eInput->setFocus();
}

bool TfMain::eInputKeyPress(unsigned char& key)
{
    if (eInput->isReadOnly()) {
        key = 0;
        return false;
    }
    const panel::TTypedKey typed = panel::TranslateTypedKey(key);
    access_.SendKeystroke(udQorNum->Position(), KeyModeTyped, typed.Code);
    if (typed.ClearLine)
        eInput->clear();
    if (typed.Swallow) {
        key = 0;
        return false;
    }
    return true;
}

void TfMain::EnableKeypad(bool enable)
{
    for (TSkinButton* b : Keypad)
        b->setEnabled(enable);
    // The ten keys with a hint show it only while the keypad is usable.
    for (TSkinButton* b : {bPoint, bSpace, bF, bM, bEnt, bZero, bEsc, bT, bC, bSelect})
        b->setToolTip(enable ? b->property("qormHint").toString() : QString());
    eInput->setReadOnly(!enable);
}

void TfMain::SetKeypadSkin(bool second)
{
    const QString want = second ? QStringLiteral("R7_strip.bmp") : QStringLiteral("7_strip.bmp");
    if (b7->StripName() == want)
        return;
    for (int i = 0; i < panel::KeypadKeyCount; ++i)
        Keypad[i]->SetStripName(QString::fromLatin1(second ? panel::KeypadKeys[i].SecondStrip
                                                           : panel::KeypadKeys[i].Strip));
}

// ---------------------------------------------------------------------------------------------
// Display poll

int TfMain::SelectedTerminal() const
{
    return udQorNum->Position();
}

QString TfMain::ErrorText(int16_t code)
{
    return QStringLiteral("Error: ") + QString::number(code);
}

void TfMain::FeedItem(int item, double value)
{
    if (fTrend)
        fTrend->Feed(item, value);
}

// Dark LEDs: what a group shows while no reading of its own stands behind it.
void TfMain::LedsNotLive(TLedGroup& group)
{
    if (!group.Live)
        return;
    group.Live = false;
    for (TShape* led : group.Leds)
        led->SetColors(kLedOff, kLedOff);
}

// Nothing on the face may look like a reading of the selected terminal: the annunciators and
// LEDs unlit, the texts grey, until the poll reads it again.
void TfMain::FaceNotLive()
{
    lWeight->SetFontColor(grayText_);
    lDisplay->SetFontColor(grayText_);
    for (TSkinLabel* annunciator : Annunciators)
        annunciator->SetFontColor(grayText_);
    for (TSkinLabel* digit : {l1, l2, l3})
        digit->SetFontColor(grayText_);
    LedsNotLive(inputs_);
    LedsNotLive(outputs_);
}

// The face of a poll that stands still or lost its terminal, with the reason below the dashes.
void TfMain::ShowNotLive(const QString& why)
{
    lWeight->setText(kDashes7);
    lDisplay->setText(why);
    FaceNotLive();
}

void TfMain::ReadIO(const char* path, uint16_t& last, TLedGroup& group, const QColor& lit, int firstItem)
{
    char bits[4] = {0, 0, 0, 0};
    int16_t cell = 0;
    const int16_t r = access_.Read(path, panel::BitFieldLength, bits, &cell);
    if (r != 0) {
        // Only this group went unread: the display and the other group stay as read.
        lWeight->setText(kDashes7);
        lDisplay->setText(ErrorText(r));
        LedsNotLive(group);
        return;
    }
    const auto b0 = static_cast<unsigned char>(bits[0]);
    const uint16_t now = uint16_t(b0 | (static_cast<unsigned char>(bits[1]) << 8));
    if (now != last || !group.Live) {
        // Dark LEDs after a loss are no change of the I/O: a trigger looks at the bits last read.
        const bool wasLive = group.Live;
        const auto before = static_cast<unsigned char>(last);
        last = now;
        group.Live = true;
        for (int k = 0; k < 4; ++k) {
            const QColor color = (b0 >> k) & 1 ? lit : kLedOff;
            const bool changed = wasLive ? color != group.Leds[k]->PenColor() : (((b0 ^ before) >> k) & 1) != 0;
            if (changed || !wasLive)
                group.Leds[k]->SetColors(color, color);
            if (changed && fTrend && fTrend->ArmedOn(firstItem + k))
                fTrend->FireTrigger();
        }
    }
    for (int k = 0; k < 4; ++k)
        FeedItem(firstItem + k, (b0 >> k) & 1);
}

void TfMain::UpdateTimer()
{
    QElapsedTimer clock;
    if (Benchmark)
        clock.start();
    const int n = SelectedTerminal();
    char path[32];
    char buffer[panel::DisplayFieldLength + 2];
    int16_t cell = 0;

    // 1. Display.
    std::snprintf(path, sizeof path, "/j%d/bd001", n);
    buffer[0] = '\0';
    int16_t r = access_.Read(path, panel::DisplayFieldLength, buffer, &cell);
    if (r != 0) {
        ShowNotLive(ErrorText(r));
        return;
    }
    const panel::TDisplayFields display = panel::DecodeDisplay(panel::ReplyText(buffer, panel::DisplayFieldLength));
    const QLatin1StringView weight(display.Weight.data(), qsizetype(display.Weight.size()));
    if (lWeight->text() != weight) {
        lWeight->setText(weight);
        WeightValue = StrToIntDef(display.Weight, panel::InvalidWeightValue);
    }
    const QLatin1StringView lower(display.Lower.data(), qsizetype(display.Lower.size()));
    if (lDisplay->text() != lower)
        lDisplay->setText(lower);
    // Live again after a stop that greyed the face.
    if (lWeight->FontColor() != kCyan) {
        lWeight->SetFontColor(kCyan);
        lDisplay->SetFontColor(kCyan);
    }
    FeedItem(0, WeightValue);

    // 2. Annunciators, every tick.
    for (int i = 0; i < panel::AnnunciatorCount; ++i)
        Annunciators[i]->SetFontColor(display.Lit(i) ? kCyan : grayText_);
    l1->SetFontColor(lW1->FontColor());
    l2->SetFontColor(lW2->FontColor());
    l3->SetFontColor(lW3->FontColor());
    static const QString netHint = QStringLiteral("Net Weight"), grossHint = QStringLiteral("Gross Weight");
    const QString& weightHint = display.Lit(panel::AnnunciatorNet) ? netHint : grossHint;
    if (lWeight->toolTip() != weightHint)
        lWeight->setToolTip(weightHint);

    // 3. Internal scales.
    for (int i = 1; i <= 4; ++i) {
        std::snprintf(path, sizeof path, "/j%d/wt%d02", n, i);
        buffer[0] = '\0';
        r = access_.Read(path, panel::DisplayFieldLength, buffer, &cell);
        if (r != 0) {
            ScaleValues[i - 1] = 0;
            continue;
        }
        ScaleValues[i - 1] = StrToIntDef(Trim(panel::ReplyText(buffer, panel::DisplayFieldLength)), 0);
        FeedItem(i, ScaleValues[i - 1]);
    }

    // 4. Weight and scale trigger.
    if (const int item = fTrend ? fTrend->ArmedWeightItem() : -1; item >= 0) {
        TriggerSample = *TriggerSources[item];
        if (fTrend->WeightChangeExceeded(TriggerReference, TriggerSample))
            fTrend->FireTrigger();
    }

    // 5. Discrete inputs and outputs.
    std::snprintf(path, sizeof path, "/j%d/bd030", n);
    ReadIO(path, LastInputs, inputs_, kInputLit, 5);
    std::snprintf(path, sizeof path, "/j%d/bd031", n);
    ReadIO(path, LastOutputs, outputs_, kOutputLit, 9);

    // 6. Recording time.
    if (fTrend)
        fTrend->AdvanceTime(Update->interval() * 0.001);

    // 7. Duration of the tick.
    if (Benchmark) {
        lTime->setText(QString::number(clock.elapsed() % 1000) + QStringLiteral("ms"));
        lTime->repaint();
    }
}

// ---------------------------------------------------------------------------------------------
// Terminal list, selection and identification

QString TfMain::PadIP(const QString& text)
{
    return ToQString(panel::PadIP(FromQString(text)));
}

QString TfMain::NormalizeIP(const QString& text)
{
    return ToQString(panel::NormalizeIP(FromQString(text)));
}

// A store that exists but cannot be used is reported, and this run leaves it alone; a store
// without the program's key gets the initial content (an existing key is never touched).
void TfMain::PrepareStore()
{
    const std::string path = TRegistry::DefaultStorePath();
    const std::string problem = TRegistry::StoreProblem(path);
    storeUnusable_ = !problem.empty();
    if (storeUnusable_)
        throw ERegistryException("The settings cannot be read from the configuration store:\n" + problem
                                 + "\nNothing will be written to it.");
    // Straight from the program, so that a refusal names the store and no file of ours; only
    // into a store that has no settings of ours, looked at under the lock of the write, so that
    // settings another program writes meanwhile are never merged over.
    if (!TRegistry::ImportText(RemoteStoreDefaults(), "the initial settings", path, kRootKey))
        return;
    QMessageBox note(QMessageBox::Information, QStringLiteral("Qormira Remote"),
                     QStringLiteral("The configuration store %1 held no settings of Qormira Remote: the initial "
                                    "settings have been written to it.")
                         .arg(ToQString(path)),
                     QMessageBox::Ok, this);
    FitTitle(note);
    ExecModal(note);
}

void TfMain::LoadSettings()
{
    loaded_ = {};
    selectionChanged_ = false;
    PrepareStore();
    {
        TRegistry reg;
        if (reg.OpenKeyReadOnly(kRootKey)) {
            Benchmark = reg.ReadBool("Benchmark");
            IPListText = ToQString(reg.ReadString("QorIPList"));
            loaded_.IPList = true;
            NameListText = ToQString(reg.ReadString("QorNameList"));
            loaded_.NameList = true;
            udQorNum->SetPosition(reg.ReadInteger("CurrentQorNumber"));
            loaded_.CurrentNumber = true;
            SetShowHints(this, reg.ReadBool("ShowHints"));
            loaded_.ShowHints = true;
            LeftPos = reg.ReadInteger("LeftPosition");
            TopPos = reg.ReadInteger("TopPosition");
            EnableKeypad(reg.ReadBool("KeypadEnabled"));
            reg.CloseKey();
            if (fTrend)
                SetShowHints(fTrend, ShowHints(this));
            if (fChartSettings)
                SetShowHints(fChartSettings, ShowHints(this));
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            if (LeftPos > screen.width() || LeftPos < 0)
                LeftPos = 10;
            if (TopPos > screen.height() + 40)
                TopPos = 10;
        }
    }
    for (QWidget* w : {static_cast<QWidget*>(fSettings), static_cast<QWidget*>(fSubnet),
                       static_cast<QWidget*>(fVPrint)})
        if (w)
            SetShowHints(w, ShowHints(this));

    TerminalNames.clear();
    for (const std::string& s : panel::SplitStoredList(FromQString(NameListText)))
        TerminalNames.append(ToQString(s));
    RawTerminalIPs.clear();
    for (const std::string& s : panel::SplitStoredList(FromQString(IPListText)))
        RawTerminalIPs.append(ToQString(s));
    // Lists of different lengths are used up to the shorter one.
    const qsizetype count = std::min(TerminalNames.size(), RawTerminalIPs.size());
    TerminalIPs.clear();
    for (qsizetype i = 0; i < count; ++i)
        TerminalIPs.append(NormalizeIP(RawTerminalIPs[i]));

    udQorNum->SetMax(std::max<int>(1, int(count)));
    if (udQorNum->Position() > udQorNum->Max())
        udQorNum->SetPosition(udQorNum->Max());
    const int pos = udQorNum->Position();
    if (pos >= 1 && pos <= count)
        lQorName->setText(TerminalNames[pos - 1] + QStringLiteral(" - ") + TerminalIPs[pos - 1]);
    LoadTerminalSettings(pos);
}

void TfMain::LoadTerminalSettings(int terminal)
{
    try {
        ReadTerminalSettings(terminal);
    } catch (...) {
        // The message follows; the poll stays stopped, and the face must say so.
        ShowNotLive(QStringLiteral("Settings error"));
        Screen::SetCursor(TCursor::crDefault);
        throw;
    }
}

void TfMain::ReadTerminalSettings(int terminal)
{
    // The printer keeps its port and heartbeat when the terminal's key has none.
    int printPort = fVPrint ? fVPrint->Port() : 1749;
    QString heartbeat = fVPrint ? fVPrint->Heartbeat() : QString();
    {
        TRegistry reg;
        namespace tv = terminal_values;
        if (reg.OpenKeyReadOnly(tv::PositionKey(terminal))) {
            Update->setInterval(
                panel::PollInterval(reg.ReadInteger(tv::kRefreshInterval), MinimumRefreshInterval()));
            printPort = reg.ReadInteger(tv::kLPrintPort);
            heartbeat = ToQString(reg.ReadString("HeartbeatMessage"));
            const std::string inputs = reg.ReadString(tv::kInputLabels);
            const std::string outputs = reg.ReadString(tv::kOutputLabels);
            reg.CloseKey();
            InputLabelList.clear();
            for (const std::string& s : panel::SplitLabels(inputs))
                InputLabelList.append(ToQString(s));
            OutputLabelList.clear();
            for (const std::string& s : panel::SplitLabels(outputs))
                OutputLabelList.append(ToQString(s));
            // A text with fewer than four labels leaves the missing ones empty.
            auto labelAt = [](const QStringList& list, int k) { return k < list.size() ? list[k] : QString(); };
            for (int k = 0; k < 4; ++k) {
                const QString in = labelAt(InputLabelList, k), out = labelAt(OutputLabelList, k);
                InputLeds[k]->setToolTip(PlainHint(in));
                InputGlints[k]->setToolTip(PlainHint(in));
                OutputLeds[k]->setToolTip(PlainHint(out));
                OutputGlints[k]->setToolTip(PlainHint(out));
            }
            if (fTrend) {
                fTrend->SetIOTitles(InputLabelList, OutputLabelList);
                fTrend->ResetRecording();
            }
            if (fChartSettings)
                fChartSettings->SetIOTitles(InputLabelList, OutputLabelList);
        }
    }
    const bool listed = terminal >= 1 && terminal <= TerminalIPs.size();
    if (listed)
        lQorName->setText(TerminalNames[terminal - 1] + QStringLiteral(" - ") + TerminalIPs[terminal - 1]);
    if (fVPrint)
        fVPrint->ResetTerminal(terminal, listed ? TerminalIPs[terminal - 1] : QString(), printPort, heartbeat);
    if (bShowPrint->Down()) {
        // The printer's connection belongs to the previous terminal.
        bShowPrint->SetDown(false);
        bShowPrintClick();
    }
    if (bTrend->Down()) {
        fTrend->ClearChart();
        fTrend->LoadChartSettings(terminal);
    }
}

void TfMain::SaveSettings()
{
    // Only values this run read or changed: one it never read is left as stored. The initial
    // content made the key at start, so a key that is missing now stays missing.
    if (storeUnusable_)
        return;
    const bool number = loaded_.CurrentNumber || selectionChanged_;
    const bool moved = pos() != placedAt_;
    const bool position = placed_ || moved;
    if (!loaded_.IPList && !loaded_.NameList && !number && !loaded_.ShowHints && !position)
        return;
    TRegistry reg;
    if (!reg.OpenKey(kRootKey, false))
        return;
    if (loaded_.IPList)
        reg.WriteString("QorIPList", FromQString(IPListText));
    if (loaded_.NameList)
        reg.WriteString("QorNameList", FromQString(NameListText));
    if (number)
        reg.WriteInteger("CurrentQorNumber", udQorNum->Position());
    if (loaded_.ShowHints)
        reg.WriteBool("ShowHints", ShowHints(this));
    if (position) {
        // A place moved onto the screen at start is not the user's: the stored one stays.
        const QPoint at = moved ? pos() : placeMeant_;
        reg.WriteInteger("LeftPosition", at.x());
        reg.WriteInteger("TopPosition", at.y());
    }
    reg.CloseKey();
}

// The store's lower limit of the poll interval (0 when it has none).
int TfMain::MinimumRefreshInterval()
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(kRootKey) || !reg.ValueExists("MinimumRefreshInterval"))
        return 0;
    return reg.ReadInteger("MinimumRefreshInterval");
}

void TfMain::ReadScaleInfo(int terminal)
{
    char buffer[panel::IdentFieldLength + 2];
    int16_t cell = 0;
    auto read = [&](const char* field, QString& out, const QString& prefix, bool trim) {
        char path[32];
        std::snprintf(path, sizeof path, "/j%d/%s", terminal, field);
        buffer[0] = '\0';
        if (access_.Read(path, panel::IdentFieldLength, buffer, &cell) != 0) {
            out = kDashes8;
            return;
        }
        const std::string_view text = panel::ReplyText(buffer, panel::IdentFieldLength);
        out = prefix + ToQString(trim ? Trim(text) : text);
    };
    QString text;
    read("cs118", text, QString(), false);
    lIDDk->setText(text);
    lID->setText(lIDDk->text());
    read("cs130", text, QStringLiteral("Calibrated: "), true);
    lCalibDk->setText(text);
    lCalib->setText(lCalibDk->text());
    read("qor11", text, QStringLiteral("SWID: "), true);
    lOSVerDk->setText(text);
    lOSVer->setText(lOSVerDk->text());
    read("bd005", text, QStringLiteral("P/N: "), true);
    lSerialDk->setText(text);
    lSerial->setText(lSerialDk->text());
    SetKeypadSkin(lOSVer->text().toUpper().contains(QStringLiteral("QORMR")));
}

bool TfMain::udQorNumChangingEx(int newValue)
{
    if (newValue < udQorNum->Min() || newValue > udQorNum->Max())
        return false;
    Screen::SetCursor(TCursor::crHourGlass);
    selectionChanged_ = true;
    Update->stop();
    // What the face shows belongs to the terminal left.
    FaceNotLive();
    if (fTrend)
        fTrend->FormClose();
    LoadTerminalSettings(newValue);
    ReadScaleInfo(newValue);
    Screen::SetCursor(TCursor::crDefault);
    if (Update->interval() > 0)
        Update->start();
    return true;
}

void TfMain::udQorNumClick()
{
    Play(QStringLiteral("Click.wav"));
}

void TfMain::bTermClick()
{
    const int pos = udQorNum->Position();
    if (pos < 1 || pos > TerminalIPs.size())
        return; // no terminal to hand over
    Play(QStringLiteral("Click.wav"));
    {
        TRegistry reg;
        if (reg.OpenKey(kTerminalKey, true)) {
            reg.WriteString("AutoConnectHost", FromQString(NormalizeIP(TerminalIPs[pos - 1])));
            reg.CloseKey();
        }
    }
    bShowPrint->SetDown(false);
    bShowPrintClick();
    // The sibling program by its absolute path, never a name looked up elsewhere; the result
    // is not looked at.
    Shell().StartProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/QormTerm"), {},
                         QDir::currentPath());
}

void TfMain::bHTTPClick()
{
    const int pos = udQorNum->Position();
    if (pos < 1 || pos > TerminalIPs.size())
        return;
    Play(QStringLiteral("Click.wav"));
    Shell().OpenUrl(QUrl(QStringLiteral("http://") + NormalizeIP(TerminalIPs[pos - 1])));
}

} // namespace qorm
