// TCharQueue: a growable, always zero-terminated character buffer; the character-set map builds
// each run of a draw script in it.
#pragma once

#include <cstdint>
#include <memory>

namespace qorm {

class TCharQueue {
public:
    static constexpr std::int32_t Step = 32;

    TCharQueue();
    TCharQueue(const TCharQueue&) = delete;
    TCharQueue& operator=(const TCharQueue&) = delete;

    void AddChar(char Ch);
    // Empties the text; the buffer stays allocated.
    void Reset() noexcept;
    // A new zero-terminated copy of the text up to its first zero byte.
    std::unique_ptr<char[]> CopyText() const;

    const char* Text() const noexcept { return Buffer.get(); }
    std::int32_t Count() const noexcept { return Length; }
    std::int32_t Capacity() const noexcept { return Allocated; }

private:
    std::int32_t Allocated;
    std::int32_t Length;
    std::unique_ptr<char[]> Buffer;
};

} // namespace qorm
