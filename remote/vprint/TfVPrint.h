// The virtual printer: a modeless companion at the main window's right edge that receives the
// selected terminal's print stream over TCP, shows it without the heartbeat messages, and
// prints it on demand or line by line as it arrives (AutoPrint).
#pragma once

#include "remote/vprint/PrintStream.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace qorm {

class TAsyncSocket;
class TPrinter;
class TPrintJob;
class TSkinButton;
class TSkinFace;
class TSkinStore;

class TfVPrint : public QWidget {
    Q_OBJECT
public:
    // Past these the oldest text of the memo is dropped.
    static constexpr int MaxMemoLines = 100000;
    static constexpr std::size_t MaxLineLength = 1 << 20;
    static constexpr std::size_t MaxChunk = 1 << 20; // bytes taken from the socket per receipt

    explicit TfVPrint(const TSkinStore* skins, QWidget* parent = nullptr);
    ~TfVPrint() override;

    // --- controls ---
    TSkinFace* sknPrinter;
    TAsyncSocket* Sock;
    QMenu* mnuPop;
    QAction *miMemoPrint, *miMemoClear, *miMemoCopy, *miAutoPrint;
    QPlainTextEdit* mPrint;
    TSkinButton *bPrint, *bClear, *bPower;
    QLabel* lStatus; // says when the memo had to drop old text

    // --- what the main window uses ---
    // The terminal the next show connects to: its number (1-based), its normalised address
    // (empty when the list has no such entry), its print port and heartbeat message. Empties
    // the memo: what it holds came from the previous terminal.
    void ResetTerminal(int terminal, const QString& address, int port, const QString& heartbeat);
    // Smaller bounds of the memo than the defaults (for tests).
    void SetMemoLimits(int lines, std::size_t lineLength);
    int Port() const { return port_; }
    const QString& Heartbeat() const { return heartbeat_; }
    // Where the window sits (the main window's right edge).
    std::function<QPoint()> PinnedPlace;
    // Releases the main window's switch button, which closes this window.
    std::function<void()> PowerOff;

    // --- handlers ---
    void FormShow();
    void FormClose();
    void SockRead();
    void miMemoPrintClick();
    void bPrintClick();
    void miMemoClearClick();
    void bClearClick();
    void miMemoCopyClick();
    void miAutoPrintClick();
    void bPowerClick();

    // --- state (read by the tests) ---
    bool AutoPrintOn() const;
    bool AutoPrinterHeld() const { return AutoPrinter != nullptr; }
    // Lines of the memo; the open last line counts when it holds text.
    int MemoLineCount() const;
    QString MemoLine(int index) const;
    int NextAutoPrintLine() const { return AutoPrintLine; }
    int LineHeight() const { return PrintLineHeight; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TPageMetrics {
        int Left = 0, Top = 0, Limit = 0, LineHeight = 0;
    };
    void BuildForm();
    // The keyboard back to the main window's typing line, once the show or close is done.
    void FocusBack();
    void EmptyMemo();
    void SwitchAutoPrintOff();
    void SetAutoPrintCheck(bool on);
    void SockClosed(int error);
    void Append(const std::string& chunk);
    void PrintLine(const QString& line);
    int CompleteLineCount() const;
    static TPageMetrics PageMetrics(TPrinter& printer);
    static void WriteLine(TPrinter& printer, int x, int y, const QString& line);

    TPrinter* AutoPrinter = nullptr;
    int PrintBottom = 0;
    int PrintLeft = 0;
    int PrintTop = 0;
    int PrintLineHeight = 0;
    int AutoPrintLine = 0;
    int AutoPrintY = 0;
    std::unique_ptr<TPrintJob> autoJob_; // AutoPrint's print, from its dialog to switching off

    QObject* hintOverride_ = nullptr;
    int terminal_ = 1;
    QString address_;
    int port_ = 1749;
    QString heartbeat_;
    vprint::TMemoFeed feed_{MaxLineLength};
    int maxLines_ = MaxMemoLines;
    bool dropNoticeShown_ = false;
    int pinRetries_ = 0;
};

extern TfVPrint* fVPrint;

} // namespace qorm
