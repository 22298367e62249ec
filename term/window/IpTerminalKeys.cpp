/*
 * Turns Qt key events into the virtual-key codes the emulator's key map uses, and into the byte a
 * key types. IpVirtualKey gives the code for a Qt key, IpTerminalKeyCode remaps keypad keys and
 * marks repeats, and IpKeyChar works out the character apart from the code.
 */
#include "term/window/IpTerminalKeys.h"

#include <QKeyEvent>

#include "term/emulator/IpTerminalEmulator.h"

namespace qorm {

uint16_t IpVirtualKey(int key, bool keypad)
{
    // Keypad digits and operators get their own codes before the shared table runs: keypad 7 gives
    // 0x60 + 7 = 0x67, while the main 7 falls through to 0x37. Keypad keys not listed here, such
    // as Enter or the navigation keys, take their main codes and are told apart later by
    // IpTerminalKeyCode.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return uint16_t(0x60 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period:
        // A keypad comma and a keypad period give the same code.
        case Qt::Key_Comma: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    // Qt's codes for A..Z and 0..9 equal their ASCII values, and those are returned unchanged as
    // the virtual-key codes.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint16_t(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint16_t(key);
    // Qt numbers F1..F24 in sequence, so F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint16_t(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    // Shifted digits are their digit keys.
    case Qt::Key_ParenRight: return 0x30;
    case Qt::Key_Exclam: return 0x31;
    case Qt::Key_At: return 0x32;
    case Qt::Key_NumberSign: return 0x33;
    case Qt::Key_Dollar: return 0x34;
    case Qt::Key_Percent: return 0x35;
    case Qt::Key_AsciiCircum: return 0x36;
    case Qt::Key_Ampersand: return 0x37;
    // Reached only off the keypad, because a keypad asterisk has already returned above; the same
    // holds for Plus, Minus, Period, Comma and Slash below.
    case Qt::Key_Asterisk: return 0x38;
    case Qt::Key_ParenLeft: return 0x39;
    // The punctuation keys of a US keyboard, either shift state.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    // Keys with no code give 0.
    default: return 0;
    }
}

uint16_t IpTerminalKeyCode(uint16_t vk, bool keypad, bool repeat)
{
    uint16_t code = vk;
    // Only keypad keys are remapped: each navigation code moves to the keypad digit code on the
    // same key, so Home (0x24) from the keypad becomes 0x67, the same as keypad 7.
    if (keypad) {
        switch (vk) {
        case 0x0C: code = 0x65; break;
        case 0x21: code = 0x69; break;
        case 0x22: code = 0x63; break;
        case 0x23: code = 0x61; break;
        case 0x24: code = 0x67; break;
        case 0x25: code = 0x64; break;
        case 0x26: code = 0x68; break;
        case 0x27: code = 0x66; break;
        case 0x28: code = 0x62; break;
        case 0x2D: code = 0x60; break;
        case 0x2E: code = 0x6E; break;
        // The keypad's Enter, apart from the main one.
        case 0x0D: code = 0x2B; break;
        default: break;
        }
    }
    // The repeat bit is added after the remap, so a repeated keypad Home gives 0x67 +
    // IpKeyRepeatBit.
    if (repeat)
        code = uint16_t(code + IpKeyRepeatBit);
    return code;
}

uint8_t IpKeyChar(const QKeyEvent& e)
{
    const int key = e.key();
    // Ctrl with a letter or one of @ [ \ ] ^ _ types its control code, whatever text comes.
    if ((e.modifiers() & Qt::ControlModifier) && key >= Qt::Key_At && key <= Qt::Key_Underscore)
        return uint8_t(key - Qt::Key_At);
    const QString text = e.text();
    if (text.isEmpty())
        return 0;
    // Only the first character of the text counts, and one beyond Latin-1 types nothing.
    const char16_t c = text.at(0).unicode();
    return c < 0x100 ? uint8_t(c) : 0;
}

} // namespace qorm
