/*
 * Runs a terminal window. Received bytes arrive as posted messages, wait in a byte queue and go
 * through the current emulator in time-budgeted slices. The emulator paints into a backing image
 * through a canvas, and the paint event copies that image to the screen. A socket component binds
 * the window to a session: the window attaches while active, becomes the master terminal when the
 * socket has none, and posts resize and ready notices back. The origin, the bars and the client
 * extent derive from the cell size and the buffer's size, so changing any of them recomputes the
 * extent and invalidates the image.
 */
#include "term/window/IpTerminal.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "term/emulator/IpCharSetMap.h"
#include "term/window/IpQtCanvas.h"
#include "term/window/IpTerminalFonts.h"
#include "term/window/IpTerminalKeys.h"
#include "platform/core/Application.h"
#include "platform/core/Messages.h"
#include "platform/core/QtText.h"

namespace qorm {

namespace {

// The timer's period. Selection auto-scroll, blink timing and lazy painting all advance by this
// many milliseconds per tick, so the blink and lazy delays are counted in steps of it.
constexpr int kBeatMs = 100;
// Received bytes go through the emulator in slices of this many, until the budget of one turn
// of the event loop is spent.
constexpr size_t kStuffSlice = 4096;
// The time one tmStuff call may spend before it yields. A slice that starts inside the budget
// always runs to its end, so a turn can overrun by up to one slice.
constexpr qint64 kStuffBudgetMs = 30;

// Counts that only grow between paints stop at their largest value instead of wrapping.
int32_t SaturatingAdd(int32_t a, int64_t b)
{
    // Widened to 64 bits so the sum itself cannot overflow, and only the upper bound is clamped:
    // INT32_MAX - 50 plus 100 gives INT32_MAX.
    const int64_t sum = int64_t(a) + b;
    return sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

// Rounds a positive quotient up: 10 pixels over 4-pixel cells gives (10 + 3) / 4 = 3, the cells
// that show at least in part. b must be positive, which the cell sizes, kept at least 1, ensure.
int32_t CeilDiv(int32_t a, int32_t b)
{
    return (a + b - 1) / b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

TIpCustomTerminal::TIpCustomTerminal(QWidget* parent)
    : QWidget(parent), fonts_(std::make_unique<TIpTerminalFonts>())
{
    // Every pixel is painted from the backing image, so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The one-pixel margins hold the single border drawn in paintEvent; SetBorderStyle changes
    // them.
    setContentsMargins(1, 1, 1, 1);
    // The bars are children placed by tmLayoutBars and stay hidden until the extent needs them.
    hBar_ = new QScrollBar(Qt::Horizontal, this);
    vBar_ = new QScrollBar(Qt::Vertical, this);
    hBar_->hide();
    vBar_->hide();
    // The bars never take focus, so keys stay with the terminal.
    hBar_->setFocusPolicy(Qt::NoFocus);
    vBar_->setFocusPolicy(Qt::NoFocus);
    // Bar actions go through tmBarAction, which turns them into scroll codes and puts the slider
    // where the view went.
    connect(hBar_, &QScrollBar::actionTriggered, this, [this](int a) { tmBarAction(false, a); });
    connect(vBar_, &QScrollBar::actionTriggered, this, [this](int a) { tmBarAction(true, a); });
    timer_ = new QTimer(this);
    timer_->setInterval(kBeatMs);
    // The beat runs inside qorm::Guard, as messages do in event().
    connect(timer_, &QTimer::timeout, this, [this] { qorm::Guard([this] { tmBeat(); }); });
    QFont f(QStringLiteral("Terminal"));
    f.setPointSize(9);
    setFont(f);
    // The font set gets the widget's font before tmGetFontInfo measures cells from it. The cell
    // size must be known before tmCalcExtent divides by it.
    fonts_->SetBaseFont(font());
    resize(300, 200);
    tmGetFontInfo();
    tmCalcExtent();
    timer_->start();
}

TIpCustomTerminal::~TIpCustomTerminal()
{
    // Set first, so that from here on tmEmulatorChanged does nothing and leaves the timer stopped.
    destroying_ = true;
    timer_->stop();
    // The window leaves its socket and the component while both are still bound, and only then are
    // the emulators released.
    if (sockControl_) {
        if (socket_ != IpNoSocket)
            tmDetachFromSocket();
        sockControl_->DeRegisterTerminal(this);
    }
    tmReleaseEmulators();
    // tmCloseCapture does nothing when no file is open.
    tmCloseCapture();
}

void TIpCustomTerminal::tmEmulatorChanging()
{
    // No beat runs against an emulator while it is swapped; tmEmulatorChanged starts the timer
    // again.
    timer_->stop();
}

void TIpCustomTerminal::tmEmulatorChanged()
{
    if (destroying_)
        return;
    // Another emulator may draw with other fonts and holds another screen.
    tmGetFontInfo();
    tmCalcExtent();
    tmInvalidateAll();
    timer_->start();
}

// ---------------------------------------------------------------------------------------------
// Properties

void TIpCustomTerminal::SetActive(bool value)
{
    if (value == active_)
        return;
    active_ = value;
    // Attach or detach only when bound to both a component and a socket. Otherwise only the flag
    // changes, and SetSocket attaches later if a socket comes while the window is active.
    if (sockControl_ && socket_ != IpNoSocket) {
        if (value)
            tmAttachToSocket();
        else
            tmDetachFromSocket();
    }
}

void TIpCustomTerminal::SetBlinkTime(int32_t value)
{
    if (value == blinkTime_)
        return;
    // Zero or less turns blinking off, and positive values below 250 ms are raised to 250. For
    // example, 100 becomes 250, and with 100 ms beats the phase then flips on every third beat,
    // when blinkElapsed_ reaches 300.
    blinkTime_ = value <= 0 ? 0 : std::max(value, 250);
}

void TIpCustomTerminal::SetBorderStyle(TBorderStyle value)
{
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    // A single border takes one pixel on each side; any other style takes none.
    const int m = value == bsSingle ? 1 : 0;
    setContentsMargins(m, m, m, m);
    // The contents rect changed, so the bars and the backing image are laid out again.
    tmLayoutBars();
    update();
}

void TIpCustomTerminal::SetLazyByteDelay(int32_t value)
{
    // A value outside 1..1024 is ignored and the previous delay stays.
    if (value >= 1 && value <= 1024)
        lazyByteDelay_ = value;
}

void TIpCustomTerminal::SetLazyTimeDelay(int32_t value)
{
    // A value outside 1..1000 ms is ignored and the previous delay stays.
    if (value >= 1 && value <= 1000)
        lazyTimeDelay_ = value;
}

void TIpCustomTerminal::SetCursorType(TIpCursorType value)
{
    if (value == cursorType_)
        return;
    cursorType_ = value;
    // The caret's rectangle depends on the type: an underline is 2 pixels high.
    tmPositionCaret();
}

void TIpCustomTerminal::SetScrollback(bool value)
{
    if (value == scrollback_)
        return;
    scrollback_ = value;
    // The vertical bar's lower limit depends on scrollback_.
    tmInitVertBar();
}

void TIpCustomTerminal::SetColor(TColor value)
{
    if (value == color_)
        return;
    color_ = value;
    // The margins and default colours come from this value, so the whole image is repainted.
    tmInvalidateAll();
}

void TIpCustomTerminal::SetFontColor(TColor value)
{
    if (value == fontColor_)
        return;
    fontColor_ = value;
    tmInvalidateAll();
}

// ---------------------------------------------------------------------------------------------
// Socket binding

void TIpCustomTerminal::SetSockControl(TIpSockControl* value)
{
    if (value == sockControl_)
        return;
    // The old component is left completely before the new one is taken: socket detached, terminal
    // deregistered, destroyed-connection dropped. A later destruction of the old component then no
    // longer clears this window.
    if (sockControl_) {
        tmDetachFromSocket();
        sockControl_->DeRegisterTerminal(this);
        disconnect(sockControl_, &QObject::destroyed, this, nullptr);
    }
    sockControl_ = value;
    if (value) {
        // A component that goes away leaves the window unbound and inactive.
        connect(value, &QObject::destroyed, this, [this] { tmSockControlDestroyed(); });
        // The component learns of this window only after the destroyed connection is in place.
        value->RegisterTerminal(this);
    }
}

void TIpCustomTerminal::tmSockControlDestroyed()
{
    // The component is half destroyed: nothing of it may be called any more.
    active_ = false;
    sockControl_ = nullptr;
    // Cleared directly rather than through SetSocket, which would detach through the component.
    socket_ = IpNoSocket;
}

void TIpCustomTerminal::SetSocket(TIpSocketHandle value)
{
    if (value == socket_)
        return;
    // The old socket is left first; tmDetachFromSocket does nothing without a component or socket.
    tmDetachFromSocket();
    socket_ = value;
    if (active_)
        tmAttachToSocket();
}

void TIpCustomTerminal::tmAttachToSocket()
{
    if (!sockControl_ || socket_ == IpNoSocket)
        return;
    // A refusal unbinds the window through SetSocket, which still detaches from the refused socket
    // before clearing it.
    if (!sockControl_->scAttachTerminal(socket_, this)) {
        // A socket the component does not know unbinds the window silently.
        SetSocket(IpNoSocket);
        return;
    }
    // The first window attached to a socket without a master becomes its master terminal.
    if (!sockControl_->GetMasterTerminal(socket_))
        sockControl_->SetMasterTerminal(socket_, this);
}

void TIpCustomTerminal::tmDetachFromSocket()
{
    if (!sockControl_ || socket_ == IpNoSocket)
        return;
    // The master role is given up before detaching, so the socket keeps no master that points at a
    // detached window.
    if (sockControl_->GetMasterTerminal(socket_) == this)
        sockControl_->SetMasterTerminal(socket_, nullptr);
    sockControl_->scDetachTerminal(socket_, this);
}

bool TIpCustomTerminal::tmGetIsMasterTerminal() const
{
    return sockControl_ && socket_ != IpNoSocket && sockControl_->GetMasterTerminal(socket_) == this;
}

void TIpCustomTerminal::tmSocketStatus(TIpSocketHandle socket, intptr_t status)
{
    if (!sockControl_)
        return;
    // The status packs two 16-bit words. A low word of 1 with a high word of 1 binds an unbound
    // window to the reporting socket, and a low word of 2 for this window's own socket unbinds it.
    // Anything else is ignored. For example, status 0x10001 gives low 1 and high 1.
    const intptr_t low = status & 0xFFFF;
    const intptr_t high = (status >> 16) & 0xFFFF;
    if (low == 1) {
        if (socket_ == IpNoSocket && high == 1)
            SetSocket(socket);
    } else if (low == 2) {
        if (socket == socket_)
            SetSocket(IpNoSocket);
    }
}

void TIpCustomTerminal::tmSendBlock(const char* data, size_t count)
{
    // Nothing is sent while the window is unbound, or for zero bytes.
    if (sockControl_ && socket_ != IpNoSocket && count > 0)
        sockControl_->scPutBlock(socket_, data, count, false);
}

std::string TIpCustomTerminal::tmGetTelnetTermSize() const
{
    const int32_t cols = Columns();
    const int32_t rows = Rows();
    // Columns, then rows, each as a big-endian 16-bit number: 80 columns and 24 rows give 0, 80,
    // 0, 24. Counts above 65535 keep only their low 16 bits.
    return {char((cols >> 8) & 0xFF), char(cols & 0xFF), char((rows >> 8) & 0xFF), char(rows & 0xFF)};
}

std::string TIpCustomTerminal::tmGetTelnetTermType() const
{
    const TIpTerminalEmulator* e = tmGetEmulator();
    // No emulator gives an empty type.
    return e ? e->TelnetTermType : std::string();
}

void TIpCustomTerminal::tmTermResize()
{
    // A resize raised by bytes inside tmStuff is only flagged, and tmStuff consumes the flag when
    // it ends.
    if (inStuff_) {
        resizeDue_ = true;
        return;
    }
    // The component is told by a posted message rather than a direct call, so the session handles
    // the resize after the current event returns.
    if (sockControl_ && socket_ != IpNoSocket)
        qorm::PostMessage(sockControl_->scWindowObject(), CM_IPTERMRESIZE, socket_, 0);
}

// ---------------------------------------------------------------------------------------------
// Messages and data intake

bool TIpCustomTerminal::event(QEvent* e)
{
    if (e->type() == qorm::MessageEvent::EventType()) {
        auto& m = *static_cast<qorm::MessageEvent*>(e);
        // The event counts as handled whatever tmMessage did, since Guard runs it.
        qorm::Guard([&] { tmMessage(m); });
        return true;
    }
    if (e->type() == QEvent::ShortcutOverride && wantAllKeys_) {
        // Keys typed into the terminal are the host's, not the form's shortcuts.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void TIpCustomTerminal::tmMessage(qorm::MessageEvent& m)
{
    switch (m.Msg) {
    case CM_IPSOCKETSTATUS:
        tmSocketStatus(TIpSocketHandle(m.WParam), m.LParam);
        break;
    case CM_IPTERMDATA:
        tmTermData(m);
        break;
    case CM_IPTERMSTUFF:
        // Cleared before tmStuff runs, so a write made during the stuffing can post the next
        // notice.
        stuffPosted_ = false;
        tmStuff();
        break;
    case CM_IPTERMFORCESIZE:
        // A forced size only lays the bars and the backing image out again.
        tmLayoutBars();
        break;
    default:
        break;
    }
}

void TIpCustomTerminal::tmPostStuff()
{
    // One notice waits at most: the bytes of many blocks go through in one budget.
    if (!std::exchange(stuffPosted_, true))
        qorm::PostMessage(this, CM_IPTERMSTUFF);
}

void TIpCustomTerminal::tmTermData(qorm::MessageEvent& m)
{
    // The count is the sender's word; the bytes that came are what there is.
    const int64_t n = std::min<int64_t>({int64_t(m.LParam), int64_t(m.Data.size()), INT32_MAX});
    // For example, LParam 5000 with 3000 bytes attached gives 3000. A negative LParam gives n at
    // most 0, and nothing is queued.
    if (n > 0) {
        // Space is reserved at the queue's tail, filled, then committed, so the bytes are copied
        // once.
        uint8_t* tail = byteQueue_.ReserveTail(int32_t(n));
        std::memcpy(tail, m.Data.constData(), size_t(n));
        byteQueue_.CommitTail(int32_t(n));
    }
    // The message's bytes are released at once, since they now live in the queue.
    m.Data = QByteArray();
    // lagging_ stays set once the backlog passes IpTermBacklog. tmStuff clears it, and posts a
    // ready notice, once the pending bytes fall back to that bound.
    lagging_ = lagging_ || tmPendingBytes() > IpTermBacklog;
    tmPostStuff();
}

void TIpCustomTerminal::WriteChar(char ch)
{
    // Local writes join the same queue as received bytes, so they reach the emulator in order with
    // them.
    byteQueue_.Append(&ch, 1);
    tmPostStuff();
}

void TIpCustomTerminal::WriteString(std::string_view text)
{
    if (!text.empty()) {
        // Text longer than INT32_MAX bytes is cut to that length.
        const size_t n = std::min<size_t>(text.size(), INT32_MAX);
        byteQueue_.Append(text.data(), int32_t(n));
    }
    tmPostStuff();
}

void TIpCustomTerminal::tmStuff()
{
    if (inStuff_)
        return; // reached again from a handler's nested event loop: the outer call goes on
    // The bytes go through the emulator in slices until a time budget is spent; the rest waits
    // for the next turn of the event loop, so that no stream (column switches cost far more than
    // text) keeps the window from painting and answering.
    QElapsedTimer spent;
    spent.start();
    inStuff_ = true;
    // The budget is checked before tmTakeStuff, so nothing is taken once it is spent. A
    // 10,000-byte block with time to spare goes through as slices of 4096, 4096 and 1808.
    while (spent.elapsed() < kStuffBudgetMs && (stuffPos_ < work_.size() || tmTakeStuff())) {
        // The slice is counted as taken before anything runs: bytes whose processing fails are
        // not processed again. The block stays as it is meanwhile: only this loop refills it, and
        // a nested call returns above.
        const size_t n = std::min(work_.size() - stuffPos_, kStuffSlice);
        const uint8_t* slice = work_.data() + stuffPos_;
        stuffPos_ += n;
        if (!tmStuffSlice(slice, n)) {
            stuffPos_ = work_.size(); // the rest of the failed block is dropped with it
            break;
        }
    }
    // Cleared before the notices below, so the final tmTermResize posts its message instead of
    // flagging itself again.
    inStuff_ = false;
    // A session that stopped reading for this window's sake reads on.
    if (lagging_ && tmPendingBytes() <= IpTermBacklog) {
        lagging_ = false;
        if (sockControl_ && socket_ != IpNoSocket)
            qorm::PostMessage(sockControl_->scWindowObject(), CM_IPTERMREADY, socket_, 0);
    }
    // The rest waits for the next turn of the event loop.
    if (tmPendingBytes() > 0)
        tmPostStuff();
    // Many size changes in the bytes of one turn tell the session once.
    if (std::exchange(resizeDue_, false))
        tmTermResize();
}

bool TIpCustomTerminal::tmTakeStuff()
{
    // All that is queued leaves the queue at once: a handler reached from the emulator may write
    // to the terminal (which grows and moves the queue), and the queue moves what stays behind
    // on every take.
    const int32_t n = byteQueue_.Count();
    // False ends tmStuff's loop when the queue is empty.
    if (n <= 0)
        return false;
    // The bytes are copied into work_ before Discard, which may move what stays in the queue.
    const uint8_t* head = byteQueue_.HeadPtr(n);
    work_.assign(head, head + n);
    stuffPos_ = 0;
    byteQueue_.Discard(n);
    // Capture records bytes as they leave the queue, before the emulator sees them, so a block
    // that then fails in the emulator is still in the file.
    if (capture_ == cmOn && captureFd_ >= 0)
        tmWriteCapture(work_.data(), work_.size());
    return true;
}

bool TIpCustomTerminal::tmStuffSlice(const uint8_t* bytes, size_t n)
{
    try {
        // The emulator reads the slice and changes its buffer, drawing nothing yet. Painting
        // happens only through tmPaintStep.
        CurrentEmulator().ProcessBlock(bytes, n);
    } catch (...) {
        // A failed slice still counts toward the lazy byte count, so the lazy paint sees these
        // bytes too.
        lazyByteCount_ = SaturatingAdd(lazyByteCount_, int32_t(n));
        qorm::ReportCurrentException();
        return false;
    }
    // Without lazy display, each slice that leaves the emulator needing an update is painted at
    // once. With it, tmBeat paints when the time or byte delay passes.
    if (!useLazyDisplay_ && CurrentEmulator().teGetNeedsUpdate())
        tmPaintStep(TPaintOp::Lazy);
    lazyByteCount_ = SaturatingAdd(lazyByteCount_, int32_t(n));
    return true;
}

size_t TIpCustomTerminal::tmPendingBytes() const
{
    // Both the queue and the rest of work_ count: 1000 queued bytes plus a 9000-byte block at
    // position 4096 give 5904.
    return size_t(byteQueue_.Count()) + (work_.size() - stuffPos_);
}

// ---------------------------------------------------------------------------------------------
// Capture file

void TIpCustomTerminal::SetCapture(TIpCaptureMode value)
{
    // cmAppend while already capturing does nothing, and the open file goes on being written.
    if (value == capture_ || (value == cmAppend && capture_ == cmOn))
        return;
    if (capture_ == cmOn)
        tmCloseCapture();
    capture_ = value;
    // capture_ takes the asked mode before the open. If the open throws, the mode stays with no
    // file open, and tmTakeStuff writes nothing because it also checks the descriptor.
    if (value == cmOff)
        return;
    // An empty name falls back to IpDefaultCaptureFile.
    if (captureFile_.empty())
        captureFile_ = IpDefaultCaptureFile;
    tmOpenCapture(value);
}

void TIpCustomTerminal::SetCaptureFile(const std::string& value)
{
    if (value == captureFile_)
        return;
    const bool capturing = capture_ != cmOff;
    // While capturing, a new name closes the old file and reopens with cmOn, so even a file that
    // was being appended to is truncated under the new name.
    if (capturing)
        SetCapture(cmOff);
    captureFile_ = value;
    if (capturing)
        SetCapture(cmOn);
}

void TIpCustomTerminal::tmOpenCapture(TIpCaptureMode mode)
{
    // A link planted at the name is never followed; a new file is the user's alone.
    const char* name = captureFile_.c_str();
    if (mode == cmOn) {
        // O_TRUNC empties an existing file, mode 0600 applies only when the file is created, and
        // O_CLOEXEC keeps the descriptor out of child processes.
        captureFd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (captureFd_ < 0)
            throw std::runtime_error("Cannot create file " + captureFile_);
        return;
    }
    // Appending opens only an existing file, since there is no O_CREAT, and seeks to its end. A
    // failed open or seek closes the file and throws. Afterwards capture_ reads cmOn, so a later
    // cmAppend request is ignored while this file is open.
    captureFd_ = ::open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (captureFd_ < 0 || ::lseek(captureFd_, 0, SEEK_END) < 0) {
        tmCloseCapture();
        throw std::runtime_error("Cannot open file " + captureFile_);
    }
    capture_ = cmOn;
}

void TIpCustomTerminal::tmCloseCapture()
{
    if (captureFd_ >= 0)
        ::close(captureFd_);
    // -1 marks no open file, the state that tmTakeStuff and tmCloseCapture test.
    captureFd_ = -1;
}

void TIpCustomTerminal::tmWriteCapture(const uint8_t* data, size_t count)
{
    // The loop writes until all bytes are out. EINTR retries and a partial write advances; any
    // other error, or a write of zero bytes, drops the rest of this block without a report.
    while (count > 0) {
        const ssize_t w = ::write(captureFd_, data, count);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        count -= size_t(w);
    }
}

// ---------------------------------------------------------------------------------------------
// Operations

void TIpCustomTerminal::Clear()
{
    CurrentEmulator().teClear();
}

void TIpCustomTerminal::ClearAll()
{
    CurrentEmulator().teClearAll();
}

void TIpCustomTerminal::tmBeep()
{
    QApplication::beep();
}

void TIpCustomTerminal::tmCursorMoved(TIpTerminalBuffer* sender, int32_t row, int32_t col)
{
    // The callback is optional.
    if (OnCursorMoved)
        OnCursorMoved(sender, row, col);
}

// ---------------------------------------------------------------------------------------------
// Size

void TIpCustomTerminal::SetColumns(int32_t value)
{
    TIpTerminalBuffer* b = CurrentBuffer();
    // No buffer, or a count that is non-positive or unchanged, does nothing.
    if (!b || value <= 0 || value == b->ColCount())
        return;
    b->tbSetColCount(value);
    // The view goes back to the first column and row, since the old origin may lie past the new
    // width.
    originCol_ = 1;
    originRow_ = 1;
    // The extent is recomputed, then the session is told, then the whole image is repainted.
    tmCalcExtent();
    tmTermResize();
    tmInvalidateAll();
}

void TIpCustomTerminal::SetRows(int32_t value)
{
    TIpTerminalBuffer* b = CurrentBuffer();
    if (!b || value <= 0 || value == b->RowCount())
        return;
    b->tbSetRowCount(value);
    tmCalcExtent();
    tmTermResize();
    tmInvalidateAll();
}

void TIpCustomTerminal::SetScrollbackRows(int32_t value)
{
    TIpTerminalBuffer* b = CurrentBuffer();
    // Non-positive values are ignored, and the extent is not recomputed here.
    if (b && value > 0)
        b->tbSetSVRowCount(value);
}

// ---------------------------------------------------------------------------------------------
// Timer

void TIpCustomTerminal::tmBeat()
{
    // While a selection is dragged, a pointer beyond the client area scrolls the view one cell per
    // beat toward it. Horizontal scrolling happens only when the screen is wider than the window.
    // The selection then grows to the pointer.
    if (selecting_) {
        const QPoint p = tmClientPos(mapFromGlobal(QCursor::pos()));
        const QRect cr = ClientRect();
        if (horzScrollNeeded_) {
            if (p.x() < 0)
                tmSetOriginCol(originCol_ - 1);
            else if (p.x() >= cr.width())
                tmSetOriginCol(originCol_ + 1);
        }
        if (p.y() < 0)
            tmSetOriginRow(originRow_ - 1);
        else if (p.y() >= cr.height())
            tmSetOriginRow(originRow_ + 1);
        tmGrowSelect(p.x(), p.y());
    }
    if (blinkTime_ > 0) {
        // The phase flips once the elapsed time passes blinkTime_, and the emulator repaints only
        // when it has blinking text. The elapsed time resets whether or not a paint ran.
        blinkElapsed_ = SaturatingAdd(blinkElapsed_, kBeatMs);
        if (blinkElapsed_ > blinkTime_) {
            blinkPhase_ = !blinkPhase_;
            if (CurrentEmulator().HasBlinkingText())
                tmPaintStep(TPaintOp::Blink);
            blinkElapsed_ = 0;
        }
    }
    if (useLazyDisplay_) {
        // A lazy paint runs when the emulator needs an update and either more than lazyTimeDelay_
        // ms or more than lazyByteDelay_ bytes have passed; with a 250 ms delay the paint comes on
        // the third beat. Both counters reset only when a paint runs, so they keep growing while
        // no update is needed.
        lazyTimeCount_ = SaturatingAdd(lazyTimeCount_, kBeatMs);
        if (CurrentEmulator().teGetNeedsUpdate()
            && (lazyTimeCount_ > lazyTimeDelay_ || lazyByteCount_ > lazyByteDelay_)) {
            tmPaintStep(TPaintOp::Lazy);
            lazyTimeCount_ = 0;
            lazyByteCount_ = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cells and extent

void TIpCustomTerminal::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // tmGetFontInfo recomputes the extent only when the cell size changed, while the image is
    // always invalidated.
    if (e->type() == QEvent::FontChange) {
        fonts_->SetBaseFont(font());
        tmGetFontInfo();
        tmInvalidateAll();
    }
}

void TIpCustomTerminal::tmGetFontInfo()
{
    std::vector<std::string> names;
    // Each font of the charset mapping is measured, and the cell is the largest among them.
    if (const TIpCharSetMapping* map = CurrentEmulator().teGetCharSetMapping())
        map->GetFontNames(names);
    if (names.empty())
        names.push_back(DefaultFontName.str());
    int32_t width = 0, height = 0;
    for (const std::string& name : names) {
        const QFont f = fonts_->QtFontFor(name);
        const QFontMetrics fm(f);
        // The height is ascent plus descent plus any positive leading.
        const int32_t h = fm.ascent() + fm.descent() + std::max(0, fm.leading());
        const int32_t avg = fm.averageCharWidth();
        // A fixed-pitch font's cell is its average width. A proportional font's cell lies halfway
        // to its widest glyph: average 7 and maximum 13 give 10.
        const int32_t w = QFontInfo(f).fixedPitch() ? avg : avg + (fm.maxWidth() - avg) / 2;
        height = std::max(height, h);
        width = std::max(width, w);
    }
    const bool changed = width != charWidth_ || height != charHeight_;
    // Cells are at least 1 by 1, so the divisions by charWidth_ and charHeight_ elsewhere never
    // divide by zero.
    charWidth_ = std::max(width, 1);
    charHeight_ = std::max(height, 1);
    if (changed) {
        tmCalcExtent();
        tmInvalidateAll();
    }
}

QRect TIpCustomTerminal::ClientRect() const
{
    // The visible bars are taken off the right and the bottom. isVisibleTo(this) counts a bar
    // shown within this widget even while the widget itself is hidden.
    QRect r = contentsRect();
    if (vBar_->isVisibleTo(this))
        r.setRight(r.right() - vBar_->sizeHint().width());
    if (hBar_->isVisibleTo(this))
        r.setBottom(r.bottom() - hBar_->sizeHint().height());
    return r;
}

void TIpCustomTerminal::tmLayoutBars()
{
    const QRect c = contentsRect();
    // The vertical bar also shows when there are more scroll-back rows than screen rows, even if
    // the screen fits the window.
    const bool v = vertScrollNeeded_ || ScrollbackRows() > Rows();
    const bool h = horzScrollNeeded_;
    const int vw = vBar_->sizeHint().width();
    const int hh = hBar_->sizeHint().height();
    // Each bar sits inside the margins and is shortened by the other's thickness when both show.
    vBar_->setGeometry(c.right() + 1 - vw, c.top(), vw, c.height() - (h ? hh : 0));
    hBar_->setGeometry(c.left(), c.bottom() + 1 - hh, c.width() - (v ? vw : 0), hh);
    vBar_->setVisible(v);
    hBar_->setVisible(h);
    // The backing image follows the client size, and an empty client area still gets a 1x1 image.
    // A new image is filled with the window colour and fully invalidated.
    const QSize size = ClientRect().size().expandedTo(QSize(0, 0));
    if (backing_.size() != size) {
        backing_ = QImage(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_RGB32);
        backing_.fill(qorm::ToQColor(color_));
        tmInvalidateAll();
    }
}

void TIpCustomTerminal::tmCalcExtent()
{
    // Showing or hiding a bar changes the client area: settle in a few rounds.
    for (int round = 0; round < 4; ++round) {
        // Each round measures the client area again, since the bars laid out in the previous round
        // changed it.
        const QRect cr = ClientRect();
        const int32_t w = std::max(cr.width(), 0), h = std::max(cr.height(), 0);
        const int32_t cols = Columns(), rows = Rows();
        // Partial counts include a last cell that shows only in part, and full counts do not; both
        // stop at the cells left from the origin. For example, 805 pixels of 8-pixel cells with 80
        // columns and origin 1 give min(101, 80) = 80 partial and min(100, 80) = 80 full columns,
        // so no horizontal bar.
        clientCols_ = std::max(0, std::min(CeilDiv(w, charWidth_), cols - originCol_ + 1));
        clientFullCols_ = std::max(0, std::min(w / charWidth_, cols - originCol_ + 1));
        clientRows_ = std::max(0, std::min(CeilDiv(h, charHeight_), rows - originRow_ + 1));
        clientFullRows_ = std::max(0, std::min(h / charHeight_, rows - originRow_ + 1));
        const bool needH = clientFullCols_ < cols;
        const bool needV = clientFullRows_ < rows;
        // The loop stops when neither bar's need changed. Otherwise the bars are laid out again,
        // for at most four rounds.
        if (needH == horzScrollNeeded_ && needV == vertScrollNeeded_)
            break;
        const bool hadV = vertScrollNeeded_ || ScrollbackRows() > rows;
        horzScrollNeeded_ = needH;
        vertScrollNeeded_ = needV;
        const bool hasV = vertScrollNeeded_ || ScrollbackRows() > rows;
        // The bars are laid out again only when a bar's actual visibility differs from what is now
        // needed.
        if (needH != hBar_->isVisibleTo(this) || hadV != hasV || hasV != vBar_->isVisibleTo(this))
            tmLayoutBars();
    }
    const QRect cr = ClientRect();
    // textRect_ covers the cells in view, cut to the client area. The margins take the strip to
    // its right and everything below it, and tmPaintRect fills both in the window colour.
    textRect_ = QRect(0, 0, std::min(clientCols_ * charWidth_, cr.width()),
                      std::min(clientRows_ * charHeight_, cr.height()));
    rightMarginRect_ = QRect(QPoint(textRect_.right() + 1, 0), QPoint(cr.width() - 1, textRect_.bottom()));
    bottomMarginRect_ = QRect(QPoint(0, textRect_.bottom() + 1), QPoint(cr.width() - 1, cr.height() - 1));
    if (horzScrollNeeded_)
        tmInitHorzBar();
    if (vertScrollNeeded_ || ScrollbackRows() > Rows())
        tmInitVertBar();
}

void TIpCustomTerminal::tmInitHorzBar()
{
    // Positions are zero-based: range 0..Columns-1, a page of the full columns, position origin-1.
    // The slider's maximum is Max-Page+1, so 132 columns with 80 full columns give 0..52.
    horzScrollInfo_ = {0, Columns() - 1, clientFullCols_, originCol_ - 1};
    // Signals are blocked, so this programmatic update reaches no handler.
    const QSignalBlocker block(hBar_);
    hBar_->setRange(0, std::max(0, horzScrollInfo_.Max - horzScrollInfo_.Page + 1));
    hBar_->setPageStep(std::max(1, horzScrollInfo_.Page));
    hBar_->setValue(horzScrollInfo_.Pos);
}

void TIpCustomTerminal::tmInitVertBar()
{
    // The lower limit is 0 while a window too small for the screen keeps the scroll-back closed,
    // and Rows-ScrollbackRows otherwise: 24 rows with 124 scroll-back rows give -100.
    const int32_t min = vertScrollNeeded_ && !scrollback_ ? 0 : Rows() - ScrollbackRows();
    vertScrollInfo_ = {min, Rows() - 1, clientFullRows_, originRow_ - 1};
    const QSignalBlocker block(vBar_);
    vBar_->setRange(min, std::max(min, vertScrollInfo_.Max - vertScrollInfo_.Page + 1));
    vBar_->setPageStep(std::max(1, vertScrollInfo_.Page));
    vBar_->setValue(vertScrollInfo_.Pos);
}

void TIpCustomTerminal::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The bars come first, then the extent. An origin moved away from 1 is pulled back when the
    // window grew past the cells left, so the last column or row stays at the edge: with 132
    // columns and a window 100 cells wide, the origin becomes 132 - 100 + 1 = 33.
    tmLayoutBars();
    tmCalcExtent();
    const QRect cr = ClientRect();
    if (originCol_ > 1 && cr.width() > clientCols_ * charWidth_)
        tmSetOriginCol(Columns() - cr.width() / charWidth_ + 1);
    if (originRow_ > 1 && cr.height() > clientRows_ * charHeight_)
        tmSetOriginRow(Rows() - cr.height() / charHeight_ + 1);
}

// ---------------------------------------------------------------------------------------------
// View origin

void TIpCustomTerminal::tmSetOriginCol(int32_t value)
{
    if (value == originCol_)
        return;
    // The value is clamped to 1..Columns-full+1 and then checked again, because the clamp may land
    // on the current origin, as when scrolling right at the last position.
    value = std::clamp(value, 1, std::max(1, Columns() - clientFullCols_ + 1));
    if (value == originCol_)
        return;
    originCol_ = value;
    // The extent comes first, since clientCols_ from the new origin feeds the paint; the bar is
    // then moved without signals.
    tmCalcExtent();
    horzScrollInfo_.Pos = originCol_ - 1;
    {
        const QSignalBlocker block(hBar_);
        hBar_->setValue(horzScrollInfo_.Pos);
    }
    tmInvalidateAll();
    tmPositionCaret();
}

// From the oldest row the bar reaches (the screen's top while a too small window keeps out of
// the scroll-back) to the row that puts the screen's last row at the bottom.
int32_t TIpCustomTerminal::tmClampOriginRow(int32_t value) const
{
    // The lower limit is 1, or Rows-ScrollbackRows+1 (24 and 124 give -99). The upper limit puts
    // the last row at the bottom: 24 rows with 20 full rows give 5.
    const int32_t low = vertScrollNeeded_ && !scrollback_ ? 1 : Rows() - ScrollbackRows() + 1;
    const int32_t high = std::max(1, Rows() - clientFullRows_ + 1);
    return value < low ? low : value > high ? high : value;
}

void TIpCustomTerminal::tmSetOriginRow(int32_t value)
{
    if (value == originRow_)
        return;
    value = tmClampOriginRow(value);
    if (value == originRow_)
        return;
    originRow_ = value;
    tmCalcExtent();
    vertScrollInfo_.Pos = originRow_ - 1;
    {
        const QSignalBlocker block(vBar_);
        vBar_->setValue(vertScrollInfo_.Pos);
    }
    tmInvalidateAll();
    tmPositionCaret();
}

// The origin a scroll request asks for; false for a code that asks nothing.
static bool ScrollTarget(int code, int32_t pos, int32_t origin, int32_t page, int32_t& target)
{
    // Line codes move by one and page codes by the full cells in view. Thumb codes take the
    // zero-based slider position plus one.
    switch (code) {
    case SB_LINEUP: target = origin - 1; return true;
    case SB_LINEDOWN: target = origin + 1; return true;
    case SB_PAGEUP: target = origin - page; return true;
    case SB_PAGEDOWN: target = origin + page; return true;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: target = pos + 1; return true;
    default: return false;
    }
}

void TIpCustomTerminal::tmHScroll(int code, int32_t pos)
{
    int32_t target;
    if (!ScrollTarget(code, pos, originCol_, clientFullCols_, target))
        return;
    // The same clamp as tmSetOriginCol, so an unchanged result costs nothing.
    target = std::clamp(target, 1, std::max(1, Columns() - clientFullCols_ + 1));
    if (target != originCol_)
        tmSetOriginCol(target);
}

void TIpCustomTerminal::tmVScroll(int code, int32_t pos)
{
    // Opening or closing the scroll-back here changes the bar's range and the row clamp before the
    // target is computed, so the first step up can already reach row 0.
    if (vertScrollNeeded_) {
        // One more line up at the top of a window too small for the screen opens the
        // scroll-back; scrolling back down into the screen closes it.
        if (!scrollback_ && code == SB_LINEUP && originRow_ == 1)
            SetScrollback(true);
        else if (scrollback_ && originRow_ > 1)
            SetScrollback(false);
    }
    int32_t target;
    if (!ScrollTarget(code, pos, originRow_, clientFullRows_, target))
        return;
    target = tmClampOriginRow(target);
    if (target != originRow_)
        tmSetOriginRow(target);
}

void TIpCustomTerminal::tmBarAction(bool vertical, int action)
{
    QScrollBar* bar = vertical ? vBar_ : hBar_;
    int code;
    // Only steps and drags map to codes. Any other action, such as a move to the minimum or
    // maximum, does nothing here.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: return;
    }
    // sliderPosition is where Qt put the slider for this action, read before the view moves.
    const int pos = bar->sliderPosition();
    if (vertical)
        tmVScroll(code, pos);
    else
        tmHScroll(code, pos);
    // The bar shows where the view went, not where Qt would have put it.
    bar->setSliderPosition(vertical ? originRow_ - 1 : originCol_ - 1);
}

void TIpCustomTerminal::wheelEvent(QWheelEvent* e)
{
    // Every 40 units of vertical wheel angle scroll one line, so a 120-unit notch gives three. A
    // remainder below 40 is dropped.
    const int steps = e->angleDelta().y() / 40;
    for (int i = 0; i < std::abs(steps); ++i)
        tmVScroll(steps > 0 ? SB_LINEUP : SB_LINEDOWN);
    // Accepted, so the wheel event does not reach the parent.
    e->accept();
}

// ---------------------------------------------------------------------------------------------
// Painting

TIpPaintView TIpCustomTerminal::tmGetPaintView() const
{
    // A snapshot of the geometry and colours the emulator paints with; VertScrollPos is the
    // zero-based origin row.
    TIpPaintView v;
    v.CharWidth = charWidth_;
    v.CharHeight = charHeight_;
    v.OriginCol = originCol_;
    v.OriginRow = originRow_;
    v.ClientCols = clientCols_;
    v.ClientRows = clientRows_;
    v.FreezeScrollBack = freezeScrollBack_;
    v.VertScrollPos = originRow_ - 1;
    v.Color = color_;
    v.FontColor = fontColor_;
    return v;
}

void TIpCustomTerminal::tmInvalidateAll()
{
    // The whole image is stale, and the next paint event repaints it through tmFlushPaint.
    stale_ = QRegion(backing_.rect());
    update();
}

void TIpCustomTerminal::tmInvalidateRow(int32_t row)
{
    // Rows outside the view are ignored. stale_ is in image coordinates and update() in widget
    // coordinates, hence the translation.
    if (row < originRow_ || row >= originRow_ + clientRows_)
        return;
    const QRect band(0, (row - originRow_) * charHeight_, backing_.width(), charHeight_);
    stale_ += band;
    update(band.translated(ClientRect().topLeft()));
}

void TIpCustomTerminal::tmFollowGeometry()
{
    // A hidden widget hears of its new size only when shown: the image follows it here.
    if (backing_.size() != ClientRect().size() && !ClientRect().isEmpty()) {
        // This runs only for a non-empty client area, so the image is not rebuilt while the widget
        // has no size.
        tmLayoutBars();
        tmCalcExtent();
    }
}

void TIpCustomTerminal::tmPaintStep(TPaintOp op)
{
    // Geometry is followed first, so the emulator paints onto an image of the current size.
    tmFollowGeometry();
    if (backing_.isNull())
        return;
    // The canvas clip covers the cells in view, cut to the image.
    const QRect cells = QRect(0, 0, clientCols_ * charWidth_, clientRows_ * charHeight_).intersected(backing_.rect());
    QPainter p(&backing_);
    TIpQtCanvas canvas(p, cells, *fonts_);
    // canvas_ points at the stack canvas only during the emulator call and is cleared on both
    // paths, so no pointer outlives this function.
    canvas_ = &canvas;
    try {
        if (op == TPaintOp::Lazy)
            CurrentEmulator().LazyPaint();
        else
            CurrentEmulator().BlinkPaint(blinkPhase_);
    } catch (...) {
        canvas_ = nullptr;
        throw;
    }
    canvas_ = nullptr;
    // Only what the emulator drew is shown, moved from image to widget coordinates.
    if (!canvas.Touched().isEmpty())
        update(canvas.Touched().translated(ClientRect().topLeft()));
    // The buffer's damage covers the screen rows only, but a scrolling screen moves every
    // scroll-back row as well (and an erased screen moves into the scroll-back): the
    // scroll-back rows in view are painted afresh with the screen's changes.
    if (op == TPaintOp::Lazy && originRow_ < 1) {
        // The rows above the screen are those before row 1. With origin -4 and 24 rows in view,
        // rows -4..0, five bands of cells, are invalidated.
        const QRect back(0, 0, backing_.width(), std::min(1 - originRow_, clientRows_) * charHeight_);
        stale_ += back;
        update(back.translated(ClientRect().topLeft()));
    }
    // The caret follows the cursor the emulator may have moved.
    tmPositionCaret();
}

// What a paint of the window does for one rectangle of the backing image: the margins in the
// window's colour, the cells by the emulator.
void TIpCustomTerminal::tmPaintRect(const QRect& clip)
{
    QPainter p(&backing_);
    // The margins hold no cells, so they are filled directly in the window colour.
    for (const QRect& margin : {rightMarginRect_, bottomMarginRect_}) {
        const QRect r = clip.intersected(margin);
        if (!r.isEmpty())
            p.fillRect(r, qorm::ToQColor(color_));
    }
    const QRect cells = clip.intersected(textRect_);
    if (cells.isEmpty())
        return;
    // The canvas clip limits the emulator's full Paint to this rectangle.
    TIpQtCanvas canvas(p, cells, *fonts_);
    canvas_ = &canvas;
    try {
        CurrentEmulator().Paint();
    } catch (...) {
        canvas_ = nullptr;
        throw;
    }
    canvas_ = nullptr;
}

void TIpCustomTerminal::tmFlushPaint()
{
    tmFollowGeometry();
    if (stale_.isEmpty())
        return;
    const QRegion stale = stale_;
    // stale_ is emptied before painting, so an invalidation raised during the paint stays in
    // stale_ for the next paint event.
    stale_ = QRegion();
    // Iterating a QRegion yields its rectangles, each painted on its own.
    for (const QRect& r : stale)
        tmPaintRect(r);
    tmPositionCaret();
}

void TIpCustomTerminal::paintEvent(QPaintEvent* e)
{
    // The image is brought up to date before it is copied, so one paint event draws every stale
    // part.
    tmFlushPaint();
    QPainter p(this);
    const QRect cr = ClientRect();
    const QRect want = e->rect().intersected(cr);
    // The source rectangle is taken in image coordinates.
    if (!want.isEmpty())
        p.drawImage(want, backing_, want.translated(-cr.topLeft()));
    if (borderStyle_ == bsSingle) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // The corner between the two bars.
    if (hBar_->isVisibleTo(this) && vBar_->isVisibleTo(this))
        p.fillRect(QRect(QPoint(cr.right() + 1, cr.bottom() + 1), contentsRect().bottomRight()),
                   palette().color(QPalette::Window));
    // The caret inverts the pixels under it, by difference with white, so it shows on any colours.
    // It is drawn only on the screen, never into the image.
    if (caretShown_ && !caretRect_.isEmpty()) {
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(caretRect_.translated(cr.topLeft()), Qt::white);
    }
}

// ---------------------------------------------------------------------------------------------
// Caret

QRect TIpCustomTerminal::CaretRect() const
{
    // A hidden caret reads as an empty rectangle.
    return caretShown_ ? caretRect_ : QRect();
}

void TIpCustomTerminal::tmPositionCaret()
{
    QRect r;
    const TIpTerminalBuffer* b = CurrentBuffer();
    // There is no caret without a buffer, with cursor type none, or without focus.
    if (b && cursorType_ != ctNone && hasFocus()) {
        int32_t col = b->tbGetCol(), row = b->tbGetRow();
        // Relative addresses are offset by the buffer's origin to give a screen position.
        if (!b->UseAbsAddress) {
            col += b->tbGetOriginCol() - 1;
            row += b->tbGetOriginRow() - 1;
        }
        const int32_t x = (col - originCol_) * charWidth_;
        // Column 10 with origin 1 and 8-pixel cells gives x = 72. An underline with 16-pixel cells
        // sits at y + 14 and is 2 pixels high.
        int32_t y = (row - originRow_) * charHeight_;
        int32_t h = charHeight_;
        if (cursorType_ == ctUnderline) {
            y += charHeight_ - 2;
            h = 2;
        }
        const QRect cr = ClientRect();
        // The caret shows only when its top-left corner is inside the client area.
        if (x >= 0 && x < cr.width() && y >= 0 && y < cr.height())
            r = QRect(x, y, charWidth_, h);
    }
    // No change means no repaint.
    if (r == caretRect_ && caretShown_ == !r.isEmpty())
        return;
    const QPoint at = ClientRect().topLeft();
    // Both the old and the new rectangle are repainted, so the old caret is erased.
    if (!caretRect_.isEmpty())
        update(caretRect_.translated(at));
    caretRect_ = r;
    caretShown_ = !r.isEmpty();
    if (caretShown_)
        update(r.translated(at));
}

void TIpCustomTerminal::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // The caret appears once the widget has focus.
    tmPositionCaret();
}

void TIpCustomTerminal::focusOutEvent(QFocusEvent* e)
{
    // Focus is still held here, but tmPositionCaret runs before the base handler.
    tmPositionCaret();
    QWidget::focusOutEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Selection

QPoint TIpCustomTerminal::tmClientPos(const QPoint& widgetPos) const
{
    return widgetPos - ClientRect().topLeft();
}

void TIpCustomTerminal::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    // A click takes focus unless the widget refuses it.
    if (!hasFocus() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    selecting_ = true;
    const QPoint p = tmClientPos(e->position().toPoint());
    // MedianOf3 clamps into the cell area, so a click at x = -5 starts at 0.
    tmStartSelect(MedianOf3(0, p.x(), clientCols_ * charWidth_ - 1),
                  MedianOf3(0, p.y(), clientRows_ * charHeight_ - 1));
}

void TIpCustomTerminal::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    if (!selecting_)
        return;
    const QPoint p = tmClientPos(e->position().toPoint());
    tmGrowSelect(p.x(), p.y());
}

void TIpCustomTerminal::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    // Releasing ends the drag, and the selection stays.
    if (e->button() == Qt::LeftButton && selecting_)
        selecting_ = false;
}

void TIpCustomTerminal::tmStartSelect(int32_t x, int32_t y)
{
    // The old selection is cleared. The anchor is a cell, and hasSelection_ stays false until the
    // first grow.
    if (hasSelection_)
        HideSelection();
    anchorCol_ = x / charWidth_ + originCol_;
    anchorRow_ = y / charHeight_ + originRow_;
    selectionRange_ = {anchorCol_, anchorRow_, anchorCol_, anchorRow_};
}

void TIpCustomTerminal::tmGrowSelect(int32_t x, int32_t y)
{
    x = MedianOf3(0, x, clientCols_ * charWidth_ - 1);
    y = MedianOf3(0, y, clientRows_ * charHeight_ - 1);
    const int32_t cols = Columns();
    // The end column is kept within 1..Columns and the end row at most Rows.
    const int32_t endCol = std::clamp(x / charWidth_ + originCol_, 1, std::max(cols, 1));
    const int32_t endRow = std::min(y / charHeight_ + originRow_, Rows());
    TIpRect range;
    // The range runs from the earlier to the later cell in reading order: anchor (10,5) and end
    // (3,2) give {3,2,10,5}.
    if (endRow < anchorRow_ || (endRow == anchorRow_ && endCol < anchorCol_))
        range = {endCol, endRow, anchorCol_, anchorRow_};
    else
        range = {anchorCol_, anchorRow_, endCol, endRow};
    // An old range that is not a selection has Top 0, which span treats as covering no row.
    const TIpRect old = hasSelection_ ? selectionRange_ : TIpRect{};
    hasSelection_ = true;
    // The marked span of a row within a range; first > last when the row is outside it.
    auto span = [cols](const TIpRect& r, int32_t row, int32_t& first, int32_t& last) {
        first = 1;
        last = 0;
        // Rows between the first and the last span every column.
        if (r.Top == 0 || row < r.Top || row > r.Bottom)
            return;
        first = row == r.Top ? r.Left : 1;
        last = row == r.Bottom ? r.Right : cols;
    };
    // Only the rows whose marks change are touched.
    const int32_t top = old.Top == 0 ? range.Top : std::min(old.Top, range.Top);
    const int32_t bottom = old.Top == 0 ? range.Bottom : std::max(old.Bottom, range.Bottom);
    // Each row the two ranges cover is compared. An unchanged span is skipped; otherwise the old
    // span is cleared and then the new one set, so cells in both end selected.
    for (int32_t row = top; row <= bottom; ++row) {
        int32_t of, ol, nf, nl;
        span(old, row, of, ol);
        span(range, row, nf, nl);
        if (of == nf && ol == nl)
            continue;
        if (of <= ol)
            tmMarkSpan(row, of, ol, false);
        if (nf <= nl)
            tmMarkSpan(row, nf, nl, true);
    }
    selectionRange_ = range;
}

void TIpCustomTerminal::tmMarkSpan(int32_t row, int32_t firstCol, int32_t lastCol, bool select)
{
    TIpTerminalBuffer* b = CurrentBuffer();
    // Rows that have no attribute storage are ignored.
    uint8_t* attrs = b ? b->GetLineAttrPtr(row) : nullptr;
    if (!attrs)
        return;
    firstCol = std::max(firstCol, 1);
    lastCol = std::min(lastCol, b->ColCount());
    const uint8_t bit = uint8_t(1u << tcaSelected);
    for (int32_t c = firstCol; c <= lastCol; ++c)
        attrs[c - 1] = select ? uint8_t(attrs[c - 1] | bit) : uint8_t(attrs[c - 1] & ~bit);
    // Only this row's band is repainted.
    tmInvalidateRow(row);
}

void TIpCustomTerminal::tmMarkRange(const TIpRect& range, bool select)
{
    const int32_t cols = Columns();
    // The first row starts at Left, the last ends at Right, and the rows between span all columns.
    for (int32_t row = range.Top; row <= range.Bottom; ++row)
        tmMarkSpan(row, row == range.Top ? range.Left : 1, row == range.Bottom ? range.Right : cols, select);
}

void TIpCustomTerminal::HideSelection()
{
    if (hasSelection_)
        tmMarkRange(selectionRange_, false);
    // The anchor and range reset to zero, the state that tmGrowSelect reads as no selection.
    selectionRange_ = {};
    anchorCol_ = 0;
    anchorRow_ = 0;
    hasSelection_ = false;
}

void TIpCustomTerminal::tmCancelMode()
{
    HideSelection();
    // Cancelling also ends any drag in progress.
    selecting_ = false;
}

void TIpCustomTerminal::CopyToClipboard()
{
    if (!hasSelection_)
        return;
    const TIpRect r = selectionRange_;
    const int32_t cols = Columns();
    std::string text;
    for (int32_t row = r.Top; row <= r.Bottom; ++row) {
        const std::string line = tmGetLine(row);
        const int32_t first = row == r.Top ? r.Left : 1;
        // Columns past the line's end are cut. Each row ends with CR LF, the last row too.
        const int32_t last = std::min(row == r.Bottom ? r.Right : cols, int32_t(line.size()));
        if (first <= last)
            text.append(line, size_t(first - 1), size_t(last - first + 1));
        text += "\r\n";
    }
    // The clipboard takes the text up to its first NUL.
    text.resize(std::min(text.size(), text.find('\0')));
    QApplication::clipboard()->setText(qorm::ToQString(text));
}

// ---------------------------------------------------------------------------------------------
// Keyboard

bool TIpCustomTerminal::focusNextPrevChild(bool next)
{
    // Tab belongs to the host while the terminal wants all keys.
    return wantAllKeys_ ? false : QWidget::focusNextPrevChild(next);
}

bool TIpCustomTerminal::tmProcessClipboardCopy(int vk, Qt::KeyboardModifiers mods) const
{
    // Copy needs a selection, one of two key codes, Control held, and neither Shift nor Alt.
    return hasSelection_ && (vk == 0x43 || vk == 0x2D) && (mods & Qt::ControlModifier)
        && !(mods & (Qt::ShiftModifier | Qt::AltModifier));
}

void TIpCustomTerminal::keyPressEvent(QKeyEvent* e)
{
    tmKeyDown(e);
}

void TIpCustomTerminal::tmKeyDown(QKeyEvent* e)
{
    // The event is always accepted, so keys never propagate to the parent.
    e->accept();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool keypad = mods & Qt::KeypadModifier;
    const uint16_t vk = IpVirtualKey(e->key(), keypad);
    // While dragging, this key cancels the drag and clears the selection.
    if (selecting_ && vk == 0x1B) {
        tmCancelMode();
        return;
    }
    if (tmProcessClipboardCopy(vk, mods)) {
        CopyToClipboard();
        return;
    }
    // These three key codes end handling here, and nothing is sent.
    if (vk == 0x10 || vk == 0x11 || vk == 0x12)
        return;
    TIpShiftState shift = 0;
    if (mods & Qt::ShiftModifier)
        shift |= ssShift;
    if (mods & Qt::ControlModifier)
        shift |= ssCtrl;
    if (mods & Qt::AltModifier)
        shift |= ssAlt;
    // A key with a terminal code goes to the emulator first, and a KeyDown that sets the code to
    // zero has consumed the key.
    uint16_t code = IpTerminalKeyCode(vk, keypad, e->isAutoRepeat());
    if (code != 0) {
        CurrentEmulator().KeyDown(code, shift);
        if (code == 0)
            return;
    }
    // An ordinary key: the control's own key-down, then the character it types.
    if (!wantAllKeys_ && vk != 0) {
        // Unless wantAllKeys_ is set, the raw key code is also offered, with the same convention
        // of setting it to zero.
        uint16_t again = vk;
        CurrentEmulator().KeyDown(again, shift);
        if (again == 0)
            return;
    }
    // Last, the typed character, if there is one, goes to the emulator as a key press.
    uint8_t ch = IpKeyChar(*e);
    if (ch != 0)
        CurrentEmulator().KeyPress(ch);
}

} // namespace qorm
