// Fuzz target: arbitrary received bytes (and a few keys) through parser + VT100 emulator +
// buffer, or through the TTY emulator. The first two bytes choose the set-up; whatever the
// bytes, the cursor must stay on the screen and nothing may be touched out of bounds.
//
//   byte 0: bit 0 TTY instead of VT100, bit 1 slave terminal, bit 2 half duplex,
//           bit 3 8-bit characters shown as they are, bits 4-5 the screen size,
//           bit 6 the last 8 bytes are keys (code, modifiers) instead of received data
//   byte 1: the block size the window hands over (1..256)

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "IpTTYEmulator.h"
#include "IpVT100Emulator.h"
#include "emu_host.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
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
    EmuTestHost host;
    host.master = !(options & 0x02);
    host.halfDuplex = (options & 0x04) != 0;
    std::unique_ptr<TIpTerminalEmulator> emu;
    TIpVT100Emulator* vt = nullptr;
    if (options & 0x01) {
        emu = std::make_unique<TIpTTYEmulator>();
    } else {
        auto v = std::make_unique<TIpVT100Emulator>();
        v->DisplayUpperASCII = (options & 0x08) != 0;
        vt = v.get();
        emu = std::move(v);
    }
    TIpTerminalBuffer& buffer = *emu->teGetBuffer();
    // Bound first: binding gives the emulator the window's size, which would undo the choice.
    emu->teSetTerminal(&host);
    buffer.tbSetColCount(kSizes[(options >> 4) & 3][0]);
    buffer.tbSetRowCount(kSizes[(options >> 4) & 3][1]);
    const int32_t startCols = buffer.ColCount();

    size_t keys = 0;
    if ((options & 0x40) && size >= 8) {
        keys = 8;
        size -= 8;
    }
    for (size_t at = 0; at < size; at += block) {
        emu->ProcessBlock(data + at, std::min(block, size - at));
        TIpRect r;
        while (buffer.GetInvalidRect(r)) {
        }
        emu->teGetNeedsUpdate();
    }
    for (size_t i = 0; i + 1 < keys; i += 2) {
        uint16_t key = uint16_t(data[size + i] | ((data[size + i + 1] & 0x80) << 8));
        emu->KeyDown(key, TIpShiftState(data[size + i + 1] & 0x07));
        uint8_t ch = data[size + i];
        emu->KeyPress(ch);
    }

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
