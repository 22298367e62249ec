// QormRemote's main window: the skinned face of a terminal with its display, annunciators,
// I/O LEDs, identification, keypad, terminal selector and the buttons around them.
#pragma once

#include "remote/panel/Controls.h"
#include "remote/panel/PanelLogic.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QTimer;

namespace qorm {

class ITerminalAccess;
class ITrendHost;
class TSkinButton;
class TSkinFace;
class TSkinLabel;
class TSkinStore;

class TfMain : public QWidget {
    Q_OBJECT
public:
    // The library is passed in (the program gives the real one, tests a fake); sounds and the
    // shell come from their platform layers.
    TfMain(ITerminalAccess& access, TSkinStore& skins, QWidget* parent = nullptr);
    ~TfMain() override;

    // --- controls (used by the companion windows and the tests) ---
    TSkinStore& SkinComp;
    TSkinFace* sknQormira;
    std::array<TSkinButton*, panel::KeypadKeyCount> Keypad{}; // in the order of panel::KeypadKeys
    TSkinButton *b0, *b1, *b2, *b3, *b4, *b5, *b6, *b7, *b8, *b9;
    TSkinButton *bPoint, *bSpace, *bF, *bM, *bSelect, *bZero, *bEsc, *bT, *bC, *bEnt;
    TSkinButton *bSettings, *bTerm, *bHTTP, *bShowPrint, *bTrend, *bMinimize, *bExit;
    QFrame* pnlDisp;
    TSkinLabel *lWeight, *lDisplay, *lQorName;
    std::array<TSkinLabel*, panel::AnnunciatorCount> AnnunciatorLabels{}; // in flag order
    TSkinLabel *lG, *lNet, *lW1, *lW2, *lW3, *l1, *l2, *l3;
    std::array<TShape*, 4> InputLeds{}, OutputLeds{};        // shLED_i1..4, shLED_o1..4
    std::array<TShape*, 4> InputGlints{}, OutputGlints{};    // shLED_i1_Glint ...
    TSkinLabel *lID, *lIDDk, *lCalib, *lCalibDk, *lOSVer, *lOSVerDk, *lSerial, *lSerialDk;
    TSkinLabel* lTime;
    std::array<TSkinLabel*, 2> BetaLabels{}; // "Preliminary Beta Release"
    QLineEdit* eQorNum;
    TUpDown* udQorNum;
    QLineEdit* eInput;
    QTimer* Update;
    QMenu* mnuPop;
    QAction *miExit, *miMinimize, *miAbout, *miPrint;

    // --- handlers ---
    void FormShow();
    void FormClose();
    void bSettingsClick();
    void bShowPrintClick();
    void bTrendClick();
    void bMinimizeMouseUp();
    void bExitMouseUp();
    void miExitClick();
    void miMinimizeClick();
    void miAboutClick();
    void miPrintClick();
    void lDisplayClick();
    void sknQormiraMouseMove();
    void udQorNumMouseMove();
    void UpdateTimer();
    void KeypadClick(int index);
    // Returns false when the key is swallowed.
    bool eInputKeyPress(unsigned char& key);
    bool udQorNumChangingEx(int newValue);
    void udQorNumClick();
    void bTermClick();
    void bHTTPClick();

    // --- operations used by the companions ---
    void EnableKeypad(bool enable);
    void SetKeypadSkin(bool second);
    void LoadSettings();
    // Reads the terminal's key; a value it lacks leaves the face not live, then raises.
    void LoadTerminalSettings(int terminal);
    void ReadTerminalSettings(int terminal);
    void SaveSettings();
    void ReadScaleInfo(int terminal);
    static QString PadIP(const QString& text);
    static QString NormalizeIP(const QString& text);
    // Where the companions dock: the printer at the right edge, the trend window below.
    QPoint PrinterPlace() const;
    QPoint TrendPlace() const;
    // The face as the screen shows it, `outside` where the window has no shape (no typing line).
    QImage FacePicture(const QColor& outside) const;

    // --- state (read by the companions and the tests) ---
    bool Benchmark = false;
    int TopPos = 0;
    int LeftPos = 0;
    std::array<TSkinLabel*, panel::AnnunciatorCount> Annunciators{};
    std::array<int*, 5> TriggerSources{};
    int TriggerReference = 0;
    int TriggerSample = 0;
    int WeightValue = 0;
    std::array<int, 4> ScaleValues{};
    QString IPListText;
    QString NameListText;
    QStringList TerminalNames;
    QStringList TerminalIPs;
    QStringList RawTerminalIPs;
    QStringList InputLabelList;
    QStringList OutputLabelList;
    // Change memory of the I/O reads: the two bytes last seen, as one 16-bit value.
    uint16_t LastInputs = 0;
    uint16_t LastOutputs = 0;

    // The system's grey-text colour (unlit annunciators, unconnected display).
    QColor GrayText() const { return grayText_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void PrepareStore();
    static int MinimumRefreshInterval();
    void Place(QPoint stored);
    void DockCompanions();
    void Connect();
    void Play(const QString& wave);
    // The four LEDs of the inputs or of the outputs; live while they show the group's last read.
    struct TLedGroup {
        std::array<TShape*, 4>& Leds;
        bool Live = false;
    };
    void LedsNotLive(TLedGroup& group);
    void FaceNotLive();
    void ShowNotLive(const QString& why);
    void ReadIO(const char* path, uint16_t& last, TLedGroup& group, const QColor& lit, int firstItem);
    void FeedItem(int item, double value);
    int SelectedTerminal() const;
    void SetHint(QWidget* w, const QString& hint);
    static QString ErrorText(int16_t code);

    ITerminalAccess& access_;
    QColor grayText_;
    TLedGroup inputs_{InputLeds}, outputs_{OutputLeds};
    bool closed_ = false;
    bool shownOnce_ = false;
    class TrendLink;
    std::unique_ptr<ITrendHost> trendHost_;

    // What the exit save may write: only values the last start-up load read, or that this run
    // changed; a store that could not be read is not written at all.
    struct TLoaded {
        bool IPList = false, NameList = false, CurrentNumber = false, ShowHints = false;
    } loaded_;
    bool selectionChanged_ = false;
    bool storeUnusable_ = false;
    // Where this program last put the window, and the stored place that stands for (they differ
    // when a place out of reach was moved onto the screen); a window elsewhere was moved.
    bool placed_ = false;
    QPoint placedAt_, placeMeant_;
};

extern TfMain* fMain;

} // namespace qorm
