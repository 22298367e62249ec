#include "term/emulator/IpInvalidRects.h"

#include <algorithm>

namespace qorm {

namespace {

struct TIpRectNodeBlock {
    TIpRectNodeBlock* Next;
    TIpRectNode Nodes[RectNodesPerBlock];
};

// Constant-initialised, so usable from any static constructor.
TIpRectNode* FreeRectNodes = nullptr;
TIpRectNodeBlock* RectNodeBlocks = nullptr;
std::int32_t BlockCount = 0;
std::int32_t NodesInUse = 0;

void PutBlockOnFreeList(TIpRectNodeBlock* block)
{
    for (TIpRectNode& n : block->Nodes) {
        n.Next = FreeRectNodes;
        FreeRectNodes = &n;
    }
}

// Releases the pool at exit. It is created with the first block, that is while the first
// object that records a change is being built, so it outlives every such object built later
// and every static one built before.
struct TIpRectPoolShutdown {
    ~TIpRectPoolShutdown() { FreeRectNodePool(); }
};

} // namespace

void AllocRectNodeBlock()
{
    static TIpRectPoolShutdown shutdown;
    auto* block = new TIpRectNodeBlock;
    block->Next = RectNodeBlocks;
    RectNodeBlocks = block;
    ++BlockCount;
    PutBlockOnFreeList(block);
}

TIpRectNode* AllocRectNode()
{
    if (!FreeRectNodes)
        AllocRectNodeBlock();
    TIpRectNode* n = FreeRectNodes;
    FreeRectNodes = n->Next;
    n->Next = nullptr;
    ++NodesInUse;
    return n;
}

void FreeRectNode(TIpRectNode* Node)
{
    Node->Next = FreeRectNodes;
    FreeRectNodes = Node;
    if (--NodesInUse > 0 || BlockCount <= 1)
        return;
    // Every node is home again: keep the newest block only.
    while (RectNodeBlocks->Next) {
        TIpRectNodeBlock* b = RectNodeBlocks->Next;
        RectNodeBlocks->Next = b->Next;
        delete b;
        --BlockCount;
    }
    FreeRectNodes = nullptr;
    PutBlockOnFreeList(RectNodeBlocks);
}

void FreeRectNodePool()
{
    while (RectNodeBlocks) {
        TIpRectNodeBlock* b = RectNodeBlocks;
        RectNodeBlocks = b->Next;
        delete b;
    }
    FreeRectNodes = nullptr;
    BlockCount = 0;
    NodesInUse = 0;
}

void PushInvalidRect(TIpRectNode*& List, const TIpRect& Rect)
{
    TIpRectNode* n = AllocRectNode();
    n->Rect = Rect;
    n->Next = List;
    List = n;
}

bool PopInvalidRect(TIpRectNode*& List, TIpRect& Rect)
{
    TIpRectNode* n = List;
    if (!n)
        return false;
    List = n->Next;
    Rect = n->Rect;
    FreeRectNode(n);
    return true;
}

bool PeekInvalidRect(const TIpRectNode* First, TIpRect& Rect)
{
    if (!First)
        return false;
    Rect = First->Rect;
    return true;
}

void MergeInvalidRects(TIpRectNode* First)
{
    if (!First)
        return;
    TIpRect& r = First->Rect;
    while (TIpRectNode* n = First->Next) {
        r.Left = std::min(r.Left, n->Rect.Left);
        r.Top = std::min(r.Top, n->Rect.Top);
        r.Right = std::max(r.Right, n->Rect.Right);
        r.Bottom = std::max(r.Bottom, n->Rect.Bottom);
        First->Next = n->Next;
        FreeRectNode(n);
    }
}

std::int32_t RectNodeBlockCount()
{
    return BlockCount;
}

std::int32_t RectNodesInUse()
{
    return NodesInUse;
}

} // namespace qorm
