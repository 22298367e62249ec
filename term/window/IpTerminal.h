// The terminal window: a widget that owns a screen emulator, takes the bytes a Telnet session
// receives (and the text written to it), optionally captures them raw to a file, feeds them to
// the emulator, paints the emulator's screen from a backing image, and hands the user's keys,
// mouse selection and clipboard copy to the emulator and the session.
//
// The window meets its session only through the socket-component contract
// (term/session/IpSockControl.h) and its emulators only through TIpTerminalHost; everything
// runs on the GUI thread, driven by posted messages and a 100 ms timer.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/emulator/IpByteQueue.h"
#include "term/emulator/IpTerminalBinding.h"
#include "term/session/IpSockControl.h"

class QScrollBar;
class QTimer;

namespace qorm {

class TIpTerminalFonts;
class MessageEvent;

enum TIpCaptureMode { cmOff, cmOn, cmAppend };
enum TIpCursorType { ctNone, ctUnderline, ctBlock };
enum TBorderStyle { bsNone, bsSingle };

// The default capture file, in the working directory.
inline constexpr const char* IpDefaultCaptureFile = "IPTERM.CAP";

// A scroll bar as the window sets it: positions Min..Max, Page of them shown, at Pos.
struct TIpScrollInfo {
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Page = 0;
    int32_t Pos = 0;
    friend constexpr bool operator==(const TIpScrollInfo&, const TIpScrollInfo&) = default;
};

// Scroll requests, as the scroll bars (and the keyboard of a scroll bar) make them.
enum TIpScrollCode { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
                     SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5 };

using TIpTerminalCursorMovedEvent = std::function<void(TIpTerminalBuffer* aSender, int32_t aRow, int32_t aCol)>;

class TIpCustomTerminal : public QWidget, public TIpTerminalBinding, public IIpTerminalWindow {
    Q_OBJECT
public:
    explicit TIpCustomTerminal(QWidget* parent = nullptr);
    ~TIpCustomTerminal() override;

    // --- Properties (getter = the property's name, setter = Set + name)
    bool Active() const { return active_; }
    void SetActive(bool value);
    // Blink half-period in ms: <= 0 no blinking, 1..250 becomes 250.
    int32_t BlinkTime() const { return blinkTime_; }
    void SetBlinkTime(int32_t value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    // Capture of the bytes handed to the emulator; cmAppend reads cmOn once the file is open.
    // Opening raises std::runtime_error "Cannot create file %s" / "Cannot open file %s".
    TIpCaptureMode Capture() const { return capture_; }
    void SetCapture(TIpCaptureMode value);
    const std::string& CaptureFile() const { return captureFile_; }
    void SetCaptureFile(const std::string& value);
    // The current buffer's size; the setters resize it, and tell the peer through the session.
    int32_t Columns() const { return tmGetColumns(); }
    void SetColumns(int32_t value);
    int32_t Rows() const { return tmGetRows(); }
    void SetRows(int32_t value);
    int32_t ScrollbackRows() const { return tmGetScrollbackRows(); }
    void SetScrollbackRows(int32_t value);
    TIpCursorType CursorType() const { return cursorType_; }
    void SetCursorType(TIpCursorType value);
    bool HalfDuplex() const { return halfDuplex_; }
    void SetHalfDuplex(bool value) { halfDuplex_ = value; }
    bool IsMasterTerminal() const { return tmGetIsMasterTerminal(); }
    // Accepted only in 1..1024 and 1..1000 ms; other values are ignored.
    int32_t LazyByteDelay() const { return lazyByteDelay_; }
    void SetLazyByteDelay(int32_t value);
    int32_t LazyTimeDelay() const { return lazyTimeDelay_; }
    void SetLazyTimeDelay(int32_t value);
    // The vertical bar reaches into the scroll-back.
    bool Scrollback() const { return scrollback_; }
    void SetScrollback(bool value);
    TIpSockControl* SockControl() const { return sockControl_; }
    void SetSockControl(TIpSockControl* value);
    // The data socket the window is bound to; IpNoSocket when none.
    TIpSocketHandle Socket() const { return socket_; }
    void SetSocket(TIpSocketHandle value);
    bool UseLazyDisplay() const { return useLazyDisplay_; }
    void SetUseLazyDisplay(bool value) { useLazyDisplay_ = value; }
    bool WantAllKeys() const { return wantAllKeys_; }
    void SetWantAllKeys(bool value) { wantAllKeys_ = value; }
    bool FreezeScrollBack() const { return freezeScrollBack_; }
    void SetFreezeScrollBack(bool value) { freezeScrollBack_ = value; }
    TIpTerminalCursorMovedEvent OnCursorMoved;
    // The window's background and its font's colour (0x00BBGGRR): the TTY screen's colours.
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor value);
    // The font is the widget's font ("Terminal", 9 points at construction).

    // --- Operations
    void Clear();
    void ClearAll();
    void WriteChar(char ch);
    void WriteString(std::string_view text);
    void CopyToClipboard();
    void HideSelection();
    // Line, Attributes, CharSet, ForeColor and BackColor: tmGetLine / tmSetLine ... (inherited).

    // --- The view, as painting and input see it (read-only here)
    int32_t CharWidth() const { return charWidth_; }
    int32_t CharHeight() const { return charHeight_; }
    int32_t ClientCols() const { return clientCols_; }
    int32_t ClientRows() const { return clientRows_; }
    int32_t ClientFullCols() const { return clientFullCols_; }
    int32_t ClientFullRows() const { return clientFullRows_; }
    int32_t OriginCol() const { return originCol_; }
    int32_t OriginRow() const { return originRow_; }
    void tmSetOriginCol(int32_t value);
    void tmSetOriginRow(int32_t value);
    bool HorzScrollNeeded() const { return horzScrollNeeded_; }
    bool VertScrollNeeded() const { return vertScrollNeeded_; }
    bool HasSelection() const { return hasSelection_; }
    bool Selecting() const { return selecting_; }
    // Left/Top = start column/row, Right/Bottom = end column/row (buffer coordinates).
    TIpRect SelectionRange() const { return selectionRange_; }
    // The client area (inside the border, beside the bars) in widget coordinates, and the cell
    // area and the margins in client coordinates.
    QRect ClientRect() const;
    QRect TextRect() const { return textRect_; }
    QRect RightMarginRect() const { return rightMarginRect_; }
    QRect BottomMarginRect() const { return bottomMarginRect_; }
    TIpScrollInfo HorzScrollInfo() const { return horzScrollInfo_; }
    TIpScrollInfo VertScrollInfo() const { return vertScrollInfo_; }
    // A scroll request of a bar (SB_LINEUP ... SB_THUMBTRACK; pos for the thumb).
    void tmHScroll(int code, int32_t pos = 0);
    void tmVScroll(int code, int32_t pos = 0);
    // Bytes and time since the last timer paint (both stop at their largest value).
    int32_t LazyByteCount() const { return lazyByteCount_; }
    int32_t LazyTimeCount() const { return lazyTimeCount_; }
    QScrollBar* HorzScrollBar() const { return hBar_; }
    QScrollBar* VertScrollBar() const { return vBar_; }
    bool CaretShown() const { return caretShown_; }
    // Where the caret is drawn (client coordinates); empty when hidden.
    QRect CaretRect() const;
    // The backing image the emulator paints on (client-sized).
    const QImage& BackingImage() const { return backing_; }

    // The 100 ms beat: selection scrolling, blink, lazy display. Public so that a test or a
    // benchmark can drive it without waiting.
    void tmBeat();
    // Paints what is pending now (what a paint event would do), without the event loop.
    void tmFlushPaint();
    // Measures the cells from the fonts the emulator may draw with.
    void tmGetFontInfo();

    // --- IIpTerminalWindow (the session's side)
    QObject* tmWindowObject() override { return this; }
    std::string tmGetTelnetTermSize() const override;
    std::string tmGetTelnetTermType() const override;
    void tmSetRemoteEcho(bool hostEchoes) override { remoteEcho_ = hostEchoes; }

    // --- TIpTerminalHost (the emulator's side)
    bool tmGetIsMasterTerminal() const override;
    bool tmGetHalfDuplex() const override { return halfDuplex_ && !remoteEcho_; }
    void tmSendBlock(const char* data, size_t count) override;
    size_t tmPendingBytes() const override;
    void tmInvalidateRow(int32_t row) override;
    void tmBeep() override;
    void tmSetColumns(int32_t value) override { SetColumns(value); }
    void tmSetRows(int32_t value) override { SetRows(value); }
    void tmCursorMoved(TIpTerminalBuffer* sender, int32_t row, int32_t col) override;
    TIpTerminalCanvas* tmGetCanvas() override { return canvas_; }
    TIpPaintView tmGetPaintView() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;

    void tmEmulatorChanging() override;
    void tmEmulatorChanged() override;

private:
    void tmMessage(qorm::MessageEvent& m);
    void tmSocketStatus(TIpSocketHandle socket, intptr_t status);
    void tmTermData(qorm::MessageEvent& m);
    void tmStuff();
    // Moves the queued bytes into the block the emulator works through; false when none wait.
    bool tmTakeStuff();
    // Runs n received bytes through the emulator; false when that failed.
    bool tmStuffSlice(const uint8_t* bytes, size_t n);
    void tmAttachToSocket();
    void tmDetachFromSocket();
    void tmSockControlDestroyed();
    void tmTermResize();
    void tmOpenCapture(TIpCaptureMode mode);
    void tmCloseCapture();
    void tmWriteCapture(const uint8_t* data, size_t count);
    void tmPostStuff();

    // Painting: the paint step runs one of the emulator's paint operations on the backing
    // image under a clip and asks Qt to show what it touched.
    enum class TPaintOp { Lazy, Blink };
    void tmPaintStep(TPaintOp op);
    void tmPaintRect(const QRect& clip);
    void tmFollowGeometry();
    void tmInvalidateAll();
    void tmCalcExtent();
    void tmLayoutBars();
    void tmInitHorzBar();
    void tmInitVertBar();
    void tmBarAction(bool vertical, int action);
    int32_t tmClampOriginRow(int32_t value) const;

    // Caret.
    void tmPositionCaret();
    void tmUpdateCaret();

    // Selection.
    QPoint tmClientPos(const QPoint& widgetPos) const;
    void tmStartSelect(int32_t x, int32_t y);
    void tmGrowSelect(int32_t x, int32_t y);
    void tmMarkRange(const TIpRect& range, bool select);
    void tmMarkSpan(int32_t row, int32_t firstCol, int32_t lastCol, bool select);
    void tmCancelMode();
    bool tmProcessClipboardCopy(int vk, Qt::KeyboardModifiers mods) const;

    // Keys.
    void tmKeyDown(QKeyEvent* e);

    bool active_ = true;
    int32_t blinkTime_ = 500;
    int32_t blinkElapsed_ = 0;
    bool blinkPhase_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    TaaByteQueue byteQueue_;
    std::vector<uint8_t> work_; // received bytes taken from the queue, shown up to stuffPos_
    size_t stuffPos_ = 0;
    bool stuffPosted_ = false; // a CM_IPTERMSTUFF waits
    bool lagging_ = false;     // held more than IpTermBacklog: the session waits for CM_IPTERMREADY
    bool inStuff_ = false;     // the emulator is working through received bytes
    bool resizeDue_ = false;   // the size changed meanwhile: the session hears it once after
    TIpCaptureMode capture_ = cmOff;
    std::string captureFile_ = IpDefaultCaptureFile;
    int captureFd_ = -1;
    int32_t charHeight_ = 0;
    int32_t charWidth_ = 0;
    int32_t clientCols_ = 0;
    int32_t clientFullCols_ = 0;
    int32_t clientRows_ = 0;
    int32_t clientFullRows_ = 0;
    TIpCursorType cursorType_ = ctBlock;
    bool halfDuplex_ = false;
    bool remoteEcho_ = false;
    bool hasSelection_ = false;
    QTimer* timer_ = nullptr;
    int32_t lazyByteCount_ = 0;
    int32_t lazyTimeCount_ = 0;
    int32_t lazyByteDelay_ = 200;
    int32_t lazyTimeDelay_ = 100;
    int32_t anchorCol_ = 0;
    int32_t anchorRow_ = 0;
    bool selecting_ = false;
    TIpRect selectionRange_{};
    int32_t originCol_ = 1;
    int32_t originRow_ = 1;
    bool scrollback_ = false;
    bool freezeScrollBack_ = true;
    bool caretShown_ = false;
    QRect caretRect_;
    QPointer<TIpSockControl> sockControl_;
    TIpSocketHandle socket_ = IpNoSocket;
    QRect textRect_;
    bool useLazyDisplay_ = true;
    QRect rightMarginRect_;
    QRect bottomMarginRect_;
    bool horzScrollNeeded_ = false;
    bool vertScrollNeeded_ = false;
    bool wantAllKeys_ = true;
    TColor color_ = clBlack;
    TColor fontColor_ = clSilver;
    QScrollBar* hBar_ = nullptr;
    QScrollBar* vBar_ = nullptr;
    TIpScrollInfo horzScrollInfo_;
    TIpScrollInfo vertScrollInfo_;
    std::unique_ptr<TIpTerminalFonts> fonts_;
    QImage backing_;
    // Parts of the backing image that no longer show the buffer (resize, scroll, font).
    QRegion stale_;
    TIpTerminalCanvas* canvas_ = nullptr;
    bool destroying_ = false;
};

// The terminal window with its Emulator property.
class TIpTerminal : public TIpCustomTerminal {
    Q_OBJECT
public:
    using TIpCustomTerminal::TIpCustomTerminal;
    // nullptr while the internal emulator is in use. Setting binds through the link registry
    // and keeps Columns, Rows and ScrollbackRows.
    TIpTerminalEmulator* Emulator() const { return tmGetEmulator(); }
    void SetEmulator(TIpTerminalEmulator* value) { tmSetEmulator(value); }
};

} // namespace qorm
