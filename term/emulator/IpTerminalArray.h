// A rectangular array of fixed-size items (1, 2 or 4 bytes), one per character cell of a
// terminal screen and its scroll-back. The buffer keeps one per cell property.
//
// Rows and columns are 0-based here. Each row occupies a whole number of 32-bit words: its
// stride is the column count rounded up (to 4 items for 1-byte items, to 2 for 2-byte items);
// the slots between ColCount and the stride are spare. Rows are reached through a row table,
// so scrolling a band rotates row indexes instead of moving cells; the items of one row are
// always contiguous. Positions outside the array are ignored (nothing is written, GetItemPtr
// gives nullptr); counts are clipped at the end of the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorm {

class TIpTerminalArray {
public:
    // ItemSize 1, 2 or 4; any other value is taken as 1. No storage until both counts are set.
    explicit TIpTerminalArray(std::int32_t ItemSize);
    ~TIpTerminalArray();
    TIpTerminalArray(const TIpTerminalArray&) = delete;
    TIpTerminalArray& operator=(const TIpTerminalArray&) = delete;

    std::int32_t ColCount() const { return ColCount_; }
    std::int32_t RowCount() const { return RowCount_; }
    std::int32_t ItemSize() const { return ItemSize_; }
    // Item slots per row; -1 while there is no storage.
    std::int32_t Stride() const { return Stride_; }
    bool HasStorage() const { return Storage != nullptr; }
    // The default item, zero-extended.
    std::uint32_t DefaultItem() const { return DefaultItem_; }

    // Column count: a change that keeps the stride keeps the storage (the spare slots keep
    // their items); otherwise the storage is rebuilt keeping the left columns of every row.
    void taSetColCount(std::int32_t Value);
    // Row count: the storage is rebuilt keeping the bottom rows; new rows enter at the top.
    void taSetRowCount(std::int32_t Value);

    // Reads ItemSize bytes at Item as the item written into cleared and vacated cells.
    void SetDefaultItem(const void* Item);
    // Every row, spare slots included, takes the default item.
    void Clear();
    // Items FirstCol..LastCol of the row take the default item.
    void ClearItems(std::int32_t Row, std::int32_t FirstCol, std::int32_t LastCol);
    // Removes Count items at Col; the rest of the row shifts left, default items enter at the end.
    void DeleteItems(std::int32_t Count, std::int32_t Row, std::int32_t Col);
    // Opens Count default items at Col; the rest of the row shifts right, items past the end are lost.
    void InsertItems(std::int32_t Count, std::int32_t Row, std::int32_t Col);
    // Copies Count items from Items into the row from Col on (clipped at the row end).
    void WriteItems(const void* Items, std::int32_t Count, std::int32_t Row, std::int32_t Col);
    // Writes the one item at Item into Count cells of the row from Col on (clipped).
    void WriteDupItems(const void* Item, std::int32_t Count, std::int32_t Row, std::int32_t Col);
    // Every in-use item equal to *OldItem becomes *NewItem (spare slots are left alone).
    void ReplaceItems(const void* OldItem, const void* NewItem);
    // Scrolls rows FirstRow..LastRow (swapped when reversed) up by Count (down when negative);
    // vacated rows take the default item; a count beyond the band clears the band.
    void ScrollRows(std::int32_t Count, std::int32_t FirstRow, std::int32_t LastRow);
    // Address of the item; nullptr without storage or outside the array.
    const void* GetItemPtr(std::int32_t Row, std::int32_t Col) const;

    // Unchecked start of a row for the buffer's hot paths: storage present, 0 <= Row < RowCount.
    const std::byte* RowPtr(std::int32_t Row) const { return Storage + RowOffset(Row); }
    std::byte* RowPtr(std::int32_t Row) { return Storage + RowOffset(Row); }

private:
    std::size_t RowOffset(std::int32_t Row) const { return std::size_t(Map[Row]) * RowBytes; }

    struct FreeDeleter {
        void operator()(std::byte* p) const;
    };

    // Fills logical rows FirstRow..LastRow whole (spare slots included) with the default item.
    void taClearRows(std::int32_t FirstRow, std::int32_t LastRow);
    // Reallocation step of the two count setters; Stride -1 = compute it from ColCount.
    void taGrowArray(std::int32_t NewRowCount, std::int32_t NewColCount, std::int32_t NewStride);
    void FillItems(std::byte* At, std::int64_t Count) const;
    // Opens (Insert) or closes Count items at Col, clipped to the row.
    void ShiftItems(std::int32_t Count, std::int32_t Row, std::int32_t Col, bool Insert);
    static std::int32_t StrideFor(std::int32_t ItemSize, std::int32_t ColCount);

    std::int32_t Stride_ = -1;
    std::int32_t ColCount_ = 0;
    std::uint32_t DefaultItem_ = 0;
    std::unique_ptr<std::byte[], FreeDeleter> Block;
    std::byte* Storage = nullptr;
    std::int32_t ItemSize_ = 1;
    std::int32_t RowCount_ = 0;
    std::size_t RowBytes = 0;
    // Physical row of each logical row: Map points at RowCount entries inside MapStore, which
    // holds twice as many, so scrolling the whole array up (a line feed on the last row) only
    // advances Map; the entries are moved back to the front once the slack is used up.
    std::vector<std::int32_t> MapStore;
    std::int32_t* Map = nullptr;
};

} // namespace qorm
