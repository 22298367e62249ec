// A terminal window stand-in for the emulator tests: it records what an emulator asks of its
// window (bytes sent, beeps, rows invalidated, cursor moves); the binding of emulators (the
// internal TTY emulator as the fallback, the geometry kept) is the window's own production code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/emulator/IpTerminalBinding.h"

// Hands the bytes to the emulator as one received block.
void EmuPush(qorm::TIpTerminalEmulator& emulator, std::string_view bytes);
// The characters of one buffer row (absolute row), all columns.
std::string EmuRowText(const qorm::TIpTerminalBuffer& buffer, int32_t row);
// The same without the trailing blanks.
std::string EmuRowTrimmed(const qorm::TIpTerminalBuffer& buffer, int32_t row);

class EmuTestHost final : public qorm::TIpTerminalBinding {
public:
    EmuTestHost() = default;
    ~EmuTestHost() { tmReleaseEmulators(); }

    // The emulator in use: the assigned one, else the internal TTY emulator.
    qorm::TIpTerminalEmulator& Current() { return CurrentEmulator(); }
    qorm::TIpTTYEmulator& Internal() { return InternalEmulator(); }
    bool tmGetIsMasterTerminal() const override { return master; }
    bool tmGetHalfDuplex() const override { return halfDuplex; }
    void tmSendBlock(const char* data, size_t count) override;
    void tmInvalidateRow(int32_t row) override { invalidatedRows.push_back(row); }
    void tmBeep() override { ++beeps; }
    void tmSetColumns(int32_t value) override;
    void tmSetRows(int32_t value) override;
    void tmCursorMoved(qorm::TIpTerminalBuffer*, int32_t row, int32_t col) override;

    bool master = true;
    bool halfDuplex = false;
    // Without a socket the window sends nothing.
    bool connected = true;
    // The socket component no longer knows the window's socket: sending raises.
    bool socketGone = false;
    std::string sent;
    int beeps = 0;
    std::vector<int32_t> invalidatedRows;
    std::vector<int32_t> columnsSet;
    int cursorEvents = 0;
    int32_t lastCursorRow = 0;
    int32_t lastCursorCol = 0;
    // The row of the last notification as an absolute row (notifications give origin-relative
    // rows in origin mode).
    int32_t lastCursorScreenRow = 0;
};
