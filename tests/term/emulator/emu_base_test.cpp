// The emulator base: binding to terminal windows through the link registry, the fallback to a
// window's internal emulator with its geometry, the cursor relay, and sending a key byte.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"

using namespace qorm;

namespace {

TEST(EmuBinding, EitherSideMayBeSetFirst)
{
    EmuTestHost a, b;
    TIpVT100Emulator e1, e2;
    a.tmSetEmulator(&e1); // from the window
    EXPECT_EQ(e1.teGetTerminal(), &a);
    e2.teSetTerminal(&b); // from the emulator
    EXPECT_EQ(b.tmGetEmulator(), &e2);
    EXPECT_EQ(&b.Current(), &e2);
    e2.teSetTerminal(&b); // again: nothing changes
    EXPECT_EQ(b.tmGetEmulator(), &e2);
    e1.teSetTerminal(nullptr);
    e2.teSetTerminal(nullptr);
}

TEST(EmuBinding, ANewEmulatorUnbindsThePreviousOne)
{
    EmuTestHost window;
    TIpVT100Emulator first, second;
    window.tmSetEmulator(&first);
    window.tmSetEmulator(&second);
    EXPECT_EQ(first.teGetTerminal(), nullptr);
    EXPECT_EQ(second.teGetTerminal(), &window);
    EXPECT_EQ(window.tmGetEmulator(), &second);
    window.tmSetEmulator(nullptr);
    EXPECT_EQ(second.teGetTerminal(), nullptr);
    EXPECT_EQ(&window.Current(), &window.Internal());
}

TEST(EmuBinding, MovingAnEmulatorLeavesTheOtherWindowItsGeometry)
{
    EmuTestHost a, b;
    TIpVT100Emulator emu;
    emu.teSetTerminal(&a);
    a.tmSetColumns(132);
    a.tmSetRows(30);
    emu.teSetTerminal(&b);
    // a falls back to its internal TTY emulator, which takes a's size.
    EXPECT_EQ(a.tmGetEmulator(), nullptr);
    EXPECT_EQ(a.Internal().teGetBuffer()->ColCount(), 132);
    EXPECT_EQ(a.Internal().teGetBuffer()->RowCount(), 30);
    // b keeps its own size: the emulator takes it.
    EXPECT_EQ(b.tmGetEmulator(), &emu);
    EXPECT_EQ(emu.teGetBuffer()->ColCount(), 80);
    EXPECT_EQ(emu.teGetBuffer()->RowCount(), 24);
    emu.teSetTerminal(nullptr);
}

TEST(EmuBinding, ADestroyedEmulatorUnbindsItself)
{
    EmuTestHost window;
    {
        TIpVT100Emulator emu;
        window.tmSetEmulator(&emu);
        window.tmSetColumns(132);
    }
    EXPECT_EQ(window.tmGetEmulator(), nullptr);
    EXPECT_EQ(window.Internal().teGetBuffer()->ColCount(), 132);
    // The registry holds no stale pair: a new emulator binds normally.
    TIpTTYEmulator tty;
    window.tmSetEmulator(&tty);
    EXPECT_EQ(tty.teGetTerminal(), &window);
    window.tmSetEmulator(nullptr);
}

TEST(EmuBinding, TheInternalEmulatorBypassesTheRegistry)
{
    EmuTestHost window;
    EXPECT_EQ(window.Internal().teGetTerminal(), &window);
    EXPECT_EQ(window.tmGetEmulator(), nullptr);
    // Its output still goes to the window.
    window.halfDuplex = true;
    uint8_t key = 'z';
    window.Internal().KeyPress(key);
    EXPECT_EQ(window.sent, "z");
}

TEST(EmuBinding, AWindowGoingAwayIsForgotten)
{
    TIpVT100Emulator emu;
    auto window = std::make_unique<EmuTestHost>();
    emu.teSetTerminal(window.get());
    emu.Notification(window.get());
    EXPECT_EQ(emu.teGetTerminal(), nullptr);
    // While the window object still exists, a key press shows that it is forgotten: nothing
    // is sent to it and nothing is echoed.
    window->halfDuplex = true;
    uint8_t key = 'a';
    emu.KeyPress(key);
    EXPECT_EQ(window->sent, "");
    EXPECT_EQ(EmuRowTrimmed(*emu.teGetBuffer(), 1), "");
    const TIpLinkedTerminal* gone = window.get();
    window->tmSetEmulator(nullptr);
    window.reset();
    EXPECT_EQ(FindTerminalLink(gone), nullptr); // no link left
    emu.KeyPress(key); // no window: nothing, and nothing touched
    EXPECT_EQ(emu.teGetTerminal(), nullptr);
    EXPECT_EQ(EmuRowTrimmed(*emu.teGetBuffer(), 1), "");
}

// The window's cell setters write the cell that its getters and the painting (the buffer's
// const line getters) read; outside the buffer they change no cell at all.
TEST(EmuBinding, CellSettersWriteTheCellTheGettersAndThePainterRead)
{
    struct Property {
        const char* name;
        uint32_t value;
        void (*set)(EmuTestHost&, int32_t row, int32_t col, uint32_t v);
        uint32_t (*get)(const EmuTestHost&, int32_t row, int32_t col);
        uint32_t (*painted)(const TIpTerminalBuffer&, int32_t row, int32_t index);
    };
    const Property properties[] = {
        {"attrs", 0x11,
         [](EmuTestHost& h, int32_t r, int32_t c, uint32_t v) { h.tmSetAttributes(r, c, TIpTerminalCharAttrs(uint8_t(v))); },
         [](const EmuTestHost& h, int32_t r, int32_t c) { return uint32_t(h.tmGetAttributes(r, c).Bits); },
         [](const TIpTerminalBuffer& b, int32_t r, int32_t i) { return uint32_t(b.GetLineAttrPtr(r)[i]); }},
        {"charset", 2,
         [](EmuTestHost& h, int32_t r, int32_t c, uint32_t v) { h.tmSetCharSet(r, c, uint8_t(v)); },
         [](const EmuTestHost& h, int32_t r, int32_t c) { return uint32_t(h.tmGetCharSet(r, c)); },
         [](const TIpTerminalBuffer& b, int32_t r, int32_t i) { return uint32_t(b.GetLineCharSetPtr(r)[i]); }},
        {"fore", 0x123456,
         [](EmuTestHost& h, int32_t r, int32_t c, uint32_t v) { h.tmSetForeColor(r, c, v); },
         [](const EmuTestHost& h, int32_t r, int32_t c) { return h.tmGetForeColor(r, c); },
         [](const TIpTerminalBuffer& b, int32_t r, int32_t i) { return b.GetLineForeColorPtr(r)[i]; }},
        {"back", 0x654321,
         [](EmuTestHost& h, int32_t r, int32_t c, uint32_t v) { h.tmSetBackColor(r, c, v); },
         [](const EmuTestHost& h, int32_t r, int32_t c) { return h.tmGetBackColor(r, c); },
         [](const TIpTerminalBuffer& b, int32_t r, int32_t i) { return b.GetLineBackColorPtr(r)[i]; }},
    };
    // Row, column; the first three are cells (the last one in the scroll-back), the rest not.
    const std::pair<int32_t, int32_t> places[] = {{1, 1}, {24, 80}, {-5, 40}, {25, 1}, {-176, 1}, {1, 0}, {1, 81}};
    for (const Property& p : properties) {
        for (const auto& [row, col] : places) {
            EmuTestHost h;
            const TIpTerminalBuffer& b = *std::as_const(h).CurrentBuffer();
            const auto cells = [&] {
                std::vector<uint32_t> all;
                for (int32_t r = b.RowCount() - b.SVRowCount() + 1; r <= b.RowCount(); ++r)
                    for (int32_t i = 0; i < b.ColCount(); ++i)
                        all.push_back(p.painted(b, r, i));
                return all;
            };
            std::vector<uint32_t> want = cells();
            const bool inside = row >= b.RowCount() - b.SVRowCount() + 1 && row <= b.RowCount() && col >= 1 &&
                                col <= b.ColCount();
            if (inside)
                want[size_t(row - (b.RowCount() - b.SVRowCount() + 1)) * size_t(b.ColCount()) + size_t(col - 1)] = p.value;
            const uint32_t outsideValue = p.get(h, row, col);
            p.set(h, row, col, p.value);
            EXPECT_EQ(cells(), want) << p.name << " at " << row << "," << col;
            EXPECT_EQ(p.get(h, row, col), inside ? p.value : outsideValue) << p.name << " at " << row << "," << col;
        }
    }
}

TEST(EmuBase, TerminalTypesAndMaps)
{
    TIpTTYEmulator tty;
    TIpVT100Emulator vt;
    EXPECT_EQ(tty.TelnetTermType, "dumb");
    EXPECT_EQ(vt.TelnetTermType, "vt100");
    EXPECT_EQ(vt.Answerback, "IpTerm");
    // The VT100 emulator carries the shipped maps; the window sizes its cells from their fonts.
    EXPECT_EQ(tty.teGetCharSetMapping(), nullptr);
    ASSERT_NE(vt.teGetCharSetMapping(), nullptr);
    EXPECT_EQ(vt.teGetCharSetMapping()->Count(), 603);
    EXPECT_EQ(vt.vttGetKeyboardMapping().Count(), 221);
}

TEST(EmuBase, CursorMovesReachTheWindow)
{
    EmuTestHost window;
    TIpVT100Emulator emu;
    emu.teSetTerminal(&window);
    const std::string s = "\x1b[5;7Hab";
    EmuPush(emu, s);
    EXPECT_GT(window.cursorEvents, 0);
    EXPECT_EQ(window.lastCursorRow, 5);
    EXPECT_EQ(window.lastCursorCol, 9);
}

TEST(EmuBase, OneCursorNotificationPerBlockAtWhereTheBlockLeavesTheCursor)
{
    struct Case {
        bool tty;
        std::string block;
        int events;
        int32_t row, col;
    };
    const Case cases[] = {
        {false, "\x1b[5;7Hab\r\nline two\x1b[3;70H" + std::string(30, 'x'), 1, 4, 20},
        {false, "\x1b[1m\x1b[0m", 0, 0, 0}, // the cursor never moved: nothing to tell
        {false, "", 0, 0, 0},
        {true, "abc\r\n" + std::string(200, 'y'), 1, 4, 41},
    };
    for (const Case& c : cases) {
        EmuTestHost window;
        TIpVT100Emulator vt;
        TIpTerminalEmulator& emu = c.tty ? static_cast<TIpTerminalEmulator&>(window.Internal()) : vt;
        if (!c.tty)
            vt.teSetTerminal(&window);
        emu.teGetNeedsUpdate(); // reads the power-on cursor flag
        window.cursorEvents = 0;
        EmuPush(emu, c.block);
        EXPECT_EQ(window.cursorEvents, c.events) << c.block;
        if (c.events > 0) {
            EXPECT_EQ(window.lastCursorRow, c.row) << c.block;
            EXPECT_EQ(window.lastCursorCol, c.col) << c.block;
            EXPECT_EQ(emu.teGetBuffer()->tbGetRow(), c.row);
            EXPECT_EQ(emu.teGetBuffer()->tbGetCol(), c.col);
        }
        vt.teSetTerminal(nullptr);
    }
}

TEST(EmuBase, TheLocalEchoHappensBeforeTheSendFails)
{
    EmuTestHost window;
    window.halfDuplex = true;
    window.socketGone = true;
    TIpVT100Emulator emu;
    emu.teSetTerminal(&window);
    uint8_t key = 'k';
    EXPECT_THROW(emu.KeyPress(key), std::runtime_error);
    EXPECT_EQ(EmuRowTrimmed(*emu.teGetBuffer(), 1), "k");
}

TEST(EmuBase, ABlockThatRaisesTellsNoCursorMoveUntilTheNextBlockEnds)
{
    // The report cannot be sent: the block raises after the cursor moved. No notification may
    // run while that unwinds; the next block tells where the cursor is.
    EmuTestHost window;
    window.socketGone = true;
    TIpVT100Emulator emu;
    emu.teSetTerminal(&window);
    window.cursorEvents = 0;
    EXPECT_THROW(EmuPush(emu, "\x1b[5;5H\x1b[6n"), std::runtime_error);
    EXPECT_EQ(window.cursorEvents, 0);
    window.socketGone = false;
    EmuPush(emu, "x");
    EXPECT_EQ(window.cursorEvents, 1);
    EXPECT_EQ(window.lastCursorRow, 5);
    EXPECT_EQ(window.lastCursorCol, 6);
    EmuPush(emu, "\x1b[1m"); // nothing moved and nothing is left held
    EXPECT_EQ(window.cursorEvents, 1);
    emu.teSetTerminal(nullptr);
}

TEST(EmuBase, ClearAndClearAll)
{
    for (bool tty : {false, true}) {
        EmuTestHost window;
        std::unique_ptr<TIpTerminalEmulator> emu;
        if (tty)
            emu = std::make_unique<TIpTTYEmulator>();
        else
            emu = std::make_unique<TIpVT100Emulator>();
        emu->teSetTerminal(&window);
        const std::string s = "one\r\ntwo";
        EmuPush(*emu, s);
        TIpTerminalBuffer& b = *emu->teGetBuffer();
        emu->teClear(); // the screen goes into the scroll-back; the cursor stays
        EXPECT_EQ(EmuRowTrimmed(b, 1), "");
        EXPECT_EQ(EmuRowTrimmed(b, -23), "one");
        EXPECT_EQ(EmuRowTrimmed(b, -22), "two");
        EXPECT_EQ(b.tbGetRow(), 2);
        EXPECT_EQ(b.tbGetCol(), 4);
        emu->teClearAll(); // everything blank, cursor home
        EXPECT_EQ(EmuRowTrimmed(b, -23), "");
        EXPECT_EQ(b.tbGetRow(), 1);
        EXPECT_EQ(b.tbGetCol(), 1);
    }
}

} // namespace
