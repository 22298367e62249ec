// The FTP window: lists the files of the terminal that the main window's host field names,
// fetches and sends them (also by dropping files on the list) and deletes one by typing the
// terminal's delete line into the main window's Telnet session.
#pragma once

#include "term/ftp/FtpClient.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QListWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace qorm::app {

class TfRemFile;

// What the FTP window needs of the main window.
class IFtpMainLink {
public:
    // The text of the host field: the FTP host.
    virtual std::string FtpHostName() const = 0;
    // Types `text` into the Telnet session; throws "Socket not assigned" without a session.
    virtual void TelnetPutString(const std::string& text) = 0;

protected:
    ~IFtpMainLink() = default;
};

class TfFTP : public QWidget {
    Q_OBJECT
public:
    TfFTP(IFtpMainLink& main, TfRemFile& remFile, QWidget* parent = nullptr);
    ~TfFTP() override;

    QToolBar* TBar;
    QToolButton* bGet;
    QToolButton* bPut;
    QToolButton* bKill;
    QToolButton* bRefresh;
    QCheckBox* ckBinary;
    QStatusBar* SBar;
    QWidget* pnlMid;
    QLabel* lFiles;
    QLabel* lProgress;
    QListWidget* lbFTP;
    qorm::ftp::TFtpClient FTPCli;

    // Handlers (public so that the program's tests can drive them like clicks).
    void FormShow();
    void FormClose();
    void bGetClick();
    void bPutClick();
    void bKillClick();
    void bRefreshClick();
    void lbFTPClick();
    void shFileDropDropFiles(const QStringList& paths);

    // The pause between the characters of the delete line (the GUI thread sleeps).
    std::function<void(int ms)> Sleep;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An action at work on the engine, which takes one call at a time: meanwhile the other
    // actions are unavailable, in view (greyed buttons, drops not taken).
    struct TBusy {
        explicit TBusy(TfFTP& window);
        ~TBusy();
        TBusy(const TBusy&) = delete;
        TBusy& operator=(const TBusy&) = delete;
        TfFTP& Window;
    };
    void UpdateActions();
    // An action that comes while another is at work is not done; the status bar says so.
    bool RefusedWhileBusy();

    void FTPCliDisplay(const std::string& msg);
    void FTPCliProgress(int64_t count);
    void FTPCliRequestDone();
    void ShowProgress();
    void ProgressTick();
    void EndProgress();
    void SetStatus(const QString& text);
    // Why the client's last call failed.
    std::string WhyFailed() const;
    void LoadSettings();
    // Lists into the listing file; why not when it did not.
    std::optional<std::string> ListIntoFile();
    std::optional<std::string> ListAgain();
    // The listing that follows an action, which ends with its own outcome in view: the
    // listing's texts do not replace it, and a listing that fails for another reason than
    // the action (`why`) adds its failure.
    void ListAfter(const QString& outcome, const std::optional<std::string>& why);
    void FillList();
    void SendTelnetText(const std::string& text);
    // Asks for the transfer type. A server that refuses TYPE still gets the transfer; a
    // failure that leaves no session (no answer in time, the connection lost) is the action's.
    std::optional<std::string> SetType(bool binary);
    // Sends one file; why not when it was not sent.
    std::optional<std::string> SendFile(const QString& localPath, const QString& remoteName);
    // Sends one file and lists again; false when the send failed.
    bool SendAndList(const QString& localPath, const QString& remoteName);
    QString SelectedName() const;
    // The selected name as the server listed it (its bytes on the wire).
    std::string SelectedWireName() const;
    // The bytes to send for a remote name: those of the listed entry that shows it, else UTF-8.
    std::optional<std::string> WireNameToSend(const QString& name) const;

    IFtpMainLink& Main;
    TfRemFile& RemFile;
    // The engine reports a transfer's progress once per burst of received data, which can hold
    // megabytes: between its reports the label follows the count on this clock.
    QTimer* ProgressClock;
    int64_t ProgressShown = 0;
    bool ProgressStarted = false;
    bool ProgressShowing = false; // a transfer call runs
    // Closed while a call ran: what the handler still meant to do (the next dropped file, the
    // listing after a send) is not done.
    bool Closed = false;
    int Busy = 0; // actions at work on the engine
    // Get and Delete as the last click in the list left them (a new listing keeps them).
    bool SelectionActions = false;
};

} // namespace qorm::app
