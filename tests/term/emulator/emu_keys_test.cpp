// Keys of the VT100 and TTY emulators: from a key (with its modifiers, the repeat bit and the
// cursor-key, keypad, newline and VT52 modes) to the bytes sent to the host and what the
// half-duplex echo shows, through the shipped key map.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"

using namespace qorm;

namespace {

// Windows virtual key codes, as the terminal window passes them.
enum : uint16_t {
    VK_BACK = 0x08, VK_RETURN = 0x0D, VK_SPACE = 0x20, VK_LEFT = 0x25, VK_UP = 0x26,
    VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_KPENTER = 0x2B, VK_A = 0x41, VK_NUMPAD0 = 0x60,
    VK_NUMPAD5 = 0x65, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73,
    VK_F5 = 0x74, VK_F11 = 0x7A, VK_F12 = 0x7B, VK_NUMLOCK = 0x90,
};

constexpr const char* kVT52 = "\x1b[?2l";
constexpr const char* kAppCursor = "\x1b[?1h";
constexpr const char* kAppKeypad = "\x1b=";
constexpr const char* kNewLine = "\x1b[20h";

struct KeyCase {
    const char* name;
    const char* modes;   // bytes pushed first to set the modes
    uint16_t key;
    TIpShiftState shift;
    std::string_view sent; // bytes sent to the host
    bool handled;        // KeyDown set the key to 0
    const char* echo;    // row 1 of the screen afterwards, with half duplex on
};

const KeyCase kKeyCases[] = {
    // Cursor keys in the three cursor modes; never echoed.
    {"UpNormal", "", VK_UP, 0, "\x1b[A", true, ""},
    {"UpApplication", kAppCursor, VK_UP, 0, "\x1bOA", true, ""},
    {"UpVT52", kVT52, VK_UP, 0, "\x1b" "A", true, ""},
    {"DownNormal", "", VK_DOWN, 0, "\x1b[B", true, ""},
    {"RightApplication", kAppCursor, VK_RIGHT, 0, "\x1bOC", true, ""},
    {"LeftVT52", kVT52, VK_LEFT, 0, "\x1b" "D", true, ""},
    // Keypad keys in the four keypad modes.
    {"Keypad5Numeric", "", VK_NUMPAD5, 0, "5", true, "5"},
    {"Keypad5Application", kAppKeypad, VK_NUMPAD5, 0, "\x1bOu", true, ""},
    {"Keypad5VT52Application", "\x1b[?2l\x1b=", VK_NUMPAD5, 0, "\x1b?u", true, ""},
    {"Keypad5VT52Numeric", kVT52, VK_NUMPAD5, 0, "5", true, "5"},
    {"Keypad0Numeric", "", VK_NUMPAD0, 0, "0", true, "0"},
    {"Keypad9Application", kAppKeypad, VK_NUMPAD9, 0, "\x1bOy", true, ""},
    {"KeypadPlusIsMinus", "", VK_ADD, 0, "-", true, "-"},
    {"KeypadPlusApplication", kAppKeypad, VK_ADD, 0, "\x1bOm", true, ""},
    {"KeypadDecimal", "", VK_DECIMAL, 0, ".", true, "."},
    {"CtrlKeypadDecimalIsComma", "", VK_DECIMAL, ssCtrl, ",", true, ","},
    {"CtrlKeypadDecimalApplication", kAppKeypad, VK_DECIMAL, ssCtrl, "\x1bOl", true, ""},
    {"KeypadEnterNumeric", "", VK_KPENTER, 0, "\r", true, ""},
    {"KeypadEnterNewLine", kNewLine, VK_KPENTER, 0, "\r\n", true, ""},
    {"KeypadEnterApplication", kAppKeypad, VK_KPENTER, 0, "\x1bOM", true, ""},
    {"ShiftKeypadEnterIsLineFeed", "", VK_KPENTER, ssShift, "\n", true, ""},
    // PF1 to PF4 from the function keys and from the keypad's top row, in both keypad modes.
    {"F1", "", VK_F1, 0, "\x1bOP", true, ""},
    {"F1Application", kAppKeypad, VK_F1, 0, "\x1bOP", true, ""},
    {"F1VT52", kVT52, VK_F1, 0, "\x1bP", true, ""},
    {"F2", "", VK_F2, 0, "\x1bOQ", true, ""},
    {"F3", "", VK_F3, 0, "\x1bOR", true, ""},
    {"F4VT52", kVT52, VK_F4, 0, "\x1bS", true, ""},
    {"NumLockIsPF1", "", VK_NUMLOCK, 0, "\x1bOP", true, ""},
    {"KeypadDivideIsPF2", "", VK_DIVIDE, 0, "\x1bOQ", true, ""},
    {"KeypadMultiplyIsPF3", "", VK_MULTIPLY, 0, "\x1bOR", true, ""},
    {"KeypadMinusIsPF4", "", VK_SUBTRACT, 0, "\x1bOS", true, ""},
    // Editing keys.
    {"BackspaceIsDelete", "", VK_BACK, 0, "\x7f", true, ""},
    {"ShiftBackspaceIsBackspace", "", VK_BACK, ssShift, "\x08", true, ""},
    {"F11IsBackspace", "", VK_F11, 0, "\x08", true, ""},
    {"F12IsLineFeed", "", VK_F12, 0, "\n", true, ""},
    {"ShiftEnterIsLineFeed", "", VK_RETURN, ssShift, "\n", true, ""},
    {"CtrlSpaceIsNull", "", VK_SPACE, ssCtrl, std::string_view("\0", 1), true, ""},
    // Keys the map does not translate come back unchanged for the character path.
    {"PlainEnterPassesOn", "", VK_RETURN, 0, "", false, ""},
    {"LetterPassesOn", "", VK_A, 0, "", false, ""},
    {"F5HasNoSequence", "", VK_F5, 0, "", false, ""},
    {"CodeWithoutName", "", 0x2A, 0, "", false, ""},
    {"ShiftUpHasNoSequence", "", VK_UP, ssShift, "", false, ""},
    {"CtrlAltUpHasNoSequence", "", VK_UP, ssCtrl | ssAlt, "", false, ""},
    // Automatic repeats: sent while auto-repeat is on, swallowed when it is off.
    {"RepeatWithAutoRepeat", "", uint16_t(VK_UP | IpKeyRepeatBit), 0, "\x1b[A", true, ""},
    {"RepeatWithoutAutoRepeat", "\x1b[?8l", uint16_t(VK_UP | IpKeyRepeatBit), 0, "", true, ""},
    {"RepeatOfUntranslatedKey", "", uint16_t(VK_A | IpKeyRepeatBit), 0, "", false, ""},
};

// A VT100 emulator in a half-duplex test window, after the given bytes were received.
struct Vt100Window {
    explicit Vt100Window(std::string_view received = {}, bool halfDuplex = true)
    {
        host.halfDuplex = halfDuplex;
        emu.teSetTerminal(&host);
        EmuPush(emu, received);
    }
    // The key map holds one key, F6 (0x75), with this value.
    void OnlyF6(std::string_view value)
    {
        TIpKeyboardMapping& map = emu.vttGetKeyboardMapping();
        map.Clear();
        map.Add("\\x75", "VK_F6");
        map.Add("VK_F6", "TEST_KEY");
        map.Add("TEST_KEY", value);
    }
    std::string Echo() const { return EmuRowTrimmed(*emu.teGetBuffer(), 1); }

    EmuTestHost host;
    TIpVT100Emulator emu;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmuKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EmuKeys, SendsTheKeySequence)
{
    const KeyCase& c = GetParam();
    Vt100Window w(c.modes);
    uint16_t key = c.key;
    w.emu.KeyDown(key, c.shift);

    EXPECT_EQ(w.host.sent, c.sent);
    // A key the map does not translate goes on without its repeat bit.
    EXPECT_EQ(key, c.handled ? 0 : c.key & ~IpKeyRepeatBit);
    EXPECT_EQ(w.Echo(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(Table, EmuKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The half-duplex echo of a line feed or backspace key acts on the local screen.
TEST(EmuKeysEcho, EchoedControlBytesMoveTheLocalCursor)
{
    Vt100Window w("\x1b[20hab");
    uint16_t key = VK_BACK;
    w.emu.KeyDown(key, ssShift); // BS, echoed
    EXPECT_EQ(w.emu.teGetBuffer()->tbGetCol(), 2);
    key = VK_KPENTER;
    w.emu.KeyDown(key, 0); // CR and, in newline mode, LF, both echoed
    EXPECT_EQ(w.emu.teGetBuffer()->tbGetRow(), 2);
    EXPECT_EQ(w.emu.teGetBuffer()->tbGetCol(), 1);
    EXPECT_EQ(w.host.sent, "\x08\r\n");
}

// The escape rules of key-map values, through a key map of our own.
struct ValueCase {
    const char* name;
    const char* value;
    std::string sent;
    const char* echo;
};

const ValueCase kValueCases[] = {
    {"PlainTextIsEchoed", "ab", "ab", "ab"},
    {"EscapeStopsTheEcho", "x\\eyz", "x\x1byz", "x"},
    {"HexByte", "\\x41\\x7a", "Az", "Az"},
    {"HexEscapeStopsTheEcho", "a\\x1B[Ab", "a\x1b[Ab", "a"},
    {"HexEscapeInEitherCase", "\\x4a\\x4A", "JJ", "JJ"},
    {"NotHexIsQuestionMark", "\\x4G", "?", "?"},
    {"ShortHexIsQuestionMark", "\\x4", "?", "?"},
    {"OtherBackslashIsSentAsIs", "\\q", "\\q", "\\q"},
    {"TrailingBackslashSendsNothing", "a\\", "a", "a"},
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmuKeyValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EmuKeyValues, FollowTheEscapeRules)
{
    const ValueCase& c = GetParam();
    Vt100Window w;
    w.OnlyF6(c.value);
    uint16_t key = 0x75;
    w.emu.KeyDown(key, 0);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(w.host.sent, c.sent);
    EXPECT_EQ(w.Echo(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(Table, EmuKeyValues, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST(EmuKeyValues, CarriageReturnTakesALineFeedInNewLineMode)
{
    Vt100Window w({}, false);
    w.OnlyF6("\\x0Dx\\x0D");
    uint16_t key = 0x75;
    w.emu.KeyDown(key, 0);
    EXPECT_EQ(w.host.sent, "\rx\r");
    w.host.sent.clear();
    EmuPush(w.emu, "\x1b[20h");
    key = 0x75;
    w.emu.KeyDown(key, 0);
    EXPECT_EQ(w.host.sent, "\r\nx\r\n");
}

// Characters typed: sent with echo; CR takes a LF in newline mode; the TTY sends DEL for BS.
struct PressCase {
    const char* name;
    bool tty;
    const char* modes;
    uint8_t key;
    std::string sent;
    const char* echo;
};

const PressCase kPressCases[] = {
    {"VT100Letter", false, "", 'a', "a", "a"},
    {"VT100CarriageReturn", false, "", '\r', "\r", ""},
    {"VT100CarriageReturnNewLine", false, kNewLine, '\r', "\r\n", ""},
    {"VT100Backspace", false, "", 0x08, "\x08", ""},
    {"VT100Escape", false, "", 0x1B, "\x1b", ""},
    {"TTYLetter", true, "", 'q', "q", "q"},
    {"TTYBackspaceIsDelete", true, "", 0x08, "\x7f", "\x7f"},
    {"TTYCarriageReturn", true, "", '\r', "\r", ""},
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmuKeyPress : public ::testing::TestWithParam<PressCase> {};

TEST_P(EmuKeyPress, SendsTheCharacterWithEcho)
{
    const PressCase& c = GetParam();
    EmuTestHost host;
    host.halfDuplex = true;
    std::unique_ptr<TIpTerminalEmulator> emu;
    if (c.tty)
        emu = std::make_unique<TIpTTYEmulator>();
    else
        emu = std::make_unique<TIpVT100Emulator>();
    emu->teSetTerminal(&host);
    EmuPush(*emu, c.modes);
    uint8_t key = c.key;
    emu->KeyPress(key);
    EXPECT_EQ(key, c.key) << "the key is not consumed";
    EXPECT_EQ(host.sent, c.sent);
    EXPECT_EQ(EmuRowTrimmed(*emu->teGetBuffer(), 1), c.echo);
}

INSTANTIATE_TEST_SUITE_P(Table, EmuKeyPress, ::testing::ValuesIn(kPressCases),
                         [](const ::testing::TestParamInfo<PressCase>& info) { return info.param.name; });

TEST(EmuKeyPress, TTYSendsNothingForSpecialKeys)
{
    EmuTestHost host;
    TIpTTYEmulator emu;
    emu.teSetTerminal(&host);
    for (uint16_t vk : {VK_UP, VK_F1, VK_NUMPAD5, VK_BACK}) {
        uint16_t key = vk;
        emu.KeyDown(key, 0);
        EXPECT_EQ(key, vk);
    }
    EXPECT_EQ(host.sent, "");
}

} // namespace
