/*
 * Keeps each window's pair in a singly linked list found by window pointer, and moves dropped
 * nodes to a spare list that TakeNode reuses before allocating. AddTerminalLink puts the pair at
 * the head before it calls both setters, so a nested add from either setter finds the pair and
 * returns. RemoveTerminalLink unlinks the node before it clears either side, so a nested remove
 * finds nothing. A static created with the first node frees both lists at exit.
 */
#include "term/emulator/IpTerminalLinks.h"

namespace qorm {

namespace {

struct TIpTerminalLink {
    TIpTerminalLink* Next;
    TIpLinkedTerminal* Terminal;
    TIpLinkedEmulator* Emulator;
};

// Live pairs, newest first, at most one per window; and spare nodes for reuse.
TIpTerminalLink* LiveLinks = nullptr;
TIpTerminalLink* SpareLinks = nullptr;

// Frees the nodes at exit; created with the first node, so it outlives the objects that link.
struct TIpLinksShutdown {
    ~TIpLinksShutdown() { FreeTerminalLinks(); }
};

TIpTerminalLink* TakeNode()
{
    static TIpLinksShutdown shutdown;
    if (TIpTerminalLink* n = SpareLinks) {
        SpareLinks = n->Next;
        return n;
    }
    return new TIpTerminalLink;
}

// Returns the link pointer that points at the window's node, or the list's final null pointer when
// the window has none, so one search serves both the lookup and the unlinking.
TIpTerminalLink** FindSlot(const TIpLinkedTerminal* Terminal)
{
    TIpTerminalLink** slot = &LiveLinks;
    while (*slot && (*slot)->Terminal != Terminal)
        slot = &(*slot)->Next;
    return slot;
}

void FreeList(TIpTerminalLink*& list)
{
    while (TIpTerminalLink* n = list) {
        list = n->Next;
        delete n;
    }
}

} // namespace

void AddTerminalLink(TIpLinkedTerminal* Terminal, TIpLinkedEmulator* Emulator)
{
    // A null window is ignored, and so is an already paired one; this check is what ends the
    // nested add made by either setter.
    if (!Terminal || *FindSlot(Terminal))
        return;
    TIpTerminalLink* n = TakeNode();
    n->Terminal = Terminal;
    n->Emulator = Emulator;
    n->Next = LiveLinks;
    LiveLinks = n;
    Terminal->tmLinkSetEmulator(Emulator);
    if (Emulator)
        Emulator->teLinkSetTerminal(Terminal);
}

void RemoveTerminalLink(TIpLinkedTerminal* Terminal, bool Clear)
{
    TIpTerminalLink** slot = FindSlot(Terminal);
    TIpTerminalLink* n = *slot;
    if (!n)
        return;
    *slot = n->Next;
    TIpLinkedEmulator* emulator = n->Emulator;
    n->Next = SpareLinks;
    SpareLinks = n;
    // The node is already on the spare list, so the setters called below cannot find the pair
    // again.
    if (!Clear)
        return;
    Terminal->tmLinkSetEmulator(nullptr);
    if (emulator)
        emulator->teLinkSetTerminal(nullptr);
}

TIpLinkedEmulator* FindTerminalLink(const TIpLinkedTerminal* Terminal)
{
    const TIpTerminalLink* n = *FindSlot(Terminal);
    return n ? n->Emulator : nullptr;
}

void FreeTerminalLinks()
{
    FreeList(LiveLinks);
    FreeList(SpareLinks);
}

} // namespace qorm
