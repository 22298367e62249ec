/*
 * Builds the terminal's main window: a tool bar, a terminal widget bound to the emulator Emu and
 * the socket component Sock, and a two-panel status bar. Button clicks reach their handlers
 * through guarded lambdas. The socket's status and error callbacks come back through SockStatus
 * and SockError, which set the connect button's look, the panels and the host and port edits. The
 * first programmatic show loads host and port from the registry and tries to connect with them.
 * Closing the window saves them and closes the FTP window. A non-empty log file name enables the
 * logging controls, and bCapturingClick turns them into a capture mode.
 */
#include "term/app/TfMain.h"

#include "term/app/AppText.h"
#include "term/app/StatusTip.h"
#include "term/app/ToolPictures.h"
#include "platform/core/Application.h"
#include "platform/core/Color.h"
#include "platform/core/Cursor.h"
#include "platform/core/Dialogs.h"
#include "platform/core/QtText.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorm::app {

namespace {

// A line edit with its object name, tip, a 13-pixel font and a fixed width, added at the end of
// the bar.
QLineEdit* Edit(QToolBar* bar, const char* name, const QString& hint, int width)
{
    auto* e = new QLineEdit(bar);
    e->setObjectName(name);
    e->setToolTip(hint);
    QFont f = e->font();
    f.setPixelSize(13);
    e->setFont(f);
    e->setFixedWidth(width);
    bar->addWidget(e);
    return e;
}

// Plain text, so a label's text is never read as rich text.
QLabel* Label(QToolBar* bar, const QString& text)
{
    auto* l = new QLabel(text, bar);
    l->setTextFormat(Qt::PlainText);
    bar->addWidget(l);
    return l;
}

} // namespace

TfMain::TfMain(QWidget* parent)
    : QWidget(parent, FixedWindowFlags())
{
    setObjectName("fMain");
    setWindowTitle("Qormira Terminal [pre-release: not for production use]");
    setWindowIcon(Picture(TPicture::WindowIcon));

    // The order of the add calls below is the left-to-right order of the controls on the bar.
    TBar = new QToolBar(this);
    TBar->setObjectName("TBar");
    TBar->setIconSize(QSize(16, 16));
    bConnected = AddToolButton(TBar, "bConnected", "Connection Open - Close", TPicture::Disconnected);
    bConnected->setCheckable(true);
    TBar->addSeparator(); // Div1
    lIP = Label(TBar, "  Host ");
    eHost = Edit(TBar, "eHost", "Host Name or IP", 130);
    lPort = Label(TBar, "  Port ");
    ePort = Edit(TBar, "ePort", "Host Port", 50);
    TBar->addSeparator(); // Div2
    bClear = AddToolButton(TBar, "bClear", "Clear Terminal", TPicture::Clear);
    TBar->addSeparator(); // Div3
    bCapturing = AddToolButton(TBar, "bCapturing", "Logging On - Off", TPicture::Logging);
    bCapturing->setCheckable(true);
    // Logging and Append stay disabled until eFileNameChange sees a non-empty file name; the edit
    // starts empty.
    bCapturing->setEnabled(false);
    eFileName = Edit(TBar, "eFileName", "Terminal Log File", 150);
    bFileBrowse = AddToolButton(TBar, "bFileBrowse", "Browse", TPicture::Browse);
    ckAppend = new QCheckBox("Append", TBar);
    ckAppend->setObjectName("ckAppend");
    ckAppend->setToolTip("Append to file");
    ckAppend->setEnabled(false);
    TBar->addWidget(ckAppend);
    TBar->addSeparator(); // Div4
    bFTP = AddToolButton(TBar, "bFTP", "FTP", TPicture::Ftp);

    // Parented to the window, but the destructor deletes it itself, ahead of the other children.
    Term = new TIpTerminal(this);
    Term->setObjectName("Term");
    QFont font("Terminal");
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    Term->setFont(font);
    Term->SetColor(clBlack);
    // What the cells do not cover (the client area is not a whole number of cells) is the
    // screen's black too, not the window's grey.
    QPalette black = Term->palette();
    black.setColor(QPalette::Window, Qt::black);
    Term->setPalette(black);
    Term->setAutoFillBackground(true);
    Term->SetFontColor(clSilver);
    Term->SetHalfDuplex(true);
    Term->SetLazyByteDelay(80);
    Term->SetScrollback(false);
    Term->SetCaptureFile(IpDefaultCaptureFile);
    // The emulator's fields are set before SetEmulator binds it to the terminal.
    Emu.TelnetTermType = "vt100";
    Emu.Answerback = "QormTerm";
    Emu.DisplayUpperASCII = false;
    Term->SetEmulator(&Emu);
    Term->SetSockControl(&Sock);

    SBar = new QStatusBar(this);
    SBar->setObjectName("SBar");
    SBar->setSizeGripEnabled(false);
    // Panel 0 shows the connection and panel 1 errors; SetPanel's tip shows whatever these widths
    // cut off.
    const int widths[2] = {200, 250};
    for (int i = 0; i < 2; ++i) {
        SBarPanel[i] = new QLabel(i == 0 ? "(Connection)" : "(Status)", SBar);
        SBarPanel[i]->setTextFormat(Qt::PlainText);
        SBarPanel[i]->setFixedWidth(widths[i]);
        SBarPanel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        SBar->addWidget(SBarPanel[i]);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TBar);
    layout->addWidget(Term, 1);
    layout->addWidget(SBar);

    Sock.SocketOptions = soTelnet;
    Sock.TimerInterval = 500;
    // Only connect, disconnect and progress statuses are asked for; both callbacks drop every
    // argument except the event or the error text.
    Sock.StatusEvents =
        IpStatusBit(stConnect) | IpStatusBit(stDisconnect) | IpStatusBit(stProgress);
    Sock.OnStatus = [this](TIpClient&, TIpSocketHandle, TIpStatusType event, const TIpConnRec&,
                           const TIpSockStatRec&) { SockStatus(event); };
    Sock.OnError = [this](TIpClient&, TIpSocketHandle, int, const std::string& text) {
        SockError(text);
    };

    // Every handler runs guarded: its failure is shown and the window goes on.
    auto guarded = [](auto handler) { return [handler] { qorm::Guard(handler); }; };
    // With this window as the context object, each connection ends when the window is destroyed.
    connect(bConnected, &QToolButton::clicked, this, guarded([this] { bConnectedClick(); }));
    connect(bClear, &QToolButton::clicked, this, guarded([this] { bClearClick(); }));
    connect(bCapturing, &QToolButton::clicked, this, guarded([this] { bCapturingClick(); }));
    connect(bFileBrowse, &QToolButton::clicked, this, guarded([this] { bFileBrowseClick(); }));
    connect(bFTP, &QToolButton::clicked, this, guarded([this] { bFTPClick(); }));
    // textChanged also fires on setText, so a name chosen through Browse runs eFileNameChange as
    // well.
    connect(eFileName, &QLineEdit::textChanged, this, guarded([this] { eFileNameChange(); }));

    // The client area: the tool bar, an 80 x 24 terminal and the status bar, and no less
    // than the window's design size.
    const int frame = Term->width() - Term->contentsRect().width();
    // The terminal's minimum size is its cell grid plus the frame plus 2 pixels; for example, 80
    // columns of 8-pixel cells with a 2-pixel frame give 640 + 2 + 2 = 644 pixels.
    Term->setMinimumSize(Term->Columns() * Term->CharWidth() + frame + 2,
                         Term->Rows() * Term->CharHeight() + frame + 2);
    // The window starts at 660 by 338 pixels, or wider if the tool bar needs it, and then grows to
    // what the layout asks for.
    resize(qMax(660, TBar->sizeHint().width()), 338);
    // expandedTo takes the larger value in each dimension, so neither the minimum size nor the
    // size hint is cut.
    const QSize want = layout->minimumSize().expandedTo(layout->sizeHint());
    resize(qMax(width(), want.width()), qMax(height(), want.height()));
    // Fixing the size stops resizing; together with FixedWindowFlags there is no maximise box.
    setFixedSize(size());
}

TfMain::~TfMain()
{
    // The callbacks capture this, so they are cleared before the members start going away.
    Sock.OnStatus = nullptr;
    Sock.OnError = nullptr;
    // The terminal goes first: it unbinds from the emulator and the socket component.
    delete Term;
    Term = nullptr;
}

void TfMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown makes FormShow run once; a spontaneous show, which comes from the window system, never
    // triggers it.
    if (!Shown && !event->spontaneous()) {
        Shown = true;
        qorm::Guard([this] { FormShow(); });
    }
}

void TfMain::closeEvent(QCloseEvent* event)
{
    // Even if FormClose throws, the guard lets the FTP window still close and the close still go
    // ahead.
    qorm::Guard([this] { FormClose(); });
    // The FTP session ends with this window, not only when the program has wound down: a
    // fetch under way stops now and takes its partial file with it.
    if (FtpWindow && FtpWindow->isVisible())
        FtpWindow->close();
    event->accept();
}

void TfMain::FormShow()
{
    // Clears the placeholder texts the constructor put in the panels.
    SetPanel(0, QString());
    SetPanel(1, QString());
    LoadAutoConnect();
    // With the loaded values; if host or port is empty, no connection is tried.
    bConnectedClick();
}

void TfMain::FormClose()
{
    SaveAutoConnect();
}

void TfMain::LoadAutoConnect()
{
    TRegistry reg;
    // Without the key the edits stay empty, so no connection is made automatically.
    if (!reg.OpenKeyReadOnly(TerminalKey))
        return;
    const std::string host = reg.ReadString("AutoConnectHost");
    const std::string port = reg.ReadString("AutoConnectPort");
    eHost->setText(ToQString(host));
    ePort->setText(ToQString(port));
    reg.CloseKey();
}

void TfMain::SaveAutoConnect()
{
    TRegistry reg;
    // Without the right to write the key nothing is saved, and nothing is said.
    bool opened = false;
    try {
        // An exception from OpenKey counts the same as a failed open.
        opened = reg.OpenKey(TerminalKey, true);
    } catch (const ERegistryException&) {
        opened = false;
    }
    if (!opened)
        return;
    reg.WriteString("AutoConnectHost", FromQString(eHost->text()));
    reg.WriteString("AutoConnectPort", FromQString(ePort->text()));
    reg.CloseKey();
}

void TfMain::SetPanel(int panel, const QString& text)
{
    SBarPanel[panel]->setText(text);
    SBarPanel[panel]->setToolTip(WholeTextTip(text));
}

void TfMain::SetConnectedLook(bool connected)
{
    // The icon and the checked state are kept in step, whatever a click did to the check.
    bConnected->setIcon(Picture(connected ? TPicture::Connected : TPicture::Disconnected));
    bConnected->setChecked(connected);
}

void TfMain::bConnectedClick()
{
    // While connected, a click only closes the socket; the look and the edits are reset by
    // SockStatus when the disconnect status arrives.
    if (Sock.Connected()) {
        Sock.CloseSocket();
        return;
    }
    if (eHost->text().isEmpty() || ePort->text().isEmpty()) {
        // Nothing to connect to: the button stays up.
        bConnected->setChecked(false);
        return;
    }
    // The hourglass and the disabled edits last until SockStatus or SockError restore them; after
    // a connect the edits stay disabled until the disconnect.
    Screen::SetCursor(TCursor::crHourGlass);
    eHost->setEnabled(false);
    ePort->setEnabled(false);
    // For example, host "srv" and port "23" give "srv:23".
    Sock.ConnectSocket(FromQString(eHost->text()) + ":" + FromQString(ePort->text()));
}

void TfMain::SockStatus(TIpStatusType event)
{
    switch (event) {
    case stConnect:
        SetPanel(0, "Connected to " + ToQString(Sock.URL()));
        SetConnectedLook(true);
        // Keyboard focus moves to the terminal, so typing goes to the session.
        Term->setFocus();
        SetPanel(1, QString());
        Screen::SetCursor(TCursor::crDefault);
        break;
    case stDisconnect:
        SetPanel(0, "Disconnected");
        SetConnectedLook(false);
        eHost->setEnabled(true);
        ePort->setEnabled(true);
        eHost->setFocus();
        Screen::SetCursor(TCursor::crDefault);
        break;
    // Progress statuses are asked for but leave the window as it is.
    case stProgress:
        break;
    }
}

void TfMain::SockError(const std::string& text)
{
    // The connection panel is left as it was; only the status panel shows the error.
    SetPanel(1, "Error! " + ToQString(text));
    Screen::SetCursor(TCursor::crDefault);
    SetConnectedLook(false);
    eHost->setEnabled(true);
    ePort->setEnabled(true);
}

void TfMain::bFileBrowseClick()
{
    TFileDialogRequest request;
    // A save dialog, because the log file need not exist yet; it opens at the name already in the
    // edit.
    request.kind = TFileDialogRequest::Save;
    request.parent = this;
    request.caption = "Qorm Terminal Log File";
    request.directory = eFileName->text();
    request.filter = "Text files (*.txt);;All files (*.*)";
    request.selectedFilter = "Text files (*.txt)";
    const QStringList chosen = ExecFileDialog(request);
    // Cancelling gives an empty list and leaves the name alone.
    if (chosen.isEmpty())
        return;
    QString name = chosen.first();
    // The default extension, for a name typed without one.
    if (QFileInfo(name).suffix().isEmpty())
        name += ".txt";
    eFileName->setText(name);
}

void TfMain::eFileNameChange()
{
    if (eFileName->text().isEmpty()) {
        // Capture ends with the name, so the button always tells the capture state.
        Term->SetCapture(cmOff);
        bCapturing->setChecked(false);
        bCapturing->setEnabled(false);
        ckAppend->setEnabled(false);
    } else {
        bCapturing->setEnabled(true);
        ckAppend->setEnabled(true);
    }
}

void TfMain::bCapturingClick()
{
    try {
        // The file is set on every click, so the latest text in the edit is used.
        Term->SetCaptureFile(FromQString(eFileName->text()));
        // By the time this handler runs, the click has already toggled the check, so checked means
        // logging should start.
        if (!bCapturing->isChecked())
            Term->SetCapture(cmOff);
        else
            Term->SetCapture(ckAppend->isChecked() ? cmAppend : cmOn);
    } catch (...) {
        // No file is open, so nothing is logged: logging ends and the button says so.
        Term->SetCapture(cmOff);
        bCapturing->setChecked(false);
        // Rethrown so that the guard around the handler shows the failure.
        throw;
    }
}

void TfMain::bClearClick()
{
    Term->ClearAll();
}

void TfMain::bFTPClick()
{
    // Does nothing until SetFtpWindow has been called.
    if (FtpWindow)
        FtpWindow->show();
}

// The FTP window gets its host from this window's host edit.
std::string TfMain::FtpHostName() const
{
    return FromQString(eHost->text());
}

void TfMain::TelnetPutString(const std::string& text)
{
    Sock.PutString(text, false);
}

} // namespace qorm::app
