// The registry of terminal window / emulator pairs. The window's Emulator property and the
// emulator's Terminal property set each other; the registry records a pair before it calls the
// two setters, so the nested call that each setter makes finds the pair and returns, and every
// pairing and unpairing happens exactly once, whichever side is set first.
//
// The two sides take part through the small interfaces below (the terminal window implements
// TIpLinkedTerminal, the emulator base TIpLinkedEmulator); the registry knows nothing else of
// them. Nodes are recycled through a spare list. Everything runs on the GUI thread, unlocked.
#pragma once

namespace qorm {

class TIpLinkedEmulator;

class TIpLinkedTerminal {
public:
    // Sets the window's Emulator property (nullptr: back to its internal emulator).
    virtual void tmLinkSetEmulator(TIpLinkedEmulator* Emulator) = 0;

protected:
    ~TIpLinkedTerminal() = default;
};

class TIpLinkedEmulator {
public:
    // Sets the emulator's Terminal property (nullptr: unbound).
    virtual void teLinkSetTerminal(TIpLinkedTerminal* Terminal) = 0;

protected:
    ~TIpLinkedEmulator() = default;
};

// Records the pair unless the window has one already; then sets the window's Emulator and
// then the emulator's Terminal.
void AddTerminalLink(TIpLinkedTerminal* Terminal, TIpLinkedEmulator* Emulator);
// Drops the window's pair, if any. With Clear, a pair found is also undone on both sides: the
// window's Emulator, then that emulator's Terminal, are set to nullptr. A window being
// destroyed passes Clear = false.
void RemoveTerminalLink(TIpLinkedTerminal* Terminal, bool Clear);
// The emulator paired with the window, nullptr when none.
TIpLinkedEmulator* FindTerminalLink(const TIpLinkedTerminal* Terminal);
// Frees every node of both lists (program shut-down; also run automatically at exit).
void FreeTerminalLinks();

} // namespace qorm
