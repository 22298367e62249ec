// The window / emulator link registry, driven by two small classes whose property setters call
// it the way the terminal window and the emulator base do.
#include <gtest/gtest.h>

#include "term/emulator/IpTerminalLinks.h"

using namespace qorm;

namespace {

class FakeEmulator;

class FakeWindow : public TIpLinkedTerminal {
public:
    ~FakeWindow() { RemoveTerminalLink(this, false); }
    FakeEmulator* Emulator() const { return Assigned; }
    // The window's Emulator property.
    void SetEmulator(FakeEmulator* Value);
    void tmLinkSetEmulator(TIpLinkedEmulator* Value) override;
    int Changes = 0;

private:
    FakeEmulator* Assigned = nullptr;
};

class FakeEmulator : public TIpLinkedEmulator {
public:
    ~FakeEmulator() { SetTerminal(nullptr); }
    FakeWindow* Terminal() const { return Bound; }
    // The emulator's Terminal property.
    void SetTerminal(FakeWindow* Value)
    {
        if (Value == Bound)
            return;
        ++Changes;
        if (Bound) {
            FakeWindow* old = Bound;
            Bound = nullptr;
            RemoveTerminalLink(old, true);
        }
        Bound = Value;
        if (!Value)
            return;
        if (Value->Emulator() && Value->Emulator() != this)
            RemoveTerminalLink(Value, true);
        AddTerminalLink(Value, this);
    }
    void teLinkSetTerminal(TIpLinkedTerminal* Value) override { SetTerminal(static_cast<FakeWindow*>(Value)); }
    int Changes = 0;

private:
    FakeWindow* Bound = nullptr;
};

void FakeWindow::SetEmulator(FakeEmulator* Value)
{
    if (Value == Assigned)
        return;
    ++Changes;
    if (Assigned) {
        Assigned = nullptr;
        RemoveTerminalLink(this, true);
    }
    if (Value) {
        Assigned = Value;
        AddTerminalLink(this, Value);
    }
}

void FakeWindow::tmLinkSetEmulator(TIpLinkedEmulator* Value)
{
    SetEmulator(static_cast<FakeEmulator*>(Value));
}

} // namespace

TEST(TerminalLinks, EitherSideLinksThePairOnce)
{
    for (bool fromWindow : {true, false}) {
        FakeWindow w;
        FakeEmulator e;
        if (fromWindow)
            w.SetEmulator(&e);
        else
            e.SetTerminal(&w);
        EXPECT_EQ(w.Emulator(), &e);
        EXPECT_EQ(e.Terminal(), &w);
        EXPECT_EQ(w.Changes, 1);
        EXPECT_EQ(e.Changes, 1);
        EXPECT_EQ(FindTerminalLink(&w), &e);
        AddTerminalLink(&w, &e); // already linked: nothing
        FakeEmulator other;
        AddTerminalLink(&w, &other); // the window has a node: nothing
        EXPECT_EQ(w.Emulator(), &e);
        EXPECT_EQ(w.Changes, 1);
        EXPECT_EQ(other.Terminal(), nullptr);
        // Unlinking from either side undoes both, once.
        if (fromWindow)
            e.SetTerminal(nullptr);
        else
            w.SetEmulator(nullptr);
        EXPECT_EQ(w.Emulator(), nullptr);
        EXPECT_EQ(e.Terminal(), nullptr);
        EXPECT_EQ(w.Changes, 2);
        EXPECT_EQ(e.Changes, 2);
        EXPECT_EQ(FindTerminalLink(&w), nullptr);
    }
}

TEST(TerminalLinks, RemoveWithoutANodeChangesNothing)
{
    FakeWindow w;
    RemoveTerminalLink(&w, true);
    RemoveTerminalLink(nullptr, true);
    AddTerminalLink(nullptr, nullptr);
    EXPECT_EQ(w.Changes, 0);
}

TEST(TerminalLinks, MovingAnEmulatorAndReplacingOne)
{
    FakeWindow w1, w2;
    FakeEmulator e1, e2;
    w1.SetEmulator(&e1);
    // The emulator moves to another window; the first falls back to none.
    w2.SetEmulator(&e1);
    EXPECT_EQ(e1.Terminal(), &w2);
    EXPECT_EQ(w1.Emulator(), nullptr);
    EXPECT_EQ(w2.Emulator(), &e1);
    EXPECT_EQ(FindTerminalLink(&w1), nullptr);
    // A new emulator for a window unbinds the old one.
    e2.SetTerminal(&w2);
    EXPECT_EQ(w2.Emulator(), &e2);
    EXPECT_EQ(e1.Terminal(), nullptr);
    EXPECT_EQ(FindTerminalLink(&w2), &e2);
}

TEST(TerminalLinks, RemoveWithoutClearOnlyDropsTheNode)
{
    FakeWindow w;
    FakeEmulator e;
    w.SetEmulator(&e);
    RemoveTerminalLink(&w, false);
    EXPECT_EQ(FindTerminalLink(&w), nullptr);
    EXPECT_EQ(w.Emulator(), &e);
    EXPECT_EQ(e.Terminal(), &w);
    // The spare node serves the next link.
    FakeWindow w2;
    FakeEmulator e2;
    w2.SetEmulator(&e2);
    EXPECT_EQ(FindTerminalLink(&w2), &e2);
    e.SetTerminal(nullptr); // nothing recorded for w any more: only the emulator lets go
    EXPECT_EQ(e.Terminal(), nullptr);
    EXPECT_EQ(w.Emulator(), &e);
}
