// The bytes a socket still has to send, in order: a queue of fixed-size blocks, so a large
// remainder is copied once and never moved again while it drains. Qt-free.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>

namespace qorm {

class TSendBuffer {
public:
    static constexpr size_t kBlockSize = 64 * 1024;

    void Append(const void* data, size_t n);
    // The bytes at the head that lie in one piece (empty when nothing is queued).
    std::span<const char> Front() const;
    // Drops n bytes from the head; n may span blocks and is clamped to Size().
    void Consume(size_t n);
    void Clear();
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    struct TBlock {
        std::unique_ptr<char[]> bytes;
        size_t used = 0; // bytes written into the block
    };
    TBlock NewBlock();

    std::deque<TBlock> blocks_;
    size_t head_ = 0; // bytes of blocks_.front() already sent
    size_t size_ = 0;
    std::unique_ptr<char[]> spare_; // one drained block kept for the next append
};

} // namespace qorm
