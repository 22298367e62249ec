// Keys as the key map knows them: Qt's key events turned into the virtual-key codes of the
// original platform, with the keypad told apart from the cursor block and the main Enter.
#pragma once

#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace qorm {

// The virtual-key code of a Qt key (0 when it has none). Keypad: the key came from the
// numeric keypad.
uint16_t IpVirtualKey(int qtKey, bool keypad);
// The code the emulator gets: keypad navigation keys (Num Lock off) as their keypad digits, the
// keypad Enter as 0x2B, an automatic repeat with 0x8000 added.
uint16_t IpTerminalKeyCode(uint16_t vk, bool keypad, bool repeat);
// The character a key event types (0 when none): the control code of Ctrl+letter, else the
// Latin-1 character of its text.
uint8_t IpKeyChar(const QKeyEvent& e);

} // namespace qorm
