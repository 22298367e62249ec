/*
 * The queued bytes live in Block, between ReadPos and WritePos, and every operation puts ReadPos
 * back at BlockStart. Writers either Append, or call ReserveTail and then CommitTail. Readers take
 * HeadPtr and then Discard what they used. GrowFor doubles the capacity as needed. Emptied shrinks
 * a block larger than 64 KiB back to 64 bytes once the queue runs empty.
 */
#include "term/emulator/IpByteQueue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "term/emulator/IpTerminalTypes.h"

namespace qorm {

namespace {
constexpr std::int64_t InitialCapacity = 64;
// Past this a queue that runs empty gives its block back.
constexpr std::int64_t KeptCapacity = 64 * 1024;
// The largest multiple of 64 that a 32-bit count can hold.
constexpr std::int64_t MaxCapacity = INT32_MAX & ~std::int64_t(63);
} // namespace

TaaByteQueue::TaaByteQueue()
{
    SetCapacity(std::int32_t(InitialCapacity));
}

TaaByteQueue::~TaaByteQueue() = default;

void TaaByteQueue::RaiseQueueUnderflow(std::int32_t Queued, std::int32_t Requested)
{
    throw EIpTerminalError("Not enough data in queue (" + std::to_string(Queued) + " bytes) to satisfy read request (" +
                           std::to_string(Requested) + " bytes)");
}

void TaaByteQueue::SetCapacity(std::int32_t Value)
{
    const std::int64_t count = Count();
    // For example, Value 100 with 10 bytes queued: 100 + 63 = 163, rounded down to a multiple of
    // 64 gives 128.
    const std::int64_t c = (std::max<std::int64_t>(Value, count) + 63) & ~std::int64_t(63);
    const std::int64_t capacity = std::clamp(c, InitialCapacity, MaxCapacity);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[std::size_t(capacity)]);
    // The queued bytes are copied from ReadPos before the swap; the old block is freed when block
    // goes out of scope.
    if (count > 0)
        std::memcpy(block.get(), ReadPos, std::size_t(count));
    Block.swap(block);
    BlockStart = Block.get();
    BlockEnd = BlockStart + capacity;
    ReadPos = BlockStart;
    WritePos = BlockStart + count;
}

void TaaByteQueue::GrowFor(std::int32_t Count)
{
    // A negative count is counted as zero.
    const std::int64_t need = std::int64_t(this->Count()) + std::max(Count, 0);
    if (need > MaxCapacity)
        throw std::bad_alloc();
    std::int64_t capacity = Capacity();
    if (capacity >= need)
        return;
    while (capacity < need)
        capacity = std::min(capacity * 2, MaxCapacity);
    SetCapacity(std::int32_t(capacity));
}

void TaaByteQueue::Append(const void* Data, std::int32_t Count)
{
    if (Count <= 0)
        return;
    GrowFor(Count);
    std::memcpy(WritePos, Data, std::size_t(Count));
    WritePos += Count;
}

std::uint8_t* TaaByteQueue::ReserveTail(std::int32_t Count)
{
    GrowFor(Count);
    return WritePos;
}

void TaaByteQueue::CommitTail(std::int32_t Count)
{
    // A negative count adds nothing, and no count can move WritePos past BlockEnd.
    WritePos += std::clamp<std::int64_t>(Count, 0, BlockEnd - WritePos);
}

std::uint8_t* TaaByteQueue::HeadPtr(std::int32_t Count)
{
    // Nothing is removed here; the caller calls Discard once it has read the bytes.
    if (this->Count() < Count)
        RaiseQueueUnderflow(this->Count(), Count);
    return ReadPos;
}

void TaaByteQueue::Discard(std::int32_t Count)
{
    const std::int32_t queued = this->Count();
    if (queued < Count)
        RaiseQueueUnderflow(queued, Count);
    if (Count <= 0)
        return;
    // What is left moves to the block's start, so each Discard costs time in proportion to the
    // bytes that remain.
    std::memmove(BlockStart, ReadPos + Count, std::size_t(queued - Count));
    ReadPos = BlockStart;
    WritePos = BlockStart + (queued - Count);
    if (WritePos == ReadPos)
        Emptied();
}

void TaaByteQueue::MakeEmpty()
{
    ReadPos = BlockStart;
    WritePos = BlockStart;
    Emptied();
}

void TaaByteQueue::Emptied()
{
    // Only a block larger than 64 KiB is given back.
    if (Capacity() > KeptCapacity)
        SetCapacity(std::int32_t(InitialCapacity));
}

} // namespace qorm
