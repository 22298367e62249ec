/*
 * A character buffer that grows in 32-byte steps and keeps a zero after the last character. Length
 * never counts that terminator and always stays below Allocated.
 */
#include "term/emulator/CharQueue.h"

#include <cstring>

namespace qorm {

TCharQueue::TCharQueue() : Allocated(Step), Length(0), Buffer(new char[Step])
{
    Buffer[0] = '\0';
}

void TCharQueue::AddChar(char Ch)
{
    // Growth comes when only the terminator's byte is left. At 32 allocated and 31 used, the
    // buffer grows to 64 and the 31 characters are copied before the new one is added.
    if (Length + 1 == Allocated) {
        std::unique_ptr<char[]> Larger(new char[Allocated + Step]);
        std::memcpy(Larger.get(), Buffer.get(), static_cast<std::size_t>(Length));
        Buffer = std::move(Larger);
        Allocated += Step;
    }
    Buffer[Length++] = Ch;
    Buffer[Length] = '\0';
}

void TCharQueue::Reset() noexcept
{
    Length = 0;
    Buffer[0] = '\0';
}

std::unique_ptr<char[]> TCharQueue::CopyText() const
{
    std::unique_ptr<char[]> Copy(new char[static_cast<std::size_t>(Length) + 1]);
    // The copy stops at the first zero byte, so it never exceeds the Length + 1 bytes allocated.
    std::memcpy(Copy.get(), Buffer.get(), std::strlen(Buffer.get()) + 1);
    return Copy;
}

} // namespace qorm
