// QormTerm's main window: host and port, the connect button, the status bar, the logging
// controls, the clear and FTP buttons, the terminal window with its VT100 emulator and the
// Telnet socket component, and the hand-off values that carry host and port between runs.
#pragma once

#include "term/session/IpClient.h"
#include "term/window/IpTerminal.h"
#include "term/emulator/IpVT100Emulator.h"
#include "term/app/TfFTP.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace qorm::app {

class TfMain : public QWidget, public IFtpMainLink {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    QToolBar* TBar;
    QToolButton* bConnected;
    QLabel* lIP;
    QLineEdit* eHost;
    QLabel* lPort;
    QLineEdit* ePort;
    QToolButton* bClear;
    QToolButton* bCapturing;
    QLineEdit* eFileName;
    QToolButton* bFileBrowse;
    QCheckBox* ckAppend;
    QToolButton* bFTP;
    QStatusBar* SBar;
    QLabel* SBarPanel[2];
    TIpClient Sock;
    TIpVT100Emulator Emu;
    TIpTerminal* Term;

    // The FTP window that bFTP shows (the program creates it after this window).
    void SetFtpWindow(QWidget* window) { FtpWindow = window; }

    // Handlers (public so that tests can drive them like the events they stand for).
    void FormShow();
    void FormClose();
    void LoadAutoConnect();
    void SaveAutoConnect();
    void bConnectedClick();
    void SockStatus(TIpStatusType event);
    void SockError(const std::string& text);
    void bFileBrowseClick();
    void eFileNameChange();
    void bCapturingClick();
    void bClearClick();
    void bFTPClick();

    // IFtpMainLink
    std::string FtpHostName() const override;
    void TelnetPutString(const std::string& text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetConnectedLook(bool connected);
    // A panel's text, and its tip that shows what the panel's width cuts off.
    void SetPanel(int panel, const QString& text);
    QWidget* FtpWindow = nullptr;
    bool Shown = false;
};

} // namespace qorm::app
