#include "IpTerminalEmulator.h"


TIpTerminalEmulator::TIpTerminalEmulator(std::unique_ptr<TIpTerminalBuffer> buffer)
    : Buffer(std::move(buffer))
{
    Buffer->OnCursorMoved = [this](TIpTerminalBuffer* sender, int32_t row, int32_t col) {
        teHandleCursorMovement(sender, row, col);
    };
}

TIpTerminalEmulator::~TIpTerminalEmulator()
{
    // A window still bound falls back to its internal emulator; it reads this emulator's
    // geometry on the way, so the buffer (destroyed after this body) must still exist.
    if (!IsInternal)
        teBind(nullptr);
}

bool TIpTerminalEmulator::teGetNeedsUpdate()
{
    // The cursor-moved flag is read (and so cleared) only when nothing else calls for a paint.
    return Buffer->HasDisplayChanged() || RepaintAll || Buffer->HasCursorMoved();
}

void TIpTerminalEmulator::teSetTerminal(TIpTerminalHost* value)
{
    teBind(value);
}

// Either side of a pair may be set first; the link registry makes each pairing and unpairing
// happen once.
void TIpTerminalEmulator::teBind(TIpTerminalHost* value)
{
    if (value == Terminal)
        return;
    if (Terminal && !IsInternal) {
        TIpTerminalHost* old = Terminal;
        Terminal = nullptr;
        RemoveTerminalLink(old, true);
    }
    Terminal = value;
    if (!value || IsInternal)
        return;
    TIpTerminalEmulator* assigned = value->tmGetEmulator();
    if (assigned && assigned != this)
        RemoveTerminalLink(value, true);
    AddTerminalLink(value, this);
}

void TIpTerminalEmulator::teLinkSetTerminal(TIpLinkedTerminal* terminal)
{
    // Only terminal windows take part in the registry.
    teSetTerminal(static_cast<TIpTerminalHost*>(terminal));
}

void TIpTerminalHost::tmLinkSetEmulator(TIpLinkedEmulator* emulator)
{
    tmSetEmulator(static_cast<TIpTerminalEmulator*>(emulator));
}

void TIpTerminalEmulator::Notification(TIpTerminalHost* removed)
{
    if (removed && removed == Terminal)
        Terminal = nullptr;
}

void TIpTerminalEmulator::teClear() {}
void TIpTerminalEmulator::teClearAll() {}
void TIpTerminalEmulator::BlinkPaint(bool) {}
bool TIpTerminalEmulator::HasBlinkingText() { return false; }
void TIpTerminalEmulator::KeyDown(uint16_t&, TIpShiftState) {}
void TIpTerminalEmulator::KeyPress(uint8_t&) {}
void TIpTerminalEmulator::LazyPaint() {}
void TIpTerminalEmulator::Paint() {}
void TIpTerminalEmulator::ProcessBlock(const uint8_t*, size_t) {}

void TIpTerminalEmulator::teSendChar(uint8_t ch, bool echo)
{
    if (!Terminal)
        return;
    // The local echo shows the byte at once, past the window's queue and its capture.
    if (echo && Terminal->tmGetHalfDuplex())
        ProcessBlock(&ch, 1);
    const char c = char(ch);
    Terminal->tmSendBlock(&c, 1);
}

void TIpTerminalEmulator::teSendString(std::string_view text)
{
    if (Terminal && !text.empty())
        Terminal->tmSendBlock(text.data(), text.size());
}

void TIpTerminalEmulator::teHandleCursorMovement(TIpTerminalBuffer* sender, int32_t row, int32_t col)
{
    if (Terminal)
        Terminal->tmCursorMoved(sender, row, col);
}
