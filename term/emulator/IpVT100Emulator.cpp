/*
 * Turns received bytes into VT100 screen changes: the parser splits a block into text runs, single
 * characters and complete commands, which ProcessBlock writes into the buffer or hands to
 * vttProcessCommand. That routine maps each command and its arguments to buffer operations, mode
 * flags and replies, and vttSendReport sends replies only from the master terminal. Line sizes
 * live in LineAttrs and move with their rows through the buffer's OnScrollRows handler. After each
 * block the list of blinking runs is rebuilt for BlinkPaint. A key goes through three key-map
 * lookups, cursor and keypad keys picking a variant from the current modes, and vttSendKeyValue
 * keeps everything from an ESC on out of local echo.
 */
#include "term/emulator/IpVT100Emulator.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstdio>

namespace qorm {

namespace {

constexpr uint8_t kEsc = 0x1B;

// SGR 30-37 and 40-47, as 0x00BBGGRR.
constexpr TColor kSgrColours[8] = {0x000000, 0x000080, 0x008000, 0x008080,
                                   0x800000, 0x800080, 0x808000, 0xC0C0C0};

// Bytes 0xB0..0xDA (code page 437 box drawing) as characters of the line-drawing set.
constexpr char kLineDraw8bit[] = "aaaxuuuk"
                                 "kuxkjjjk"
                                 "mvwtqntt"
                                 "mlvwtqnv"
                                 "vwwmmlln"
                                 "njl";
// The table has one letter per byte 0xB0..0xDA, 43 in all, so the index ch - 0xB0 in
// vttProcess8bitChar always lies inside it.
static_assert(sizeof(kLineDraw8bit) - 1 == 0xDA - 0xB0 + 1);

// The buffer's set number for line drawing; SO selects it outside ANSI mode, and SCS designator 0
// designates it.
constexpr uint8_t kCharSetLineDraw = 2;

// The shipped maps, parsed once: the images are built in, so every emulator starts from the
// same maps and takes a copy (which the window may replace from a file).
template <class TMap>
struct TShippedMap {
    TMap Map;
    explicit TShippedMap(std::string_view ResName) { Map.LoadFromRes(ResName); }
};

const TIpKeyboardMapping& ShippedKeyMap()
{
    // Parsed on the first call only; every later emulator copies it through Assign.
    static const TShippedMap<TIpKeyboardMapping> shipped("IPVT100KeyMap");
    return shipped.Map;
}

const TIpCharSetMapping& ShippedCharSetMap()
{
    static const TShippedMap<TIpCharSetMapping> shipped("IPVT100CharSet");
    return shipped.Map;
}

} // namespace

TIpVT100Emulator::TIpVT100Emulator()
    : TIpTerminalEmulator(std::make_unique<TIpTerminalBuffer>(false))
    , LineAttrs(Buffer.get())
{
    TelnetTermType = "vt100";
    Parser = &VTParser;
    KeyboardMapping = &KeyMap;
    CharSetMapping = &CharMap;
    // Without this handler, line sizes would stay on their old rows when the buffer scrolls.
    Buffer->OnScrollRows = [this](TIpTerminalBuffer* sender, int32_t count, int32_t top, int32_t bottom) {
        vttScrollRowsHandler(sender, count, top, bottom);
    };
    KeyMap.Assign(ShippedKeyMap());
    CharMap.Assign(ShippedCharSetMap());
}

TIpVT100Emulator::~TIpVT100Emulator() = default;

void TIpVT100Emulator::teClear()
{
    Buffer->EraseScreen();
}

void TIpVT100Emulator::teClearAll()
{
    Buffer->EraseAll();
}

void TIpVT100Emulator::vttScrollRowsHandler(TIpTerminalBuffer*, int32_t count, int32_t top, int32_t bottom)
{
    // Line sizes travel with their rows.
    LineAttrs.ScrollRows(count, top, bottom);
}

// ---------------------------------------------------------------------------------------------
// Received bytes

void TIpVT100Emulator::ProcessBlock(const uint8_t* data, size_t count)
{
    TIpTerminalBuffer& buffer = *Buffer;
    // The window's caret follows the cursor where the block leaves it: one notification.
    TIpTerminalBuffer::TUpdateGuard hold(buffer);
    VTParser.ProcessBytes(
        data, count,
        [&](const uint8_t* text, size_t n) {
            buffer.WriteString(std::string_view(reinterpret_cast<const char*>(text), n));
        },
        [&](TIpParserCmdType type, uint8_t ch) {
            switch (type) {
            case pctChar:
                buffer.WriteChar(ch);
                break;
            // A byte with the top bit set is written unchanged when DisplayUpperASCII is on;
            // otherwise it becomes a line-drawing character or is dropped.
            case pct8bitChar:
                if (DisplayUpperASCII)
                    buffer.WriteChar(ch);
                else
                    vttProcess8bitChar(ch);
                break;
            case pctComplete:
                vttProcessCommand();
                break;
            default:
                break;
            }
        });
    // Rebuilt after every block, since the block may have written, erased or scrolled blinking
    // cells.
    vttCalcBlinkScript();
    hold.Done();
}

void TIpVT100Emulator::vttProcess8bitChar(uint8_t ch)
{
    // Only box-drawing bytes have a line-drawing equivalent; the rest are dropped. Example: 0xB3
    // gives index 3, the table's fourth letter.
    if (ch < 0xB0 || ch > 0xDA)
        return;
    TIpTerminalBuffer& buffer = *Buffer;
    // The host's own set is put back after the one character, so later text is unaffected.
    const uint8_t saved = buffer.CharSet();
    buffer.tbSetCharSet(kCharSetLineDraw);
    buffer.WriteChar(uint8_t(kLineDraw8bit[ch - 0xB0]));
    buffer.tbSetCharSet(saved);
}

void TIpVT100Emulator::vttProcessCommand()
{
    TIpTerminalBuffer& buffer = *Buffer;
    // Both arguments are read whatever n is; each case checks n itself before trusting them.
    const int32_t n = VTParser.ArgumentCount();
    const int32_t a0 = VTParser.tpGetArgument(0);
    const int32_t a1 = VTParser.tpGetArgument(1);
    // A one-argument command that steps a0 times (0 counts as 1), never more often than `limit`,
    // which is as far as a step can get: a huge count from the host costs no more than that.
    auto repeat = [&](int32_t limit, auto step) {
        if (n != 1 || a0 < 0)
            return;
        for (int32_t i = std::min(a0 == 0 ? 1 : a0, std::max(limit, 0)); i > 0; --i)
            step();
    };

    switch (VTParser.Command()) {
    case IpVT100Cmd::CUP:
        // Only the two-argument form moves, and 0 in either place counts as 1: with 80 columns,
        // arguments 0 and 200 put the cursor at row 1, column 80.
        if (n == 2) {
            // Positions are kept on the screen (in origin mode on the scroll region): the host
            // must not reach the scroll-back, not even with the "?" marker as a row.
            const int32_t col = std::clamp(a1 == 0 ? 1 : a1, 1, buffer.ColCount());
            buffer.SetCursorPosition(vttScreenRow(a0 == 0 ? 1 : a0), col);
        }
        break;
    case IpVT100Cmd::CUU:
        repeat(buffer.RowCount(), [&] { buffer.MoveCursorUp(false); });
        break;
    case IpVT100Cmd::CUD:
        repeat(buffer.RowCount(), [&] { buffer.MoveCursorDown(false); });
        break;
    case IpVT100Cmd::CUF:
        repeat(buffer.ColCount(), [&] { buffer.MoveCursorRight(false, false); });
        break;
    case IpVT100Cmd::CUB:
        repeat(buffer.ColCount(), [&] { buffer.MoveCursorLeft(false, false); });
        break;
    case IpVT100Cmd::SM:
        vttSetMode(true);
        break;
    case IpVT100Cmd::RM:
        vttSetMode(false);
        break;
    case IpVT100Cmd::SGR: {
        // Starts from the current attributes, so a parameter that is not listed leaves them as
        // they are. Parameters apply in order: 1;0 ends with no attributes and the default
        // colours, 0;1 with bold. Colours go to the buffer at once; the attributes are written
        // once after the loop; unknown numbers are ignored.
        TIpTerminalCharAttrs attrs = buffer.GetCharAttrs();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t p = VTParser.tpGetArgument(i);
            switch (p) {
            case 0:
                attrs = {};
                buffer.tbSetForeColor(buffer.DefForeColor());
                buffer.tbSetBackColor(buffer.DefBackColor());
                break;
            case 1: attrs.Include(tcaBold); break;
            case 4: attrs.Include(tcaUnderline); break;
            case 5: attrs.Include(tcaBlink); break;
            case 7: attrs.Include(tcaReverse); break;
            case 8: attrs.Include(tcaInvisible); break;
            case 22: attrs.Exclude(tcaBold); break;
            case 24: attrs.Exclude(tcaUnderline); break;
            case 25: attrs.Exclude(tcaBlink); break;
            case 27: attrs.Exclude(tcaReverse); break;
            case 28: attrs.Exclude(tcaInvisible); break;
            default:
                if (p >= 30 && p <= 37)
                    buffer.tbSetForeColor(kSgrColours[p - 30]);
                else if (p >= 40 && p <= 47)
                    buffer.tbSetBackColor(kSgrColours[p - 40]);
                break;
            }
        }
        buffer.SetCharAttrs(attrs);
        // Latches once blinking is selected, so vttCalcBlinkScript keeps scanning even after the
        // blink attribute is turned off.
        BlinkWritten = BlinkWritten || attrs.Contains(tcaBlink);
        break;
    }
    case IpVT100Cmd::DECSC:
        vttSaveCursor();
        break;
    case IpVT100Cmd::DECRC:
        vttRestoreCursor();
        break;
    case IpVT100Cmd::DSR:
        // Only a single argument 5 or 6 answers; each reply goes through vttSendReport.
        if (n == 1 && a0 == 5) {
            vttSendReport("\x1b[0n");
        } else if (n == 1 && a0 == 6) {
            char report[32];
            // Room for two 11-character numbers plus the five fixed characters and the terminator.
            int len = std::snprintf(report, sizeof report, "\x1b[%d;%dR", buffer.tbGetRow(), buffer.tbGetCol());
            vttSendReport(std::string_view(report, size_t(len)));
        }
        break;
    case IpVT100Cmd::HT:
        repeat(buffer.ColCount(), [&] { buffer.DoHorzTab(); });
        break;
    case IpVT100Cmd::VT:
        repeat(buffer.RowCount(), [&] { buffer.DoVertTab(); });
        break;
    case IpVT100Cmd::DA:
        if (n == 1 && a0 == 0)
            vttSendReport("\x1b[?1;0c");
        else if (n == 1 && a0 == 52)
            vttSendReport("\x1b/Z");
        break;
    case IpVT100Cmd::DCH:
        if (n >= 1)
            buffer.DeleteChars(a0);
        break;
    case IpVT100Cmd::DL:
        if (n >= 1)
            buffer.DeleteLines(a0);
        break;
    case IpVT100Cmd::ECH:
        if (n >= 1)
            buffer.EraseChars(a0);
        break;
    case IpVT100Cmd::ICH:
        if (n >= 1)
            buffer.InsertChars(a0);
        break;
    case IpVT100Cmd::IL:
        if (n >= 1)
            buffer.InsertLines(a0);
        break;
    case IpVT100Cmd::ED:
        if (n == 1) {
            if (a0 == 0)
                buffer.EraseToEOW();
            else if (a0 == 1)
                buffer.EraseFromBOW();
            else if (a0 == 2)
                buffer.EraseScreen();
        }
        break;
    case IpVT100Cmd::EL:
        if (n == 1) {
            if (a0 == 0)
                buffer.EraseToEOL();
            else if (a0 == 1)
                buffer.EraseFromBOL();
            else if (a0 == 2)
                buffer.EraseLine();
        }
        break;
    case IpVT100Cmd::HTS:
        buffer.SetHorzTabStop();
        break;
    case IpVT100Cmd::TBC:
        if (a0 == 0)
            buffer.ClearHorzTabStop();
        else if (a0 == 3)
            buffer.ClearAllHorzTabStops();
        break;
    case IpVT100Cmd::NEL:
        buffer.DoLineFeed();
        if (!NewLineMode)
            buffer.DoCarriageReturn();
        break;
    case IpVT100Cmd::RI:
        buffer.MoveCursorUp(true);
        break;
    case IpVT100Cmd::IND:
        buffer.MoveCursorDown(true);
        break;
    case IpVT100Cmd::RIS:
        // The buffer first, then the emulator's modes; 132 columns, origin mode and reverse screen
        // go through their setters so the window width, addressing and repaint follow them.
        buffer.Reset();
        // The reset records no change of its own: the whole screen is drawn anew.
        buffer.tbInvalidateScreen();
        AnsiMode = true;
        AppCursorKeys = false;
        AppKeypad = false;
        AutoRepeat = true;
        vttSetCol132Mode(false);
        NewLineMode = false;
        vttSetRelOriginMode(false);
        vttSetRevScreenMode(false);
        ShiftedOut = false;
        // Both G0 and G1 go back to set 0, matching the buffer's reset set only if DefCharSet is
        // 0.
        G0CharSet = 0;
        G1CharSet = 0;
        break;
    case IpVT100Cmd::DECSTBM: {
        const int32_t rows = buffer.RowCount();
        // Zero or negative arguments mean the full range and others are cut to the row count: with
        // 24 rows, arguments 0 and 30 give rows 1 to 24.
        const int32_t top = a0 <= 0 ? 1 : std::min(a0, rows);
        const int32_t bottom = a1 <= 0 ? rows : std::min(a1, rows);
        buffer.SetScrollRegion(top, bottom);
        break;
    }
    case IpVT100Cmd::ENQ:
        vttSendReport(Answerback);
        break;
    case IpVT100Cmd::BEL:
        if (Terminal)
            Terminal->tmBeep();
        break;
    case IpVT100Cmd::BS:
        buffer.DoBackspace();
        break;
    case IpVT100Cmd::LF:
        buffer.DoLineFeed();
        break;
    case IpVT100Cmd::CR:
        buffer.DoCarriageReturn();
        break;
    case IpVT100Cmd::SO:
        // In ANSI mode G1 is shown, otherwise the line-drawing set; ShiftedOut tells a later SCS
        // which designation is on screen.
        buffer.tbSetCharSet(uint8_t(AnsiMode ? G1CharSet : kCharSetLineDraw));
        ShiftedOut = true;
        break;
    case IpVT100Cmd::SI:
        buffer.tbSetCharSet(uint8_t(AnsiMode ? G0CharSet : 0));
        ShiftedOut = false;
        break;
    case IpVT100Cmd::DECALN: {
        // Erasing with 'E' as the blank character fills the screen with it; the old blank is put
        // back so later erases blank as before.
        const uint8_t blank = buffer.DefAnsiChar();
        buffer.tbSetDefAnsiChar('E');
        buffer.EraseScreen();
        buffer.tbSetDefAnsiChar(blank);
        break;
    }
    case IpVT100Cmd::DECDHL:
        if (n == 1)
            vttSetLineAttr(a0 == 0 ? ltDblHeightTop : ltDblHeightBottom);
        break;
    case IpVT100Cmd::DECDWL:
        vttSetLineAttr(ltDblWidth);
        break;
    case IpVT100Cmd::DECSWL:
        vttSetLineAttr(ltNormal);
        break;
    case IpVT100Cmd::DECREQTPARM:
        // The request is cut to 0 or 1, so the reply's first parameter is 2 or 3.
        vttSendReport(vttGenerateDECREPTPARM(std::clamp(a0, 0, 1)));
        break;
    case IpVT100Cmd::SCS:
        if (n == 2) {
            int32_t set;
            // Designators 0, 1 and 2 select sets 2, 3 and 4, 'A' set 1 and 'B' set 0; any other
            // designator returns at once and changes nothing.
            switch (a1) {
            case 0: set = 2; break;
            case 1: set = 3; break;
            case 2: set = 4; break;
            case 'A': set = 1; break;
            case 'B': set = 0; break;
            default: return;
            }
            // When the designated G set is the one currently shown, the buffer switches to the new
            // set immediately.
            if (a0 == 0) {
                G0CharSet = set;
                if (!ShiftedOut)
                    buffer.tbSetCharSet(uint8_t(set));
            } else if (a0 == 1) {
                G1CharSet = set;
                if (ShiftedOut)
                    buffer.tbSetCharSet(uint8_t(set));
            }
        }
        break;
    default:
        // DECLL (no lamps), DECTST and the accepted-but-ignored sequences.
        break;
    }
}

void TIpVT100Emulator::vttSetMode(bool on)
{
    // One argument addresses the public modes 4 and 20; two with the private marker first address
    // the private modes; any other count changes nothing, so each sequence sets one mode.
    const int32_t n = VTParser.ArgumentCount();
    const int32_t a0 = VTParser.tpGetArgument(0);
    const int32_t a1 = VTParser.tpGetArgument(1);
    TIpTerminalBuffer& buffer = *Buffer;
    if (n == 1) {
        if (a0 == 4) {
            buffer.UseInsertMode = on;
        } else if (a0 == 20) {
            NewLineMode = on;
            // New-line mode is kept both here, for the keys and NEL, and in the buffer.
            buffer.UseNewLineMode = on;
        }
    } else if (n == 2 && a0 == IpArgPrivate) {
        switch (a1) {
        case 1: AppCursorKeys = on; break;
        case 2: AnsiMode = on; break;
        case 3: vttSetCol132Mode(on); break;
        case 5: vttSetRevScreenMode(on); break;
        case 6: vttSetRelOriginMode(on); break;
        case 7: buffer.UseAutoWrap = on; break;
        case 8: AutoRepeat = on; break;
        case 999: AppKeypad = on; break;
        default: break; // smooth scroll, interlace and the rest change nothing
        }
    }
}

void TIpVT100Emulator::vttSetCol132Mode(bool on)
{
    // An unchanged mode returns early, so repeated sequences do not resize or reset the view.
    if (Col132 == on)
        return;
    Col132 = on;
    const int32_t cols = on ? 132 : 80;
    // With a window the change goes through its Columns setter, which resizes the buffer and tells
    // the peer; without one only the buffer is resized.
    if (Terminal)
        Terminal->tmSetColumns(cols);
    else
        Buffer->tbSetColCount(cols);
}

void TIpVT100Emulator::vttSetRelOriginMode(bool on)
{
    if (RelOrigin == on)
        return;
    RelOrigin = on;
    // Origin mode on means the buffer addresses rows relative to the scroll region.
    Buffer->UseAbsAddress = !on;
}

void TIpVT100Emulator::vttSetRevScreenMode(bool on)
{
    if (RevScreen == on)
        return;
    RevScreen = on;
    // Every cell's colours swap when painted, so the whole screen is drawn anew.
    Buffer->tbInvalidateScreen();
}

// The line size belongs to the cursor's row on the screen, whatever the addressing mode.
void TIpVT100Emulator::vttSetLineAttr(TIpVT100LineAttr attr)
{
    TIpTerminalBuffer& buffer = *Buffer;
    // In relative addressing the row counts from the origin row: origin row 5 and cursor row 3
    // give screen row 7.
    int32_t row = buffer.tbGetRow();
    if (!buffer.UseAbsAddress)
        row += buffer.tbGetOriginRow() - 1;
    LineAttrs.SetLineAttr(row, attr);
    // No cell changed, so the window is told explicitly to repaint the row.
    vttInvalidateRow(row);
}

void TIpVT100Emulator::vttInvalidateRow(int32_t row)
{
    if (Terminal)
        Terminal->tmInvalidateRow(row);
}

// A row from the host, kept on the screen, or on the scroll region in origin mode.
int32_t TIpVT100Emulator::vttScreenRow(int32_t row) const
{
    const TIpTerminalBuffer& buffer = *Buffer;
    // In relative mode with a scroll region 5..20 on 24 rows, last becomes 16 and row 30 is kept
    // at 16; a count below 1 still yields row 1.
    int32_t last = buffer.RowCount();
    if (!buffer.UseAbsAddress && buffer.UseScrollRegion()) {
        int32_t top = 1, bottom = last;
        buffer.GetScrollRegion(top, bottom);
        last = bottom - top + 1;
    }
    return std::clamp(row, 1, std::max(last, 1));
}

void TIpVT100Emulator::vttSaveCursor()
{
    TIpTerminalBuffer& buffer = *Buffer;
    SavedAttrs = buffer.GetCharAttrs();
    SavedBackColor = buffer.BackColor();
    SavedCharSet = buffer.CharSet();
    SavedCol = buffer.tbGetCol();
    SavedForeColor = buffer.ForeColor();
    SavedRow = buffer.tbGetRow();
    // Marks the Saved fields as valid for vttRestoreCursor.
    CursorSaved = true;
}

void TIpVT100Emulator::vttRestoreCursor()
{
    TIpTerminalBuffer& buffer = *Buffer;
    if (!CursorSaved) {
        // Nothing saved yet: the power-on state, not a black-on-black cell in the scroll-back.
        buffer.SetCharAttrs(buffer.GetDefCharAttrs());
        buffer.tbSetBackColor(buffer.DefBackColor());
        buffer.tbSetCharSet(buffer.DefCharSet());
        buffer.tbSetCol(1);
        buffer.tbSetForeColor(buffer.DefForeColor());
        buffer.tbSetRow(vttScreenRow(1));
        return;
    }
    buffer.SetCharAttrs(SavedAttrs);
    BlinkWritten = BlinkWritten || SavedAttrs.Contains(tcaBlink);
    buffer.tbSetBackColor(SavedBackColor);
    buffer.tbSetCharSet(SavedCharSet);
    // The column is cut to the current width, since 132-column mode may have ended since the save.
    buffer.tbSetCol(std::clamp(SavedCol, 1, buffer.ColCount()));
    buffer.tbSetForeColor(SavedForeColor);
    // The saved row is kept on the screen, or on the scroll region in origin mode.
    buffer.tbSetRow(vttScreenRow(SavedRow));
}

void TIpVT100Emulator::vttSendReport(std::string_view text)
{
    // Without a window, or from a terminal that is not the master, replies are dropped.
    if (Terminal && Terminal->tmGetIsMasterTerminal())
        teSendString(text);
}

std::string TIpVT100Emulator::vttGenerateDECREPTPARM(int32_t request)
{
    char report[48];
    int len = std::snprintf(report, sizeof report, "\x1b[%d;%d;%d;%d;%d;%d;%dx", request + 2, 1, 1, 120, 120, 1, 0);
    return std::string(report, size_t(len));
}

// ---------------------------------------------------------------------------------------------
// Painting

void TIpVT100Emulator::Paint()
{
    if (teBeginPaint())
        tePaintClip();
}

void TIpVT100Emulator::LazyPaint()
{
    if (teBeginPaint())
        tePaintInvalid();
}

void TIpVT100Emulator::BlinkPaint(bool phase)
{
    // Each blinking run is redrawn; phase false paints backgrounds only, which hides the text.
    if (!teBeginPaint())
        return;
    for (const TBlinkNode& n : BlinkScript)
        teDrawChars(n.Row, n.FirstCol, n.LastCol, phase, true);
}

void TIpVT100Emulator::vttCalcBlinkScript()
{
    const TIpTerminalBuffer& buffer = *Buffer;
    // An unchanged display keeps the previous script.
    if (!buffer.HasDisplayChanged())
        return;
    BlinkScript.clear();
    // Until any blinking has been selected the script stays empty and nothing is scanned.
    if (!BlinkWritten && !buffer.GetCharAttrs().Contains(tcaBlink))
        return;
    const int32_t cols = buffer.ColCount();
    const int32_t rows = buffer.RowCount();
    // Scans from the view's origin row, which lies at 0 or below when the view is scrolled back:
    // origin -10 on 24 rows scans rows -10 to 13.
    const int32_t first = Terminal ? Terminal->tmGetPaintView().OriginRow : 1;
    const int32_t last = std::min(first + rows - 1, rows);
    for (int32_t row = first; row <= last; ++row) {
        const uint8_t* attrs = buffer.GetLineAttrPtr(row);
        // Rows without attribute storage have no blinking cells to record.
        if (!attrs)
            continue;
        for (int32_t c = 0; c < cols; ++c) {
            if (!TIpTerminalCharAttrs(attrs[c]).Contains(tcaBlink))
                continue;
            const int32_t start = c;
            // Consecutive blinking cells form one run, stored as 1-based columns: cells 3, 4 and 5
            // give columns 4 to 6.
            while (c + 1 < cols && TIpTerminalCharAttrs(attrs[c + 1]).Contains(tcaBlink))
                ++c;
            BlinkScript.push_back({row, start + 1, c + 1});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Keys

uint8_t TIpVT100Emulator::HexPairValue(std::string_view text, size_t pos)
{
    auto digit = [&](size_t i) -> int {
        if (i >= text.size())
            return -1;
        return qorm::HexDigitValue(text[i]);
    };
    // A position past the end, or a character HexDigitValue rejects with a negative value, turns
    // the whole pair into '?'; "1B" gives 0x1B.
    const int hi = digit(pos);
    const int lo = digit(pos + 1);
    if (hi < 0 || lo < 0)
        return '?';
    return uint8_t(hi * 16 + lo);
}

void TIpVT100Emulator::KeyDown(uint16_t& key, TIpShiftState shift)
{
    if (key & IpKeyRepeatBit) {
        // With auto-repeat off a repeat is swallowed; otherwise the bit is cleared so a repeat
        // looks up the same entry as the first press.
        if (!AutoRepeat) {
            key = 0;
            return;
        }
        key &= uint16_t(~IpKeyRepeatBit);
    }

    char name[8];
    // The code as a name such as "\x26"; at most four hex digits, so eight bytes suffice.
    std::snprintf(name, sizeof name, "\\x%.2X", unsigned(key));
    const TIpKeyString layer1 = KeyMap.Get(name);
    // A code, or modifier combination below, missing from the map returns with key unchanged.
    if (layer1.empty())
        return;

    std::string layer2Key;
    // Modifiers are prefixed in the fixed order shift, ctrl, alt, so a map entry must use that
    // order.
    if (shift & ssShift)
        layer2Key += "shift+";
    if (shift & ssCtrl)
        layer2Key += "ctrl+";
    if (shift & ssAlt)
        layer2Key += "alt+";
    layer2Key += layer1.view();
    std::string layer2 = KeyMap.Get(layer2Key).str();
    if (layer2.empty())
        return;

    // A cursor key ("c") or keypad key ("k") takes the digit of the current modes.
    char& last = layer2.back();
    // ANSI mode off gives 0, ANSI with normal cursor keys 1 and application cursor keys 2; the
    // keypad gives 3 or 4 with ANSI off and 5 or 6 with it on, numeric then application.
    if (last == 'c')
        last = !AnsiMode ? '0' : AppCursorKeys ? '2' : '1';
    else if (last == 'k')
        last = AnsiMode ? (AppKeypad ? '6' : '5') : (AppKeypad ? '4' : '3');
    const TIpKeyString value = KeyMap.Get(layer2);
    if (value.empty())
        return;

    vttSendKeyValue(value.view());
    // Num Lock acts as PF1; the keypad mapping here does not depend on the keyboard's Num
    // Lock state, so there is nothing to put back.
    key = 0;
}

// Sends a key-map value: "\e" is ESC, "\xNN" the byte NN. Everything from an ESC on is sent
// without local echo, so half duplex shows no escape sequences.
void TIpVT100Emulator::vttSendKeyValue(std::string_view value)
{
    bool noEcho = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\') {
            teSendChar(uint8_t(c), !noEcho);
            continue;
        }
        // A backslash at the very end is dropped.
        if (i + 1 >= value.size())
            break;
        const char next = value[++i];
        if (next == 'e') {
            teSendChar(kEsc, false);
            noEcho = true;
        } else if (next == 'x') {
            // The two hex digits are skipped even when they were not valid, in which case '?' is
            // sent.
            const uint8_t b = HexPairValue(value, i + 1);
            i += 2;
            // A carriage return is echoed even after an ESC, and in new-line mode a line feed
            // follows it.
            if (b == 0x0D) {
                teSendChar(0x0D, true);
                if (NewLineMode)
                    teSendChar(0x0A, true);
            } else if (b == kEsc) {
                teSendChar(kEsc, false);
                noEcho = true;
            } else {
                teSendChar(b, !noEcho);
            }
        } else {
            // Any other backslash pair is sent as both characters, echoed.
            teSendChar('\\', true);
            teSendChar(uint8_t(next), true);
        }
    }
}

void TIpVT100Emulator::KeyPress(uint8_t& key)
{
    // Typed characters are echoed; in new-line mode Enter also sends a line feed.
    teSendChar(key, true);
    if (key == 0x0D && NewLineMode)
        teSendChar(0x0A, true);
}

} // namespace qorm
