#include "term/app/TfFTP.h"

#include "term/app/AppText.h"
#include "term/app/StatusTip.h"
#include "term/app/TfRemFile.h"
#include "term/app/ToolPictures.h"
#include "platform/core/Cursor.h"
#include "platform/core/Dialogs.h"
#include "platform/core/QtText.h"
#include "term/ftp/FtpNetPlatform.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace qorm::app {

namespace {

// Bounds on what a listing may make of the window: a hostile server cannot size it.
constexpr qint64 MaxListingBytes = 16 * 1024 * 1024;
constexpr int MaxListingLines = 100000;

// How often the progress label catches up with the bytes moved while a transfer runs.
constexpr int ProgressTickMs = 100;

// How long closing the window waits for the reply to QUIT: a server that stopped answering
// (a terminal that hangs or is switched off) must not hold the close for the full time-out.
constexpr int QuitReplyWaitMs = 1000;

// The listing is written into a fresh file of this process (mode 0600) that replaces
// "FTPDIR.tmp" only when the listing succeeded: a link planted at that name is replaced,
// never followed, and a failed listing leaves the last good one in place.
class TListingFile final : public qorm::ftp::TFtpStream {
public:
    TListingFile()
    {
        Temp = std::string(ListingFileName) + ".XXXXXX";
        Fd = ::mkstemp(Temp.data());
    }
    ~TListingFile() override
    {
        if (Fd >= 0)
            ::close(Fd);
        if (!Committed)
            ::unlink(Temp.c_str());
    }
    bool Ok() const { return Fd >= 0; }
    long Read(char*, size_t) override { return -1; }
    bool Write(const char* data, size_t length) override
    {
        while (length > 0) {
            const ssize_t n = ::write(Fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            length -= size_t(n);
        }
        return true;
    }
    bool Seek(int64_t position) override { return ::lseek(Fd, off_t(position), SEEK_SET) >= 0; }
    bool Commit()
    {
        const bool closed = ::close(Fd) == 0;
        Fd = -1;
        Committed = closed && ::rename(Temp.c_str(), ListingFileName) == 0;
        return Committed;
    }

private:
    std::string Temp;
    int Fd = -1;
    bool Committed = false;
};

// The list keeps its names in the order a file list box does: letters compared without case.
class TNameItem final : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override
    {
        const int c = text().compare(other.text(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : text() < other.text();
    }
};

// The hourglass for one operation; the normal cursor comes back however it ends.
struct THourGlass {
    THourGlass() { Screen::SetCursor(TCursor::crHourGlass); }
    ~THourGlass() { Screen::SetCursor(TCursor::crDefault); }
};

// "Send failed: 550 You may not store this file."
QString FailedText(const char* action, const std::string& why)
{
    return QString(action) + " failed: " + ToQStringUtf8(why);
}

} // namespace

TfFTP::TfFTP(IFtpMainLink& main, TfRemFile& remFile, QWidget* parent)
    : QWidget(parent, FixedWindowFlags()),
      FTPCli(qorm::ftp::TFtpNetPlatform::Instance()), Main(main), RemFile(remFile)
{
    setObjectName("fFTP");
    setWindowTitle("Qorm FTP [Prelim beta]");
    setWindowIcon(Picture(TPicture::WindowIcon));

    TBar = new QToolBar(this);
    TBar->setObjectName("TBar");
    TBar->setIconSize(QSize(16, 16));
    bGet = AddToolButton(TBar, "bGet", "Get file", TPicture::Get);
    bGet->setEnabled(false);
    bPut = AddToolButton(TBar, "bPut", "Send file", TPicture::Put);
    TBar->addSeparator();
    bKill = AddToolButton(TBar, "bKill", "Delete", TPicture::Delete);
    bKill->setEnabled(false);
    bRefresh = AddToolButton(TBar, "bRefresh", "Refresh list", TPicture::Refresh);
    TBar->addSeparator();
    ckBinary = new QCheckBox("Binary file transfer", TBar);
    ckBinary->setObjectName("ckBinary");
    TBar->addWidget(ckBinary);

    pnlMid = new QWidget(this);
    pnlMid->setObjectName("pnlMid");
    lFiles = new QLabel("Qorm Files", pnlMid);
    lFiles->setObjectName("lFiles");
    lFiles->setTextFormat(Qt::PlainText);
    lProgress = new QLabel("0 bytes transferred", pnlMid);
    lProgress->setObjectName("lProgress");
    lProgress->setTextFormat(Qt::PlainText);
    lProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lProgress->hide();
    lbFTP = new QListWidget(pnlMid);
    lbFTP->setObjectName("lbFTP");
    lbFTP->setSortingEnabled(true);
    lbFTP->setUniformItemSizes(true);
    QFont mono("Terminal");
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    lbFTP->setFont(mono);
    lbFTP->setAcceptDrops(true);
    lbFTP->viewport()->setAcceptDrops(true);
    lbFTP->setDragDropMode(QAbstractItemView::DropOnly);
    lbFTP->viewport()->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->addWidget(lFiles);
    top->addStretch();
    top->addWidget(lProgress);
    auto* mid = new QVBoxLayout(pnlMid);
    mid->setContentsMargins(4, 2, 4, 2);
    mid->setSpacing(2);
    mid->addLayout(top);
    mid->addWidget(lbFTP, 1);

    SBar = new QStatusBar(this);
    SBar->setObjectName("SBar");
    SBar->setSizeGripEnabled(false);
    // The bar cuts a long text at the window's fixed width: its tip shows the whole text.
    connect(SBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        SBar->setToolTip(WholeTextTip(text));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TBar);
    layout->addWidget(pnlMid, 1);
    layout->addWidget(SBar);
    // The tool bar holds a long check box: the window is as wide as its bar needs.
    resize(qMax(218, TBar->sizeHint().width()), 260);
    setFixedSize(size());

    connect(bGet, &QToolButton::clicked, this, [this] { bGetClick(); });
    connect(bPut, &QToolButton::clicked, this, [this] { bPutClick(); });
    connect(bKill, &QToolButton::clicked, this, [this] { bKillClick(); });
    connect(bRefresh, &QToolButton::clicked, this, [this] { bRefreshClick(); });
    connect(lbFTP, &QListWidget::itemSelectionChanged, this, [this] { lbFTPClick(); });

    Sleep = [](int ms) { QThread::msleep(ulong(ms)); };

    ProgressClock = new QTimer(this);
    ProgressClock->setInterval(ProgressTickMs);
    connect(ProgressClock, &QTimer::timeout, this, [this] { ProgressTick(); });

    FTPCli.SetTimeout(15);
    FTPCli.SetMultiThreaded(false);
    FTPCli.SetPort("ftp");
    FTPCli.SetLocalAddr("0.0.0.0");
    FTPCli.SetUserName("anonymous");
    FTPCli.SetPassWord(qorm::ftp::DefaultAnonymousPassword);
    FTPCli.SetDisplayFileFlag(false);
    FTPCli.SetBinary(false);
    FTPCli.SetShareMode(qorm::ftp::ftpShareExclusive);
    FTPCli.SetOptions({qorm::ftp::ftpAcceptLF});
    FTPCli.SetConnectionType(qorm::ftp::ftpDirect);
    FTPCli.OnDisplay = [this](qorm::ftp::TCustomFtpCli&, std::string& msg) { FTPCliDisplay(msg); };
    FTPCli.OnProgress = [this](qorm::ftp::TCustomFtpCli&, int64_t count, bool&) {
        FTPCliProgress(count);
    };
    FTPCli.OnRequestDone = [this](qorm::ftp::TCustomFtpCli&, qorm::ftp::TFtpRequest, uint16_t) {
        FTPCliRequestDone();
    };
    FTPCli.OnSessionConnected = [this](qorm::ftp::TCustomFtpCli&, uint16_t) {
        SetStatus("Connected");
    };
    FTPCli.OnSessionClosed = [this](qorm::ftp::TCustomFtpCli&, uint16_t) {
        SetStatus("Disconnected");
    };
}

TfFTP::~TfFTP()
{
    FTPCli.OnDisplay = nullptr;
    FTPCli.OnProgress = nullptr;
    FTPCli.OnRequestDone = nullptr;
    FTPCli.OnSessionConnected = nullptr;
    FTPCli.OnSessionClosed = nullptr;
}

void TfFTP::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Becoming visible, not coming back from the task bar.
    if (!event->spontaneous()) {
        // Placed by its client area alone: the frame is known only once the window manager has
        // framed the window, so a place worked out with it would differ between showings.
        if (const QScreen* screen = this->screen())
            setGeometry(QRect(screen->availableGeometry().center() - rect().center(), size()));
        FormShow();
    }
}

void TfFTP::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

bool TfFTP::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbFTP->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDropEvent*>(event);
            if (Busy == 0 && e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : e->mimeData()->urls())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            e->acceptProposedAction();
            // The drop only queues the work: the sends run after the drag has ended.
            if (!paths.isEmpty())
                QTimer::singleShot(0, this, [this, paths] { shFileDropDropFiles(paths); });
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TfFTP::TBusy::TBusy(TfFTP& window) : Window(window)
{
    ++Window.Busy;
    Window.UpdateActions();
}

TfFTP::TBusy::~TBusy()
{
    --Window.Busy;
    Window.UpdateActions();
}

void TfFTP::UpdateActions()
{
    const bool idle = Busy == 0;
    bGet->setEnabled(idle && SelectionActions);
    bKill->setEnabled(idle && SelectionActions);
    bPut->setEnabled(idle);
    bRefresh->setEnabled(idle);
}

bool TfFTP::RefusedWhileBusy()
{
    if (Busy == 0)
        return false;
    SetStatus(BusyRefusalText);
    return true;
}

void TfFTP::SetStatus(const QString& text)
{
    SBar->showMessage(text);
    SBar->repaint();
}

std::string TfFTP::WhyFailed() const
{
    if (!FTPCli.Refusal().empty())
        return FTPCli.Refusal();
    if (!FTPCli.ErrorMessage().empty())
        return FTPCli.ErrorMessage();
    return FTPCli.LastResponse();
}

void TfFTP::FTPCliDisplay(const std::string& msg)
{
    SetStatus(ToQStringUtf8(msg)); // command lines and replies carry UTF-8 file names
}

void TfFTP::FTPCliProgress(int64_t count)
{
    ProgressStarted = true;
    ProgressShown = count;
    lProgress->setText(QString::number(count) + " bytes transferred");
    lProgress->repaint();
}

void TfFTP::ShowProgress()
{
    ProgressShowing = true;
    ProgressShown = 0;
    ProgressStarted = false;
    lProgress->setText("0 bytes transferred");
    lProgress->show();
    lProgress->repaint();
    ProgressClock->start();
}

void TfFTP::ProgressTick()
{
    // Only once the transfer has begun: before that the engine may still hold the count of
    // the one before.
    const int64_t count = FTPCli.ByteCount() + FTPCli.ResumeAt();
    if (ProgressStarted && count > ProgressShown)
        FTPCliProgress(count);
}

void TfFTP::EndProgress()
{
    ProgressShowing = false;
    ProgressClock->stop();
    lProgress->hide();
}

void TfFTP::FTPCliRequestDone()
{
    // The end of a request arrives as a posted message: that of the request before a transfer
    // (its TYPE) comes only once the transfer runs, and then names the transfer's type. While
    // a transfer call runs, its own return ends the progress.
    if (!ProgressShowing)
        lProgress->hide();
    Screen::SetCursor(TCursor::crDefault);
}

void TfFTP::LoadSettings()
{
    // The port and the anonymous password are settings, so a test or the demo can point the
    // window at a server on another port.
    std::string port = "ftp", password = qorm::ftp::DefaultAnonymousPassword;
    TRegistry reg;
    if (reg.OpenKeyReadOnly(TerminalKey)) {
        if (reg.ValueExists("FtpPort") && !reg.ReadString("FtpPort").empty())
            port = reg.ReadString("FtpPort");
        if (reg.ValueExists("FtpPassword"))
            password = reg.ReadString("FtpPassword");
        reg.CloseKey();
    }
    FTPCli.SetPort(port);
    FTPCli.SetPassWord(password);
}

void TfFTP::FormShow()
{
    THourGlass wait;
    Closed = false;
    LoadSettings();
    FTPCli.SetHostName(Main.FtpHostName());
    FTPCli.SetHostFileName("");
    FTPCli.SetLocalFileName(ListingFileName);
    const TBusy busy(*this);
    // Why the session did not come up, or the listing failed, stays in view.
    if (!FTPCli.Connect()) {
        SetStatus(FailedText("Connect", WhyFailed()));
        return;
    }
    const std::optional<std::string> failed = ListIntoFile();
    if (!failed)
        FillList();
    SetStatus(failed ? FailedText("Listing", *failed) : QString());
}

void TfFTP::FormClose()
{
    Closed = true;
    // A call under way (a transfer, the connection being made) ends now and takes its partial
    // file with it: QUIT would wait for a server that may read it only after the last byte.
    if (FTPCli.Waiting())
        FTPCli.Abort();
    else
        FTPCli.QuitWithin(QuitReplyWaitMs);
}

std::optional<std::string> TfFTP::ListIntoFile()
{
    TListingFile file;
    if (!file.Ok())
        throw std::runtime_error(std::string("Cannot create file ") + ListingFileName);
    FTPCli.SetHostFileName("");
    FTPCli.SetLocalStream(&file);
    const bool listed = FTPCli.Dir();
    FTPCli.SetLocalStream(nullptr);
    FTPCli.SetLocalFileName(ListingFileName);
    if (!listed)
        return WhyFailed();
    if (!file.Commit())
        return std::string("Cannot create file ") + ListingFileName;
    return std::nullopt;
}

void TfFTP::FillList()
{
    QFile f(ListingFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("Cannot open file ") + ListingFileName);
    const QByteArray all = f.read(MaxListingBytes);
    const QSignalBlocker block(lbFTP);
    lbFTP->setUpdatesEnabled(false);
    lbFTP->clear();
    lbFTP->setSortingEnabled(false); // sorted once, after all items are in
    QList<QByteArray> names;
    int lines = 0;
    for (qsizetype start = 0; start < all.size() && lines < MaxListingLines; ++lines) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        qsizetype stop = end;
        if (stop > start && all[stop - 1] == '\r')
            --stop;
        const std::string_view line(all.constData() + start, size_t(stop - start));
        names << QByteArray::fromStdString(ParseListLine(line));
        start = end + 1;
    }
    // Each item keeps the name's bytes as listed: a fetch or delete names the file as the
    // server does, also when the name is not UTF-8 and is shown as Latin-1.
    for (const QByteArray& name : names) {
        auto* item = new TNameItem(ToQStringUtf8(std::string_view(name.constData(), size_t(name.size()))));
        item->setData(Qt::UserRole, name);
        lbFTP->addItem(item);
    }
    lbFTP->setSortingEnabled(true);
    lbFTP->sortItems();
    while (lbFTP->count() > 0 && lbFTP->item(0)->text().isEmpty())
        delete lbFTP->takeItem(0);
    lbFTP->clearSelection();
    lbFTP->setCurrentRow(-1);
    lbFTP->setUpdatesEnabled(true);
}

QString TfFTP::SelectedName() const
{
    const QList<QListWidgetItem*> sel = lbFTP->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->text();
}

std::string TfFTP::SelectedWireName() const
{
    const QList<QListWidgetItem*> sel = lbFTP->selectedItems();
    if (sel.isEmpty())
        return {};
    const QVariant listed = sel.first()->data(Qt::UserRole);
    if (listed.isValid())
        return listed.toByteArray().toStdString();
    return FromQStringUtf8(sel.first()->text()).value_or(std::string());
}

void TfFTP::lbFTPClick()
{
    SelectionActions = !lbFTP->selectedItems().isEmpty();
    UpdateActions();
}

void TfFTP::bRefreshClick()
{
    if (RefusedWhileBusy())
        return;
    if (const std::optional<std::string> failed = ListAgain())
        SetStatus(FailedText("Listing", *failed));
}

std::optional<std::string> TfFTP::ListAgain()
{
    THourGlass wait;
    const TBusy busy(*this);
    const std::optional<std::string> failed = ListIntoFile();
    FillList(); // a failed listing leaves the last good file, which is shown again
    return failed;
}

void TfFTP::ListAfter(const QString& outcome, const std::optional<std::string>& why)
{
    const std::optional<std::string> failed = ListAgain();
    SetStatus(failed && failed != why ? outcome + "; " + FailedText("Listing", *failed) : outcome);
}

void TfFTP::bGetClick()
{
    if (RefusedWhileBusy() || lbFTP->selectedItems().isEmpty())
        return;
    // The file the user asked for: the selection may move while the server is awaited.
    const QString name = SelectedName();
    const std::string wireName = SelectedWireName();
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Save;
    request.parent = this;
    request.caption = "Save local file as...";
    request.directory = name;
    request.filter = ToQString(QtFilter(FilterForName(FromQString(name))));
    request.selectedFilter = request.filter.section(";;", 0, 0);
    request.confirmOverwrite = false; // the window asks its own question below
    const QStringList chosen = ExecFileDialog(request);
    if (chosen.isEmpty())
        return;
    const QString path = chosen.first();
    if (QFileInfo::exists(path)) {
        QApplication::beep();
        QMessageBox box(QMessageBox::Question, "Overwrite file?",
                        path + " already exists.\n\nOK to overwrite this file?",
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        FitTitle(box);
        if (ExecModal(box) != QMessageBox::Ok)
            return;
    }
    THourGlass wait;
    const TBusy busy(*this);
    // The box decides the transfer type.
    const std::optional<std::string> untyped = SetType(ckBinary->isChecked());
    if (Closed)
        return;
    if (untyped) {
        SetStatus(FailedText("Get", *untyped));
        return;
    }
    FTPCli.SetHostFileName(wireName);
    FTPCli.SetLocalFileName(QFile::encodeName(path).toStdString());
    FTPCli.SetBinary(ckBinary->isChecked());
    ShowProgress();
    const bool got = FTPCli.Get();
    EndProgress(); // the call returns once the request has ended
    if (!got)
        SetStatus(FailedText("Get", WhyFailed()));
}

std::optional<std::string> TfFTP::SetType(bool binary)
{
    const bool typed = binary ? FTPCli.TypeBinary() : FTPCli.TypeAscii();
    if (typed || FTPCli.Connected())
        return std::nullopt;
    return WhyFailed();
}

std::optional<std::string> TfFTP::WireNameToSend(const QString& name) const
{
    // A name the server listed goes back in the bytes it listed it in: an 8-bit server takes
    // the UTF-8 form for another name. Where a UTF-8 entry and an 8-bit one look alike, the
    // UTF-8 one is taken, as for a name not listed.
    const std::optional<std::string> utf8 = FromQStringUtf8(name);
    std::optional<std::string> found;
    for (int i = 0; i < lbFTP->count(); ++i) {
        const QListWidgetItem* item = lbFTP->item(i);
        const QVariant listed = item->data(Qt::UserRole);
        if (item->text() != name || !listed.isValid())
            continue;
        std::string bytes = listed.toByteArray().toStdString();
        if (bytes == utf8)
            return utf8;
        found = std::move(bytes);
    }
    return found ? found : utf8;
}

std::optional<std::string> TfFTP::SendFile(const QString& localPath, const QString& remoteName)
{
    // The remote-name dialog lets no such name through; a name is never sent altered.
    const std::optional<std::string> remote = WireNameToSend(remoteName);
    if (!remote)
        return std::string(NotUtf8NameText);
    THourGlass wait;
    const TBusy busy(*this);
    // Files go in binary: the terminal keeps them byte for byte.
    const std::optional<std::string> untyped = SetType(true);
    if (Closed)
        return std::nullopt;
    if (untyped)
        return untyped;
    FTPCli.SetLocalFileName(QFile::encodeName(localPath).toStdString());
    FTPCli.SetHostFileName(*remote);
    ShowProgress();
    const bool sent = FTPCli.Put();
    EndProgress(); // the call returns once the request has ended
    if (!sent)
        return WhyFailed();
    return std::nullopt;
}

bool TfFTP::SendAndList(const QString& localPath, const QString& remoteName)
{
    const std::optional<std::string> failed = SendFile(localPath, remoteName);
    if (Closed)
        return false;
    ListAfter(failed ? FailedText("Send", *failed) : SBar->currentMessage(), failed);
    return !failed;
}

void TfFTP::bPutClick()
{
    if (RefusedWhileBusy())
        return;
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Open;
    request.parent = this;
    request.caption = "File to send";
    request.filter = ToQString(QtFilter("QorBASIC files (*.bas)|*.bas|All files (*.*)|*.*"));
    request.selectedFilter = "QorBASIC files (*.bas)";
    const QStringList chosen = ExecFileDialog(request);
    if (chosen.isEmpty())
        return;
    RemFile.eFileName->setText(QFileInfo(chosen.first()).fileName());
    if (ExecModal(RemFile) != QDialog::Accepted)
        return;
    const QString remote = RemFile.eFileName->text();
    if (remote.isEmpty())
        return;
    SendAndList(chosen.first(), remote);
}

void TfFTP::shFileDropDropFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (Closed || RefusedWhileBusy())
            return; // the files after a close are not offered
        RemFile.eFileName->setText(QFileInfo(path).fileName());
        if (ExecModal(RemFile) != QDialog::Accepted || RemFile.eFileName->text().isEmpty())
            continue;
        // A failed send ends the drop, so that its failure stays in view.
        if (!SendAndList(path, RemFile.eFileName->text()))
            return;
    }
}

void TfFTP::bKillClick()
{
    if (RefusedWhileBusy() || lbFTP->selectedItems().isEmpty())
        return;
    const std::string name = SelectedWireName();
    // The name is typed into the terminal's command line: it must not end that line early.
    const std::string why = KillNameRefusal(name);
    if (!why.empty()) {
        SetStatus("Not deleted: " + ToQString(why));
        return;
    }
    SendTelnetText(KillLine(name));
    ListAfter(SBar->currentMessage(), std::nullopt);
}

void TfFTP::SendTelnetText(const std::string& text)
{
    THourGlass wait;
    SetStatus("Sending: " + ToQStringUtf8(text));
    for (char c : text) {
        Main.TelnetPutString(std::string(1, c));
        Sleep(50);
    }
    SetStatus("Ready");
}

} // namespace qorm::app
