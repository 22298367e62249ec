// The terminal window's side of its emulators, free of any GUI library: the window always has
// an emulator (its own internal TTY emulator when none is assigned), keeps its geometry when
// the emulator changes, and unlinks on destruction. The terminal window widget derives from
// it, and so do the emulator tests' stand-in windows.
#pragma once

#include <cstdint>
#include <string>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpTerminalEmulator.h"

namespace qorm {

class TIpTerminalBinding : public TIpTerminalHost {
public:
    TIpTerminalBinding();
    TIpTerminalBinding(const TIpTerminalBinding&) = delete;
    TIpTerminalBinding& operator=(const TIpTerminalBinding&) = delete;

    // The emulator in use: the assigned one, else the internal TTY emulator; never null.
    TIpTerminalEmulator& CurrentEmulator() const { return assigned_ ? *assigned_ : internal_; }
    TIpTTYEmulator& InternalEmulator() const { return internal_; }
    const TIpTerminalBuffer* CurrentBuffer() const { return CurrentEmulator().teGetBuffer(); }
    TIpTerminalBuffer* CurrentBuffer() { return CurrentEmulator().teGetBuffer(); }

    // The Emulator property: setting it records the pair in the link registry (so the
    // emulator's Terminal follows) and carries ScrollbackRows, Rows and Columns over.
    TIpTerminalEmulator* tmGetEmulator() const override { return assigned_; }
    void tmSetEmulator(TIpTerminalEmulator* value) override;

    // The sizes as they live in the current buffer (0 without one).
    int32_t tmGetColumns() const override;
    int32_t tmGetRows() const override;
    int32_t tmGetScrollbackRows() const;

    // Cell accessors (1-based columns, the buffer's absolute rows). Getters give "" / the empty
    // set / 0 / white / 0 outside the buffer; setters change nothing there and repaint nothing.
    std::string tmGetLine(int32_t row) const;
    void tmSetLine(int32_t row, std::string_view text);
    TIpTerminalCharAttrs tmGetAttributes(int32_t row, int32_t col) const;
    void tmSetAttributes(int32_t row, int32_t col, TIpTerminalCharAttrs value);
    uint8_t tmGetCharSet(int32_t row, int32_t col) const;
    void tmSetCharSet(int32_t row, int32_t col, uint8_t value);
    TColor tmGetForeColor(int32_t row, int32_t col) const;
    void tmSetForeColor(int32_t row, int32_t col, TColor value);
    TColor tmGetBackColor(int32_t row, int32_t col) const;
    void tmSetBackColor(int32_t row, int32_t col, TColor value);

protected:
    // The derived window's destructor calls this first: the assigned emulator is unlinked and
    // the window leaves the registry while the window is still whole.
    void tmReleaseEmulators();
    ~TIpTerminalBinding();

    // Around a change of emulator (the window stops and restarts its timer there).
    virtual void tmEmulatorChanging() {}
    virtual void tmEmulatorChanged() {}

private:
    // The cell in one of the current buffer's arrays; nullptr outside the buffer. The getters
    // read through the const line getters, the setters write through the others.
    template <class T>
    const T* CellPtr(const T* (TIpTerminalBuffer::*line)(int32_t) const, int32_t row, int32_t col) const
    {
        return CellIn(CurrentBuffer(), line, row, col);
    }
    template <class T>
    T* CellPtr(T* (TIpTerminalBuffer::*line)(int32_t), int32_t row, int32_t col)
    {
        return CellIn(CurrentBuffer(), line, row, col);
    }
    template <class Buffer, class Line>
    static auto CellIn(Buffer* b, Line line, int32_t row, int32_t col) -> decltype((b->*line)(row))
    {
        if (!b || col < 1 || col > b->ColCount())
            return nullptr;
        const auto first = (b->*line)(row);
        return first ? first + (col - 1) : nullptr;
    }

    mutable TIpTTYEmulator internal_;
    TIpTerminalEmulator* assigned_ = nullptr;
    bool released_ = false;
};

} // namespace qorm
