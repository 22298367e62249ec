// The plain emulator every terminal window uses when no other is assigned: printable bytes
// are shown, BEL, BS, HT, LF and CR act, everything else (escape sequences included) is
// ignored or shown as text.
#pragma once

#include "term/emulator/IpTerminalEmulator.h"

namespace qorm {

class TIpTTYEmulator : public TIpTerminalEmulator {
public:
    TIpTTYEmulator();
    ~TIpTTYEmulator() override;

    void teClear() override;
    void teClearAll() override;
    void KeyPress(uint8_t& key) override;
    void LazyPaint() override;
    void Paint() override;
    void ProcessBlock(const uint8_t* data, size_t count) override;

protected:
    void ttyProcessCommand(uint8_t ch);
    // The window's colours are the screen's: a change recolours the default cells and damages
    // the whole screen.
    void ttyCheckColors();
};

} // namespace qorm
