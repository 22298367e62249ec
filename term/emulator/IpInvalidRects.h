// Lists of changed screen areas and the node pool they are drawn from.
//
// A list is a pointer to its newest node. Nodes come from one pool shared by every list of the
// process (all terminal objects live on the GUI thread; nothing is locked). The pool allocates
// nodes in blocks of RectNodesPerBlock and recycles them last in, first out, so recording a
// change costs no heap allocation. When every node is back in the pool, the blocks beyond the
// first are released, so a burst does not keep its memory for the life of the program.
#pragma once

#include <cstdint>

#include "term/emulator/IpTerminalTypes.h"

namespace qorm {

struct TIpRectNode {
    TIpRectNode* Next;
    TIpRect Rect;
};

constexpr std::int32_t RectNodesPerBlock = 200;

// A node from the head of the free list (a new block is allocated when it is empty).
TIpRectNode* AllocRectNode();
// Allocates one block and puts its nodes on the free list, first node first.
void AllocRectNodeBlock();
// Returns a node to the head of the free list.
void FreeRectNode(TIpRectNode* Node);
// Frees every block (program shut-down; also run automatically at exit). Nodes still in lists
// are released with their blocks.
void FreeRectNodePool();

// Links a node with Rect at the head of List.
void PushInvalidRect(TIpRectNode*& List, const TIpRect& Rect);
// False on an empty list; else unlinks the first node, copies its rectangle out, frees the node.
bool PopInvalidRect(TIpRectNode*& List, TIpRect& Rect);
// False when First is nullptr (Rect untouched); else copies the first rectangle out.
bool PeekInvalidRect(const TIpRectNode* First, TIpRect& Rect);
// First's rectangle becomes the bounding rectangle of the whole list; the followers are freed.
void MergeInvalidRects(TIpRectNode* First);

// Pool figures, for tests and diagnostics.
std::int32_t RectNodeBlockCount();
std::int32_t RectNodesInUse();

} // namespace qorm
