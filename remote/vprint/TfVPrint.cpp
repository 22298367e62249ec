#include "remote/vprint/TfVPrint.h"

#include "platform/core/Application.h"
#include "platform/core/CompanionFocus.h"
#include "platform/core/Cursor.h"
#include "platform/net/AsyncSocket.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/sound/Sound.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <stdexcept>

namespace qorm {

TfVPrint* fVPrint = nullptr;

namespace {

// Runs a handler under the guard: an exception that leaves it is shown and the program goes on.
template <typename F>
auto Guarded(F f)
{
    return [f]() { Guard(f); };
}

// The printer's face shows its hints whatever the hint switch of the forms says: this filter on
// the application, kept in front of the switch's own, answers the tool-tip requests of the
// printer's controls itself.
class HintOverride : public QObject {
public:
    HintOverride(QWidget* form) : QObject(form), form_(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != form_)
            return false;
        if (widget->toolTip().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget);
        return true;
    }

private:
    QWidget* form_;
};

// The printed font: fixed pitch, so the terminal's columns line up on paper.
QFont PrintFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(8);
    return f;
}

} // namespace

TfVPrint::TfVPrint(const TSkinStore* skins, QWidget* parent) : QWidget(parent)
{
    BuildForm();
    sknPrinter->SetStore(skins);
    sknPrinter->SetBitmapName(QStringLiteral("VPrinterGray.bmp"));
    for (TSkinButton* b : {bPrint, bClear, bPower})
        b->SetStore(skins);
}

TfVPrint::~TfVPrint()
{
    // An AutoPrint document still open goes out with what it holds.
    if (autoJob_ && autoJob_->DocOpen())
        Guard([this] { autoJob_->EndDoc(); });
}

void TfVPrint::BuildForm()
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Virtual Printer"));
    resize(352, 280);
    // The keyboard stays with the main window's typing line, and goes back there after every
    // action of the window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    TCompanionFocus::Instance().AddCompanion(this);

    hintOverride_ = new HintOverride(this);
    sknPrinter = new TSkinFace(this);
    sknPrinter->setGeometry(0, 0, 350, 280);
    // The window is moved only with the main window: the skin must not start a drag.
    sknPrinter->installEventFilter(this);

    Sock = new TAsyncSocket(this);
    Sock->OnDataAvailable = [this](TAsyncSocket&, int) { Guard([this] { SockRead(); }); };
    Sock->OnSessionClosed = [this](TAsyncSocket&, int error) { Guard([this, error] { SockClosed(error); }); };

    mnuPop = new QMenu(this);
    miMemoPrint = mnuPop->addAction(QStringLiteral("&Print..."));
    miMemoClear = mnuPop->addAction(QStringLiteral("Clea&r"));
    miMemoCopy = mnuPop->addAction(QStringLiteral("&Copy"));
    miAutoPrint = mnuPop->addAction(QStringLiteral("&AutoPrint..."));
    miMemoPrint->setStatusTip(QStringLiteral("Send contents to physical printer"));
    miMemoClear->setStatusTip(QStringLiteral("Clear contents"));
    miMemoCopy->setStatusTip(QStringLiteral("Copy contents to clipboard"));
    // A group of one that may be empty: the menu draws the radio-style mark.
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    miAutoPrint->setCheckable(true);
    group->addAction(miAutoPrint);
    connect(miMemoPrint, &QAction::triggered, this, Guarded([this] { miMemoPrintClick(); }));
    connect(miMemoClear, &QAction::triggered, this, Guarded([this] { miMemoClearClick(); }));
    connect(miMemoCopy, &QAction::triggered, this, Guarded([this] { miMemoCopyClick(); }));
    connect(miAutoPrint, &QAction::triggered, this, [this](bool checked) {
        // The menu has already toggled the mark; the handler decides from the state before.
        SetAutoPrintCheck(!checked);
        Guard([this] { miAutoPrintClick(); });
    });

    mPrint = new QPlainTextEdit(sknPrinter);
    mPrint->setGeometry(24, 2, 302, 214);
    mPrint->setFrameStyle(QFrame::NoFrame);
    mPrint->setReadOnly(true);
    mPrint->setLineWrapMode(QPlainTextEdit::NoWrap);
    mPrint->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mPrint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont;
    memoFont.setFamilies({QStringLiteral("Terminal"), QStringLiteral("DejaVu Sans Mono")});
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(11);
    memoFont.setBold(true);
    mPrint->setFont(memoFont);
    // The paper of the skin shows through.
    QPalette pal = mPrint->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::black);
    mPrint->setPalette(pal);
    mPrint->viewport()->setAutoFillBackground(false);
    mPrint->setContextMenuPolicy(Qt::CustomContextMenu);
    // The scroll area reports the point in its viewport's coordinates.
    connect(mPrint, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuPop->popup(mPrint->viewport()->mapToGlobal(at)); });

    auto button = [this](int x, const char* hint) {
        auto* b = new TSkinButton(sknPrinter);
        b->SetStripName(QStringLiteral("PBtnStripGray.bmp"));
        b->setGeometry(x, 262, 18, 10);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(QString::fromLatin1(hint));
        return b;
    };
    bPrint = button(18, "Print contents to physical printer");
    bClear = button(56, "Clear contents");
    bPower = button(302, "Close virtual printer");
    connect(bPrint, &QAbstractButton::clicked, this, Guarded([this] { bPrintClick(); }));
    connect(bClear, &QAbstractButton::clicked, this, Guarded([this] { bClearClick(); }));
    connect(bPower, &QAbstractButton::clicked, this, Guarded([this] { bPowerClick(); }));

    // On the slot's lip, below the paper.
    lStatus = new QLabel(sknPrinter);
    lStatus->setTextFormat(Qt::PlainText);
    lStatus->setGeometry(20, 219, 310, 12);
    lStatus->setAlignment(Qt::AlignCenter);
    QFont small = font();
    small.setPixelSize(9);
    lStatus->setFont(small);
    lStatus->setStyleSheet(QStringLiteral("color: #f0c040; background: transparent"));
    lStatus->hide();

    EmptyMemo();
}

// ---------------------------------------------------------------------------------------------
// Life of the window

void TfVPrint::ResetTerminal(int terminal, const QString& address, int port, const QString& heartbeat)
{
    terminal_ = terminal;
    address_ = address;
    port_ = port;
    heartbeat_ = heartbeat;
    EmptyMemo();
}

void TfVPrint::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // In front of every filter installed since, the hint switch's included.
    QCoreApplication::instance()->installEventFilter(hintOverride_);
    // A restore from the task bar is no new show.
    if (!event->spontaneous())
        Guard([this] { FormShow(); });
}

void TfVPrint::FormShow()
{
    if (PinnedPlace && pos() != PinnedPlace())
        move(PinnedPlace());
    sknPrinter->ApplyShape();
    SwitchAutoPrintOff();
    EmptyMemo();
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    Sock->Close();
    if (address_.isEmpty())
        throw std::runtime_error("List index out of bounds (" + std::to_string(terminal_ - 1) + ")");
    try {
        Sock->Connect(address_.toStdString(), std::to_string(port_));
    } catch (const ESocketException& e) {
        throw std::runtime_error(std::string("Windows socket error: ") + e.what() + " (" +
                                 std::to_string(e.Code()) + "), on API '" + e.Api() + "'");
    }
    Screen::SetCursor(TCursor::crDefault);
    FocusBack();
}

void TfVPrint::closeEvent(QCloseEvent* event)
{
    Guard([this] { FormClose(); });
    event->accept();
}

void TfVPrint::FormClose()
{
    // AutoPrint stays as it is until the next show.
    Sock->Close();
    FocusBack();
    Sound().PlaySync(QStringLiteral("Close.wav"));
    Screen::SetCursor(TCursor::crDefault);
}

void TfVPrint::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!PinnedPlace || !isVisible())
        return;
    const QPoint place = PinnedPlace();
    if (pos() == place) {
        pinRetries_ = 0;
        return;
    }
    // Back to the main window's edge; a window manager that keeps refusing is not fought.
    if (pinRetries_ < 3) {
        ++pinRetries_;
        move(place);
    }
}

bool TfVPrint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sknPrinter) {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    }
    return QWidget::eventFilter(watched, event);
}

void TfVPrint::FocusBack()
{
    TCompanionFocus::Instance().GiveBack();
}

void TfVPrint::bPowerClick()
{
    if (PowerOff)
        PowerOff();
}

// ---------------------------------------------------------------------------------------------
// The print stream

void TfVPrint::SockClosed(int error)
{
    // An orderly end is quiet; the window keeps what it has and waits for the next show.
    if (error != 0)
        throw std::runtime_error("Asynchronous socket error " + std::to_string(error));
}

void TfVPrint::SockRead()
{
    const std::string received = Sock->ReceiveStr(MaxChunk);
    const std::string chunk = vprint::StripHeartbeat(received, heartbeat_.toLatin1().toStdString());
    if (chunk.empty())
        return;
    Append(chunk);
    if (AutoPrinter) {
        while (AutoPrinter && AutoPrintLine < CompleteLineCount()) {
            PrintLine(MemoLine(AutoPrintLine));
            ++AutoPrintLine;
        }
    }
    QTextCursor end = mPrint->textCursor();
    end.movePosition(QTextCursor::End);
    mPrint->setTextCursor(end);
    mPrint->ensureCursorVisible();
}

void TfVPrint::Append(const std::string& chunk)
{
    QTextDocument* doc = mPrint->document();
    const QTextBlock open = doc->lastBlock();
    const vprint::TMemoEdit edit = feed_.Feed(std::size_t(std::max(0, open.length() - 1)), chunk);
    const int before = doc->blockCount();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (edit.TrimOpenHead > 0) {
        cursor.setPosition(open.position());
        cursor.setPosition(open.position() + int(edit.TrimOpenHead), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLatin1(edit.Text.data(), qsizetype(edit.Text.size())));
    cursor.endEditBlock();
    // The document drops its oldest lines past its block limit; AutoPrint's place moves with them.
    const int dropped = before + edit.Breaks - doc->blockCount();
    if (dropped > 0)
        AutoPrintLine = std::max(0, AutoPrintLine - dropped);
    if ((dropped > 0 || edit.Truncated) && !dropNoticeShown_) {
        dropNoticeShown_ = true;
        lStatus->setText(QStringLiteral("Memo full: the oldest text was dropped"));
        lStatus->show();
    }
}

void TfVPrint::EmptyMemo()
{
    mPrint->clear();
    QTextDocument* doc = mPrint->document();
    doc->setUndoRedoEnabled(false);
    // The open last line is a block of its own.
    doc->setMaximumBlockCount(maxLines_ + 1);
    AutoPrintLine = 0;
    feed_.Reset();
    dropNoticeShown_ = false;
    lStatus->hide();
}

void TfVPrint::SetMemoLimits(int lines, std::size_t lineLength)
{
    maxLines_ = std::max(1, lines);
    feed_.SetMaxLine(std::max<std::size_t>(1, lineLength));
    mPrint->document()->setMaximumBlockCount(maxLines_ + 1);
}

int TfVPrint::CompleteLineCount() const
{
    return mPrint->document()->blockCount() - 1;
}

int TfVPrint::MemoLineCount() const
{
    const QTextDocument* doc = mPrint->document();
    return doc->blockCount() - (doc->lastBlock().length() <= 1 ? 1 : 0);
}

QString TfVPrint::MemoLine(int index) const
{
    return mPrint->document()->findBlockByNumber(index).text();
}

void TfVPrint::miMemoClearClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    EmptyMemo();
}

void TfVPrint::bClearClick()
{
    miMemoClearClick();
}

void TfVPrint::miMemoCopyClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    mPrint->copy();
}

// ---------------------------------------------------------------------------------------------
// Printing

TfVPrint::TPageMetrics TfVPrint::PageMetrics(TPrinter& printer)
{
    const QFont font = PrintFont();
    printer.SetFont(font);
    const TDeviceCaps d = printer.DeviceCaps();
    TPageMetrics m;
    m.Left = int(d.LogPixelsX * 0.5) - d.PhysicalOffsetX;
    m.Top = int(d.LogPixelsY * 0.5) - d.PhysicalOffsetY;
    const int bottomMargin = int(d.LogPixelsY * 0.75);
    m.Limit = d.PhysicalHeight - d.PhysicalOffsetY - std::max(bottomMargin, d.PhysicalHeight - d.VertRes);
    m.LineHeight = QFontMetrics(font, &printer.Device()).height();
    return m;
}

void TfVPrint::WriteLine(TPrinter& printer, int x, int y, const QString& line)
{
    if (line.isEmpty())
        return;
    QPainter& canvas = printer.Canvas();
    // (x, y) is the line's top-left corner; the painter writes on the baseline.
    canvas.drawText(x, y + canvas.fontMetrics().ascent(), line);
}

void TfVPrint::miMemoPrintClick()
try {
    const int count = MemoLineCount();
    if (count == 0)
        return;
    TPrinter& printer = Printer();
    TPrintJob job(printer, windowTitle());
    if (job.ExecPrint(this)) {
        const TPageMetrics m = PageMetrics(printer);
        job.BeginDoc();
        int y = m.Top;
        for (int i = 0; i < count; ++i) {
            WriteLine(printer, m.Left, y, MemoLine(i));
            y += m.LineHeight;
            // A new page only for a line that is still to come: a full last page ends the job.
            if (y + m.LineHeight > m.Limit && i + 1 < count) {
                printer.NewPage();
                y = m.Top;
            }
        }
        job.EndDoc();
    }
} catch (const EPrinter& e) {
    ShowPrintError(this, e);
}

void TfVPrint::bPrintClick()
{
    Sound().PlayAsync(QStringLiteral("Click.wav"));
    miMemoPrintClick();
}

bool TfVPrint::AutoPrintOn() const
{
    return miAutoPrint->isChecked();
}

void TfVPrint::SetAutoPrintCheck(bool on)
{
    miAutoPrint->setChecked(on);
}

void TfVPrint::miAutoPrintClick()
try {
    if (AutoPrintOn()) {
        SwitchAutoPrintOff();
        return;
    }
    auto job = std::make_unique<TPrintJob>(Printer(), windowTitle());
    SetAutoPrintCheck(true);
    if (!job->ExecPrint(this)) {
        // No printer held: the mark must not say that AutoPrint is on.
        SetAutoPrintCheck(false);
        return;
    }
    bPrint->setEnabled(false);
    autoJob_ = std::move(job);
    AutoPrinter = &Printer();
    const TPageMetrics m = PageMetrics(*AutoPrinter);
    PrintLeft = m.Left;
    PrintTop = m.Top;
    PrintBottom = m.Limit;
    PrintLineHeight = m.LineHeight;
    AutoPrintY = PrintTop;
    // The document begins with the first line printed, so switching off at once sends nothing.
} catch (const EPrinter& e) {
    ShowPrintError(this, e);
}

void TfVPrint::SwitchAutoPrintOff()
{
    SetAutoPrintCheck(false);
    bPrint->setEnabled(true);
    AutoPrinter = nullptr;
    const std::unique_ptr<TPrintJob> job = std::move(autoJob_);
    if (!job || !job->DocOpen())
        return;
    try {
        job->EndDoc(); // the last, partly filled page
    } catch (const EPrinter& e) {
        ShowPrintError(this, e);
    }
}

void TfVPrint::PrintLine(const QString& line)
{
    if (AutoPrintY < PrintTop)
        AutoPrintY = PrintTop;
    try {
        if (!autoJob_->DocOpen()) {
            autoJob_->BeginDoc();
            // Another user of the shared printer may have changed its font since.
            AutoPrinter->SetFont(PrintFont());
        }
        WriteLine(*AutoPrinter, PrintLeft, AutoPrintY, line);
        AutoPrintY += PrintLineHeight;
        if (AutoPrintY > PrintBottom) {
            // Every full page leaves as a job of its own; the next begins with the next line.
            AutoPrintY = PrintTop;
            autoJob_->EndDoc();
        }
    } catch (const EPrinter& e) {
        // One message, not one at every receipt: AutoPrint is off before the message shows, so
        // lines that arrive while it is up print nothing.
        SwitchAutoPrintOff();
        ShowPrintError(this, e);
    }
}

} // namespace qorm
