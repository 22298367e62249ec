// A growable first-in first-out byte store: a terminal window keeps here the bytes it received
// (and the bytes it writes to itself) until its emulator has processed them.
//
// The queued bytes always start at the block's start. The capacity is a multiple of 64, at
// least 64, and doubles as needed; once the queue is emptied after growing past 64 KiB it
// goes back to 64 bytes, so one burst does not hold its memory for good. Counts are 32-bit;
// a negative count does nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace qorm {

class TaaByteQueue {
public:
    TaaByteQueue();
    ~TaaByteQueue();
    TaaByteQueue(const TaaByteQueue&) = delete;
    TaaByteQueue& operator=(const TaaByteQueue&) = delete;

    // Copies Count bytes to the tail, growing first.
    void Append(const void* Data, std::int32_t Count);
    // Grows for Count more bytes and returns the tail; the caller copies up to Count bytes
    // there and then calls CommitTail.
    std::uint8_t* ReserveTail(std::int32_t Count);
    // Adds Count bytes written at the tail (never more than the room there).
    void CommitTail(std::int32_t Count);
    std::int32_t Count() const { return std::int32_t(WritePos - ReadPos); }
    std::int32_t Capacity() const { return std::int32_t(BlockEnd - BlockStart); }
    // The oldest byte; raises the underflow error when fewer than Count bytes are queued.
    std::uint8_t* HeadPtr(std::int32_t Count);
    // Drops the Count oldest bytes; raises the underflow error when fewer are queued.
    void Discard(std::int32_t Count);
    void MakeEmpty();
    // The capacity becomes the larger of Value and Count, rounded up to a multiple of 64.
    void SetCapacity(std::int32_t Value);

private:
    [[noreturn]] static void RaiseQueueUnderflow(std::int32_t Queued, std::int32_t Requested);
    void GrowFor(std::int32_t Count);
    void Emptied();

    std::uint8_t* ReadPos = nullptr;
    std::uint8_t* WritePos = nullptr;
    std::uint8_t* BlockStart = nullptr;
    std::uint8_t* BlockEnd = nullptr;
    std::unique_ptr<std::uint8_t[]> Block;
};

} // namespace qorm
