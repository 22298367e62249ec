// The VT100 emulator: received bytes through the VT100 parser into the screen buffer, the
// modes, the character sets G0 and G1, the reports sent back to the host, and the keys.
#pragma once

#include <string>
#include <vector>

#include "term/emulator/IpCharSetMap.h"
#include "term/emulator/IpKeyMap.h"
#include "term/emulator/IpLineAttrArray.h"
#include "term/emulator/IpTerminalEmulator.h"
#include "term/emulator/IpVT100Parser.h"

namespace qorm {

class TIpVT100Emulator : public TIpTerminalEmulator {
public:
    TIpVT100Emulator();
    ~TIpVT100Emulator() override;

    void teClear() override;
    void teClearAll() override;
    void KeyDown(uint16_t& key, TIpShiftState shift) override;
    void KeyPress(uint8_t& key) override;
    void ProcessBlock(const uint8_t* data, size_t count) override;
    void BlinkPaint(bool phase) override;
    bool HasBlinkingText() override { return !BlinkScript.empty(); }
    void LazyPaint() override;
    void Paint() override;

    // Published properties.
    std::string Answerback = "IpTerm";
    bool DisplayUpperASCII = false;

    // The modes, for the window and for tests.
    bool vttGetAnsiMode() const { return AnsiMode; }
    bool vttGetAppCursorKeys() const { return AppCursorKeys; }
    bool vttGetAppKeypad() const { return AppKeypad; }
    bool vttGetAutoRepeat() const { return AutoRepeat; }
    bool vttGetCol132() const { return Col132; }
    bool vttGetNewLineMode() const { return NewLineMode; }
    bool vttGetRelOrigin() const { return RelOrigin; }
    bool vttGetRevScreen() const { return RevScreen; }
    bool vttGetShiftedOut() const { return ShiftedOut; }
    int32_t vttGetG0CharSet() const { return G0CharSet; }
    int32_t vttGetG1CharSet() const { return G1CharSet; }
    TIpLineAttrArray& vttGetLineAttrs() { return LineAttrs; }
    TIpKeyboardMapping& vttGetKeyboardMapping() { return KeyMap; }
    TIpCharSetMapping& vttGetCharSetMapping() { return CharMap; }

    // The two hexadecimal digits at pos and pos + 1 of text; '?' when they are not two digits.
    static uint8_t HexPairValue(std::string_view text, size_t pos);
    // The DECREPTPARM report for request 0 or 1.
    static std::string vttGenerateDECREPTPARM(int32_t request);

protected:
    void vttProcessCommand();
    void vttProcess8bitChar(uint8_t ch);
    void vttSetMode(bool on);
    void vttSetCol132Mode(bool on);
    void vttSetRelOriginMode(bool on);
    void vttSetRevScreenMode(bool on);
    void vttSetLineAttr(TIpVT100LineAttr attr);
    void vttInvalidateRow(int32_t row);
    void vttSaveCursor();
    void vttRestoreCursor();
    int32_t vttScreenRow(int32_t row) const;
    void vttSendReport(std::string_view text);
    void vttSendKeyValue(std::string_view value);
    void vttScrollRowsHandler(TIpTerminalBuffer* sender, int32_t count, int32_t top, int32_t bottom);
    TIpVT100LineAttr teGetLineAttr(int32_t row) override { return LineAttrs.GetLineAttr(row); }
    bool teGetRevScreen() const override { return RevScreen; }
    // Rebuilds the runs of blinking cells on the screen after a block changed it.
    void vttCalcBlinkScript();

    struct TBlinkNode {
        int32_t Row;
        int32_t FirstCol;
        int32_t LastCol;
    };
    std::vector<TBlinkNode> BlinkScript;
    // The rendition had blink at some point since the last reset: only then can cells blink, so
    // until then no block pays for a scan of the screen.
    bool BlinkWritten = false;

    TIpVT100Parser VTParser;
    TIpKeyboardMapping KeyMap;
    TIpCharSetMapping CharMap;
    TIpLineAttrArray LineAttrs;

    bool AnsiMode = true;
    bool AppCursorKeys = false;
    bool AppKeypad = false;
    bool AutoRepeat = true;
    bool Col132 = false;
    bool NewLineMode = false;
    bool RelOrigin = false;
    bool RevScreen = false;
    bool ShiftedOut = false;
    int32_t G0CharSet = 0;
    int32_t G1CharSet = 0;
    // A cursor state was saved; without one, restoring gives the power-on state.
    bool CursorSaved = false;
};

} // namespace qorm
