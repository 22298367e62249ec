// The settings dialog: the terminal list editor (names and addresses, up to six), each
// terminal's I/O labels, poll interval and print port, the hint and keypad switches, and the
// net scan that finds terminals on a class C subnet.
//
// Per-terminal values move in the store as entries are added, removed or moved, so that they
// stay with their terminal; OK writes the list. Closing with the close box takes back the
// per-terminal values the dialog changed, so the stored list and the values belong together,
// and leaves those another program stored meanwhile.
#pragma once

#include "remote/settings/TerminalStore.h"

#include "platform/skin/Shape.h"

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qorm {

class TAsyncSocket;

class TfSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfSettings(QWidget* parent = nullptr);
    ~TfSettings() override;

    // Loads the dialog from the store, shows it modally, and hands the main window back;
    // QDialog::Accepted when OK closed it.
    int ShowModal();

    // --- handlers ---
    void FormShow();
    void FormClose(int result);
    void bOKClick();
    void bAddClick();
    void bDelClick();
    void bUpClick();
    void bDnClick();
    // Return true when the key was used up.
    bool eNameKeyPress(QChar key);
    bool eIPKeyPress(QChar key);
    void eNameClick();
    void eIPClick();
    void eNameChange();
    void eIPChange();
    void lvIPsClick();
    void lvIPsSelectItem();
    void lvIPsDblClick();
    bool lvIPsKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void ckHintsClick();

    // --- net scan ---
    void bScanClick();
    void QorSockConnect(TAsyncSocket& socket);
    void QorSockError(TAsyncSocket& socket, int& errorCode);
    bool Scanning() const { return scanning_; }
    // Called after each address's wait, before the next address (the screenshot mode pictures
    // the scan from here).
    std::function<void(const QString& address)> OnScanStep;

    // The port the scan tries at each address: the terminals' print port.
    static constexpr uint16_t kScanPort = 1749;

protected:
    // While a scan runs, OK and the close box end the scan first and close when it has ended.
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void ReadTerminalSettings(int terminal);
    void WriteTerminalSettings(int terminal);
    void InsertTerminalSettings(int position);
    void DeleteTerminalSettings(int position);
    void SwapTerminalSettings(int a, int b);

    void EditStateRefresh();
    void SetGridEnabled(bool enabled);
    // CurrentItem = the focused entry (or 1) and its values into the grid.
    void ReloadForFocusedEntry();
    void MoveFocused(int delta);
    // Removes the entry and moves the values of the positions behind it forward.
    void RemoveEntry(int index);
    void UnlockEdits();
    // Delete, Move Up and Move Down as the entry at `index` allows them.
    void ButtonsFor(int index);
    QTreeWidgetItem* AddEntry(const QString& name, const QString& ip);
    QString EntryName(int index) const;
    QString EntryIP(int index) const;
    int EntryCount() const;
    bool IPListed(const QString& ip) const;
    void SetLed(const QColor& pen, const QColor& brush);

    // --- controls ---
    QSpinBox* udUpdFrq; // with its edit eUpdFrq
    QLabel* lUpdFrq;
    QPushButton* bOK;
    QGroupBox* gbIPList;
    QLineEdit* eIP;
    QLabel* lPrnPort;
    QLineEdit* ePrnPort;
    QTreeWidget* lvIPs;
    QPushButton* bScan;
    TAsyncSocket* QorSock;
    QProgressBar* ProgBar;
    QLabel* lCurrentIP;
    QLabel* lName;
    QLabel* lIP;
    QCheckBox* ckHints;
    QLineEdit* eName;
    QPushButton* bAdd;
    QPushButton* bDel;
    TShape* shLED;
    QPushButton* bUp;
    QPushButton* bDn;
    QGroupBox* gbVars;
    QTableWidget* Grid;
    QCheckBox* ckKeypad;

    int CurrentItem = 1;

    // The last show read everything it reads: only then may OK write the list.
    bool loadedCleanly_ = false;
    // What the dialog changed in the per-terminal values since it opened (the close box takes
    // it back).
    terminal_values::TValueJournal journal_;
    // The main window's keypad and poll before the dialog opened.
    bool keypadBefore_ = false;
    bool pollBefore_ = false;
    QString weightBefore_, displayBefore_;

    bool scanning_ = false;
    std::optional<int> pendingResult_;
    QEventLoop* waitLoop_ = nullptr;
    bool attemptDone_ = false;
    QString attemptAddress_;
};

extern TfSettings* fSettings;

} // namespace qorm
