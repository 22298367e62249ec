/*
 * Runs a plain terminal on a buffer of its own. Incoming bytes are split into printable runs,
 * which are written to the buffer, and control bytes, which ttyProcessCommand acts on or drops.
 * Painting first syncs the screen colours with the window's.
 */
#include "term/emulator/IpTTYEmulator.h"

namespace qorm {

TIpTTYEmulator::TIpTTYEmulator()
    : TIpTerminalEmulator(std::make_unique<TIpTerminalBuffer>(false))
{
    TelnetTermType = "dumb";
}

TIpTTYEmulator::~TIpTTYEmulator() = default;

void TIpTTYEmulator::teClear()
{
    Buffer->EraseScreen();
}

void TIpTTYEmulator::teClearAll()
{
    Buffer->EraseAll();
}

void TIpTTYEmulator::KeyPress(uint8_t& key)
{
    // Hosts of a plain terminal take DEL as the erase character.
    teSendChar(key == 0x08 ? 0x7F : key, true);
}

void TIpTTYEmulator::ProcessBlock(const uint8_t* data, size_t count)
{
    TIpTerminalBuffer& buffer = *Buffer;
    TIpTerminalBuffer::TUpdateGuard hold(buffer);
    // Every byte below 0x20 is handled alone, so "ab\r\ncd" becomes WriteString("ab"), CR, LF,
    // WriteString("cd"); bytes 0x20 and up, DEL and high bytes included, stay in one run.
    for (size_t i = 0; i < count;) {
        if (data[i] < 0x20) {
            ttyProcessCommand(data[i++]);
            continue;
        }
        size_t n = 1;
        while (i + n < count && data[i + n] >= 0x20)
            ++n;
        buffer.WriteString(std::string_view(reinterpret_cast<const char*>(data + i), n));
        i += n;
    }
    // Done is reached only after the whole block is written.
    hold.Done();
}

void TIpTTYEmulator::ttyProcessCommand(uint8_t ch)
{
    switch (ch) {
    case 0x07:
        if (Terminal)
            Terminal->tmBeep();
        break;
    case 0x08: Buffer->DoBackspace(); break;
    case 0x09: Buffer->DoHorzTab(); break;
    case 0x0A: Buffer->DoLineFeed(); break;
    case 0x0D: Buffer->DoCarriageReturn(); break;
    // Other control bytes, ESC included, are dropped.
    default: break;
    }
}

void TIpTTYEmulator::ttyCheckColors()
{
    TIpTerminalBuffer& buffer = *Buffer;
    // Compared against the buffer's current colours, so an unchanged window costs nothing per
    // paint.
    if (View.Color == buffer.BackColor() && View.FontColor == buffer.ForeColor())
        return;
    buffer.tbSetDefBackColor(View.Color);
    buffer.tbSetDefForeColor(View.FontColor);
    buffer.tbSetBackColor(View.Color);
    buffer.tbSetForeColor(View.FontColor);
    buffer.tbInvalidateScreen();
}

void TIpTTYEmulator::Paint()
{
    if (!teBeginPaint())
        return;
    // Runs before drawing, so the whole-screen damage of a recolour is painted in this same pass.
    ttyCheckColors();
    tePaintClip();
}

void TIpTTYEmulator::LazyPaint()
{
    if (!teBeginPaint())
        return;
    ttyCheckColors();
    tePaintInvalid();
}

} // namespace qorm
