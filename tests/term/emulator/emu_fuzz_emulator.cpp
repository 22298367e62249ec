// Fuzz target: arbitrary received bytes (and a few keys) through parser + VT100 emulator +
// buffer, or through the TTY emulator. The first two bytes choose the set-up; whatever the
// bytes, the cursor must stay on the screen and nothing may be touched out of bounds. A twin
// emulator takes the same bytes one at a time (no run of text longer than one character, every
// sequence split across blocks) and must end in exactly the same state.
//
//   byte 0: bit 0 TTY instead of VT100, bit 1 slave terminal, bit 2 half duplex,
//           bit 3 8-bit characters shown as they are, bits 4-5 the screen size,
//           bit 6 the last 8 bytes are keys (code, modifiers) instead of received data
//   byte 1: the block size the window hands over (1..256)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"
#include "tests/term/emulator/fuzz_check.h"

using namespace qorm;

namespace {

struct Side {
    EmuTestHost host;
    std::unique_ptr<TIpTerminalEmulator> emu;
    TIpVT100Emulator* vt = nullptr;
    TIpRect changed{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int32_t startRow = 0, startCol = 0;

    Side(uint8_t options)
    {
        host.master = !(options & 0x02);
        host.halfDuplex = (options & 0x04) != 0;
        if (options & 0x01) {
            emu = std::make_unique<TIpTTYEmulator>();
        } else {
            auto v = std::make_unique<TIpVT100Emulator>();
            v->DisplayUpperASCII = (options & 0x08) != 0;
            vt = v.get();
            emu = std::move(v);
        }
    }

    void Block(const uint8_t* data, size_t count)
    {
        emu->ProcessBlock(data, count);
        TIpRect r;
        while (emu->teGetBuffer()->GetInvalidRect(r)) {
            changed.Left = std::min(changed.Left, r.Left);
            changed.Top = std::min(changed.Top, r.Top);
            changed.Right = std::max(changed.Right, r.Right);
            changed.Bottom = std::max(changed.Bottom, r.Bottom);
        }
        emu->teGetNeedsUpdate();
    }
};

template <class T>
FUZZ_UNTRACED bool SameCells(const T* a, const T* b, int32_t cols)
{
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::memcmp(a, b, size_t(cols) * sizeof(T)) == 0);
}

// Everything the window can see of the two emulators is the same.
FUZZ_UNTRACED void CheckSame(Side& x, Side& y)
{
    const TIpTerminalBuffer& a = *x.emu->teGetBuffer();
    const TIpTerminalBuffer& b = *y.emu->teGetBuffer();
    Check(a.ColCount() == b.ColCount() && a.RowCount() == b.RowCount() && a.SVRowCount() == b.SVRowCount());
    Check(a.tbGetRow() == b.tbGetRow() && a.tbGetCol() == b.tbGetCol());
    Check(a.UseAbsAddress == b.UseAbsAddress && a.UseAutoWrap == b.UseAutoWrap && a.UseInsertMode == b.UseInsertMode &&
          a.UseNewLineMode == b.UseNewLineMode && a.UseScrollRegion() == b.UseScrollRegion());
    Check(a.CharSet() == b.CharSet() && a.ForeColor() == b.ForeColor() && a.BackColor() == b.BackColor() &&
          a.GetCharAttrs() == b.GetCharAttrs());
    const int32_t cols = a.ColCount();
    for (int32_t row = a.RowCount() - a.SVRowCount() + 1; row <= a.RowCount(); ++row) {
        Check(SameCells(a.GetLineCharPtr(row), b.GetLineCharPtr(row), cols));
        Check(SameCells(a.GetLineCharSetPtr(row), b.GetLineCharSetPtr(row), cols));
        Check(SameCells(a.GetLineAttrPtr(row), b.GetLineAttrPtr(row), cols));
        Check(SameCells(a.GetLineForeColorPtr(row), b.GetLineForeColorPtr(row), cols));
        Check(SameCells(a.GetLineBackColorPtr(row), b.GetLineBackColorPtr(row), cols));
        if (x.vt)
            Check(x.vt->vttGetLineAttrs().GetLineAttr(row) == y.vt->vttGetLineAttrs().GetLineAttr(row));
    }
    Check(x.host.sent == y.host.sent && x.host.beeps == y.host.beeps && x.host.columnsSet == y.host.columnsSet);
    Check(x.host.invalidatedRows == y.host.invalidatedRows);
    // The window's caret ends in the same place however the bytes were cut into blocks, and the
    // changed area is the same. (A width change homes the cursor without a notification and
    // clips what was recorded at different moments, so neither holds across one.)
    // A notification may also come for a cursor that did not move (while the moved flag is
    // unread), so only a cursor that moved must be told on both sides; rows are compared as
    // absolute rows, since origin mode may switch between a move and the end of its block.
    if (x.host.columnsSet.empty()) {
        const int32_t row = a.tbGetRow() + (a.UseAbsAddress ? 0 : a.tbGetOriginRow() - 1);
        if (row != x.startRow || a.tbGetCol() != x.startCol)
            Check(x.host.cursorEvents > 0 && y.host.cursorEvents > 0);
        if (x.host.cursorEvents > 0 && y.host.cursorEvents > 0)
            Check(x.host.lastCursorScreenRow == y.host.lastCursorScreenRow && x.host.lastCursorCol == y.host.lastCursorCol);
        Check(x.changed == y.changed);
    }
    if (x.vt) {
        Check(x.vt->vttGetAnsiMode() == y.vt->vttGetAnsiMode() && x.vt->vttGetAppCursorKeys() == y.vt->vttGetAppCursorKeys() &&
              x.vt->vttGetAppKeypad() == y.vt->vttGetAppKeypad() && x.vt->vttGetCol132() == y.vt->vttGetCol132() &&
              x.vt->vttGetRelOrigin() == y.vt->vttGetRelOrigin() && x.vt->vttGetRevScreen() == y.vt->vttGetRevScreen() &&
              x.vt->vttGetShiftedOut() == y.vt->vttGetShiftedOut() && x.vt->vttGetG0CharSet() == y.vt->vttGetG0CharSet() &&
              x.vt->vttGetG1CharSet() == y.vt->vttGetG1CharSet() && x.vt->HasBlinkingText() == y.vt->HasBlinkingText());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t options = data[0];
    const size_t block = size_t(data[1]) + 1;
    data += 2;
    size -= 2;

    static constexpr int32_t kSizes[4][2] = {{80, 24}, {132, 24}, {2, 2}, {10, 50}};
    Side main(options), twin(options);
    for (Side* side : {&main, &twin}) {
        TIpTerminalBuffer& b = *side->emu->teGetBuffer();
        // Bound first: binding gives the emulator the window's size, which would undo the choice.
        side->emu->teSetTerminal(&side->host);
        b.tbSetColCount(kSizes[(options >> 4) & 3][0]);
        b.tbSetRowCount(kSizes[(options >> 4) & 3][1]);
        side->emu->teGetNeedsUpdate();
        side->host.cursorEvents = 0;
        side->startRow = b.tbGetRow();
        side->startCol = b.tbGetCol();
    }
    EmuTestHost& host = main.host;
    TIpTerminalEmulator* emu = main.emu.get();
    TIpVT100Emulator* vt = main.vt;
    TIpTerminalBuffer& buffer = *emu->teGetBuffer();
    const int32_t startCols = buffer.ColCount();

    size_t keys = 0;
    if ((options & 0x40) && size >= 8) {
        keys = 8;
        size -= 8;
    }
    for (size_t at = 0; at < size; at += block)
        main.Block(data + at, std::min(block, size - at));
    for (size_t at = 0; at < size; ++at)
        twin.Block(data + at, 1);
    for (Side* side : {&main, &twin}) {
        for (size_t i = 0; i + 1 < keys; i += 2) {
            uint16_t key = uint16_t(data[size + i] | ((data[size + i + 1] & 0x80) << 8));
            side->emu->KeyDown(key, TIpShiftState(data[size + i + 1] & 0x07));
            uint8_t ch = data[size + i];
            side->emu->KeyPress(ch);
        }
    }
    CheckSame(main, twin);

    // The host never gets the cursor off the screen.
    const int32_t row = buffer.tbGetRow() + (buffer.UseAbsAddress ? 0 : buffer.tbGetOriginRow() - 1);
    Check(row >= 1 && row <= buffer.RowCount());
    Check(buffer.tbGetCol() >= 1 && buffer.tbGetCol() <= buffer.ColCount());
    // At every size: the 132-column flag and the width agree. Only the column mode changes the
    // width, through the window: to 132 with the flag, to 80 without it; until then the width
    // is the one set up and the flag is off.
    if (vt) {
        if (host.columnsSet.empty()) {
            Check(!vt->vttGetCol132());
            Check(buffer.ColCount() == startCols);
        } else {
            Check(host.columnsSet.back() == (vt->vttGetCol132() ? 132 : 80));
            Check(buffer.ColCount() == host.columnsSet.back());
        }
    }
    return 0;
}
