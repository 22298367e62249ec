// The abstract terminal emulator and the small interface of the terminal window it serves.
//
// An emulator interprets the bytes its terminal window hands it into a screen buffer, turns
// keys into bytes for the peer and relays the buffer's cursor moves. It knows its window only
// through TIpTerminalHost, so the emulators run (and are tested) without any window at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/emulator/IpTerminalBuffer.h"
#include "term/emulator/IpKeyString.h"
#include "term/emulator/IpTerminalCanvas.h"
#include "term/emulator/IpTerminalLinks.h"

namespace qorm {

class TIpTerminalEmulator;
class TIpCharSetMapping;
class TIpKeyboardMapping;
class TIpTerminalParser;

// Modifier keys held with a key, as the window reports them.
enum TIpShiftStateFlag : uint8_t { ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04 };
using TIpShiftState = uint8_t;

// The window adds this bit to the 16-bit key code of an automatic key repeat.
constexpr uint16_t IpKeyRepeatBit = 0x8000;

// What an emulator needs of the terminal window it is bound to; the window implements it.
// Rows are the buffer's absolute external rows (1 = top screen row, 0 and below scroll-back).
class TIpTerminalHost : public TIpLinkedTerminal {
public:
    // The window's Emulator property: the assigned emulator, nullptr while the window's own
    // internal emulator is in use. The setter binds or unbinds through the link registry.
    virtual TIpTerminalEmulator* tmGetEmulator() const = 0;
    virtual void tmSetEmulator(TIpTerminalEmulator* value) = 0;

    // Only the socket's master terminal answers reports and the answerback.
    virtual bool tmGetIsMasterTerminal() const = 0;
    // Typed characters are also shown locally.
    virtual bool tmGetHalfDuplex() const = 0;
    // Sends bytes to the peer through the window's socket (escaped and queued there);
    // nothing while the window is bound to no socket; may throw when the socket is gone.
    virtual void tmSendBlock(const char* data, size_t count) = 0;
    // A row must be repainted although no cell of it changed (its line size did).
    virtual void tmInvalidateRow(int32_t row) = 0;
    // The information beep.
    virtual void tmBeep() = 0;
    // The window's Columns and Rows: the setters resize the current emulator's buffer, reset
    // the view and tell the peer the new size (132-column mode goes through here).
    virtual int32_t tmGetColumns() const = 0;
    virtual void tmSetColumns(int32_t value) = 0;
    virtual int32_t tmGetRows() const = 0;
    virtual void tmSetRows(int32_t value) = 0;
    // The window's OnCursorMoved relay (the caret follows the buffer's cursor).
    virtual void tmCursorMoved(TIpTerminalBuffer* sender, int32_t row, int32_t col) = 0;
    // What the emulator paints on during one of its paint operations (nullptr: no painting),
    // and where the cells lie on it.
    virtual TIpTerminalCanvas* tmGetCanvas() { return nullptr; }
    virtual TIpPaintView tmGetPaintView() const { return {}; }

    // The link registry sets the Emulator property through this.
    void tmLinkSetEmulator(TIpLinkedEmulator* emulator) final;

protected:
    ~TIpTerminalHost() = default;
};

class TIpTerminalEmulator : public TIpLinkedEmulator {
public:
    TIpTerminalEmulator(const TIpTerminalEmulator&) = delete;
    TIpTerminalEmulator& operator=(const TIpTerminalEmulator&) = delete;
    virtual ~TIpTerminalEmulator();

    // The virtual interface the terminal window calls, in slot order.
    virtual bool teGetNeedsUpdate();
    virtual void teSetTerminal(TIpTerminalHost* value);
    virtual void teClear();
    virtual void teClearAll();
    virtual void teSendChar(uint8_t ch, bool echo);
    virtual void BlinkPaint(bool phase);
    virtual bool HasBlinkingText();
    virtual void KeyDown(uint16_t& key, TIpShiftState shift);
    virtual void KeyPress(uint8_t& key);
    virtual void LazyPaint();
    virtual void Paint();
    virtual void ProcessBlock(const uint8_t* data, size_t count);

    // The link registry sets the Terminal property through this.
    void teLinkSetTerminal(TIpLinkedTerminal* terminal) final;

    // Relays the buffer's cursor moves to the window (the buffer's OnCursorMoved handler).
    void teHandleCursorMovement(TIpTerminalBuffer* sender, int32_t row, int32_t col);
    // The window is going away: forget it without unlinking (the window unlinks itself).
    void Notification(TIpTerminalHost* removed);

    TIpTerminalHost* teGetTerminal() const { return Terminal; }
    const TIpTerminalBuffer* teGetBuffer() const { return Buffer.get(); }
    TIpTerminalBuffer* teGetBuffer() { return Buffer.get(); }
    // The character-set map the window asks for the fonts it names; nullptr for the TTY.
    TIpCharSetMapping* teGetCharSetMapping() const { return CharSetMapping; }

    std::string TelnetTermType;
    // Set by the terminal window for its own default emulator, which it binds without the
    // link registry.
    bool IsInternal = false;

protected:
    // The derived class creates the buffer; its cursor moves go to the window, and it lives until
    // after the unbinding at destruction.
    explicit TIpTerminalEmulator(std::unique_ptr<TIpTerminalBuffer> buffer);
    // Sends text to the peer in one piece (reports, answerback).
    void teSendString(std::string_view text);

    std::unique_ptr<TIpTerminalBuffer> Buffer;
    TIpCharSetMapping* CharSetMapping = nullptr;
    TIpKeyboardMapping* KeyboardMapping = nullptr;
    TIpTerminalParser* Parser = nullptr;
    TIpTerminalHost* Terminal = nullptr;

    // --- Painting, shared by the emulators: rows are cut into runs of cells drawn alike, each
    // run into font runs by the character-set map (when there is one), and drawn on the
    // window's canvas. A whole-screen repaint is whole-screen damage in the buffer.
    // The size of a row; the VT100 emulator keeps one per row, the TTY has none.
    virtual TIpVT100LineAttr teGetLineAttr(int32_t row);
    // Every cell drawn with foreground and background swapped (VT100 reverse screen).
    virtual bool teGetRevScreen() const;
    // Starts a paint operation: false when there is nothing to paint on.
    bool teBeginPaint();
    // Paint: the cells the canvas's clip rectangle covers.
    void tePaintClip();
    // LazyPaint: the cells changed since the last paint.
    void tePaintInvalid();
    // Draws the cells FirstCol..LastCol of a row; BufferCols: the columns are the buffer's (else
    // the window's, halved on a double-size row); DrawText false paints the backgrounds only.
    void teDrawChars(int32_t row, int32_t firstCol, int32_t lastCol, bool drawText, bool bufferCols);

    struct TPaintNode {
        int32_t FirstCol;
        int32_t LastCol;
        TColor ForeColor;
        TColor BackColor;
        TIpTerminalCharAttrs Attrs;
        uint8_t CharSet;
    };
    TIpPaintView View;
    TIpTerminalCanvas* Canvas = nullptr;

    // Saved cursor state of the VT100 emulator's save and restore cursor.
    TIpTerminalCharAttrs SavedAttrs{};
    TColor SavedBackColor = 0;
    uint8_t SavedCharSet = 0;
    int32_t SavedCol = 0;
    TColor SavedForeColor = 0;
    int32_t SavedRow = 0;

private:
    void teBind(TIpTerminalHost* value);
    void teExecutePaintScript(int32_t row, int32_t textRow);
    // The font and glyph of every byte of every character set, read once from the map's draw
    // scripts (painting then cuts runs by font without a lookup per character).
    void teBuildGlyphTable();
    void teDrawBlinkOffCycle(int32_t row, int32_t firstCol, int32_t lastCol);

    // The runs of the row being drawn, and the text of one run; both sized from the columns.
    std::vector<TPaintNode> PaintScript;
    std::vector<char> DrawText;
    struct TGlyph {
        uint8_t Font;  // index into GlyphFonts
        uint8_t Glyph;
    };
    std::vector<TIpKeyString> GlyphFonts;
    std::vector<TGlyph> GlyphTable; // IpCharSetCount x 256, empty until built
    int GlyphTableEntries = -1;     // the map's entry count it was built from
};

} // namespace qorm
