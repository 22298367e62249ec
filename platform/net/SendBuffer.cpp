/*
 * Append copies bytes into the last block and opens a new 64 KiB block when that one is full.
 * Front exposes the unsent part of the first block, and Consume advances head_ through the blocks.
 * One drained block is kept as spare_, so NewBlock can reuse it instead of allocating.
 */
#include "platform/net/SendBuffer.h"

#include <algorithm>
#include <cstring>

namespace qorm {

TSendBuffer::TBlock TSendBuffer::NewBlock()
{
    TBlock b;
    b.bytes = spare_ ? std::move(spare_) : std::make_unique<char[]>(kBlockSize);
    return b;
}

void TSendBuffer::Append(const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        if (blocks_.empty() || blocks_.back().used == kBlockSize)
            blocks_.push_back(NewBlock());
        TBlock& b = blocks_.back();
        // Example: a block with 65000 of 65536 bytes used and 1000 to append takes 536 here; the
        // loop then opens a new block for the other 464.
        const size_t take = std::min(n, kBlockSize - b.used);
        std::memcpy(b.bytes.get() + b.used, p, take);
        b.used += take;
        p += take;
        n -= take;
        size_ += take;
    }
}

std::span<const char> TSendBuffer::Front() const
{
    if (blocks_.empty())
        return {};
    const TBlock& b = blocks_.front();
    return {b.bytes.get() + head_, b.used - head_};
}

void TSendBuffer::Consume(size_t n)
{
    // Clamping to size_ keeps the loop from touching blocks_.front() of an empty deque when more
    // is consumed than is queued.
    n = std::min(n, size_);
    size_ -= n;
    while (n > 0) {
        TBlock& b = blocks_.front();
        const size_t take = std::min(n, b.used - head_);
        head_ += take;
        n -= take;
        if (head_ == b.used) {
            if (!spare_)
                spare_ = std::move(b.bytes);
            blocks_.pop_front();
            head_ = 0;
        }
    }
}

void TSendBuffer::Clear()
{
    // spare_ is left as it is, so a block drained earlier still serves the next Append.
    blocks_.clear();
    head_ = 0;
    size_ = 0;
}

} // namespace qorm
