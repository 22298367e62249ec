/*
 * Keeps the cells in one malloc block of RowCount rows, each RowBytes long, and reaches each
 * logical row through Map, a window of RowCount physical indexes inside MapStore. The count
 * setters hand resizing to taGrowArray, which builds a new block and row table, swaps them in and
 * copies the kept cells. Cell operations bounds-check their row and column, and vacated cells are
 * filled through FillItems with the default item. Scrolling only permutes Map entries and clears
 * the vacated rows; the cells themselves stay where they are.
 */
#include "term/emulator/IpTerminalArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qorm {

void TIpTerminalArray::FreeDeleter::operator()(std::byte* p) const
{
    std::free(p);
}

TIpTerminalArray::TIpTerminalArray(std::int32_t ItemSize)
    : ItemSize_(ItemSize == 2 || ItemSize == 4 ? ItemSize : 1)
{
}

TIpTerminalArray::~TIpTerminalArray() = default;

std::int32_t TIpTerminalArray::StrideFor(std::int32_t ItemSize, std::int32_t ColCount)
{
    // Negative counts become 0. With 1-byte items, 81 columns round to 84; with 2-byte items, to
    // 82; with 4-byte items they stay 81. That gives 84, 164 and 324 bytes per row.
    std::int64_t c = std::max<std::int64_t>(ColCount, 0);
    if (ItemSize == 1)
        c = (c + 3) & ~std::int64_t(3);
    else if (ItemSize == 2)
        c = (c + 1) & ~std::int64_t(1);
    // Rounding can push c past INT32_MAX, which is reported as an allocation failure.
    if (c > INT32_MAX)
        throw std::bad_alloc();
    return std::int32_t(c);
}

void TIpTerminalArray::taSetColCount(std::int32_t Value)
{
    if (Value == ColCount_)
        return;
    // The count is stored only after taGrowArray returns: it reads ColCount_ as the old width, and
    // a throw leaves the old state whole.
    taGrowArray(RowCount_, Value, -1);
    ColCount_ = Value;
}

void TIpTerminalArray::taSetRowCount(std::int32_t Value)
{
    if (Value == RowCount_)
        return;
    // Passing the current stride keeps the row width; with no storage Stride_ is -1, so the stride
    // is then computed from ColCount_.
    taGrowArray(Value, ColCount_, Stride_);
    RowCount_ = Value;
}

void TIpTerminalArray::taGrowArray(std::int32_t NewRowCount, std::int32_t NewColCount, std::int32_t NewStride)
{
    if (NewStride < 0)
        NewStride = StrideFor(ItemSize_, NewColCount);
    if (NewRowCount <= 0 || NewStride <= 0) {
        // An array without rows or columns holds no storage; the counts are still recorded by
        // the setter, and the first size that has both allocates.
        Block.reset();
        Storage = nullptr;
        MapStore.clear();
        Map = nullptr;
        RowBytes = 0;
        Stride_ = -1;
        return;
    }
    // With the same rows and stride over live storage there is nothing to rebuild, which is how a
    // column change within the stride keeps its cells.
    if (Storage && NewRowCount == RowCount_ && NewStride == Stride_)
        return;

    const std::size_t rowBytes = std::size_t(NewStride) * std::size_t(ItemSize_);
    // Guards the multiplication in the allocation below.
    if (rowBytes > SIZE_MAX / std::size_t(NewRowCount))
        throw std::bad_alloc();
    std::unique_ptr<std::byte[], FreeDeleter> block(static_cast<std::byte*>(std::malloc(rowBytes * std::size_t(NewRowCount))));
    if (!block)
        throw std::bad_alloc();
    // Twice RowCount entries give ScrollRows its slack; only the first half starts as the identity
    // map.
    std::vector<std::int32_t> mapStore(2 * static_cast<std::size_t>(NewRowCount));
    for (std::int32_t r = 0; r < NewRowCount; ++r)
        mapStore[std::size_t(r)] = r;

    // The rows kept are the bottom ones: the last old row goes to the last new row.
    const std::int32_t keptRows = Storage ? std::min(RowCount_, NewRowCount) : 0;
    // Only columns present in both the old and new width are copied: going from 80 old columns to
    // 40 new 1-byte columns copies 40 bytes per row.
    const std::size_t keptBytes = std::size_t(std::clamp(std::min(ColCount_, NewColCount), 0, NewStride)) * std::size_t(ItemSize_);
    const std::int32_t oldRowCount = RowCount_;
    const std::size_t oldRowBytes = RowBytes;
    const std::int32_t* oldMap = Map;
    std::byte* oldStorage = Storage;
    // Both allocations are done before anything is swapped in, so a bad_alloc above leaves the
    // array unchanged.
    std::swap(Block, block); // `block` now owns the old storage until this returns
    MapStore.swap(mapStore); // and `mapStore` the old row table
    Storage = Block.get();
    Map = MapStore.data();
    RowBytes = rowBytes;
    Stride_ = NewStride;
    // Set before Clear, which sizes its fill from RowCount_ and Stride_.
    RowCount_ = NewRowCount; // the setter stores the same value afterwards
    // The new rows are in order: one fill covers them all.
    Clear();
    // Going from 5 old rows to 3 new ones, old rows 4, 3, 2 go to new rows 2, 1, 0. Going from 3
    // to 5, old rows 2, 1, 0 go to new rows 4, 3, 2, and new rows 0 and 1 keep the default.
    for (std::int32_t i = 1; i <= keptRows; ++i) {
        const std::byte* from = oldStorage + std::size_t(oldMap[oldRowCount - i]) * oldRowBytes;
        std::memcpy(RowPtr(NewRowCount - i), from, keptBytes);
    }
}

void TIpTerminalArray::SetDefaultItem(const void* Item)
{
    // Only ItemSize bytes are read; 1- and 2-byte items are zero-extended, and 4 bytes are copied
    // as they lie.
    switch (ItemSize_) {
    case 1: {
        std::uint8_t v;
        std::memcpy(&v, Item, 1);
        DefaultItem_ = v;
        break;
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, Item, 2);
        DefaultItem_ = v;
        break;
    }
    default:
        std::memcpy(&DefaultItem_, Item, 4);
        break;
    }
}

void TIpTerminalArray::FillItems(std::byte* At, std::int64_t Count) const
{
    if (Count <= 0)
        return;
    switch (ItemSize_) {
    case 1:
        std::memset(At, int(DefaultItem_ & 0xFF), std::size_t(Count));
        break;
    default: {
        // One item, then copies of what is filled already: a few block copies instead of a
        // loop per item, which costs when the code is instrumented (fuzzing, coverage).
        const std::size_t total = std::size_t(Count) * std::size_t(ItemSize_);
        if (ItemSize_ == 2) {
            const auto v = std::uint16_t(DefaultItem_);
            std::memcpy(At, &v, 2);
        } else {
            std::memcpy(At, &DefaultItem_, 4);
        }
        // Each pass copies from the filled prefix without overlap; ItemSize 2 with Count 5 (10
        // bytes) fills 2 bytes, then 4, then 8, then the last 2.
        for (std::size_t done = std::size_t(ItemSize_); done < total; done *= 2)
            std::memcpy(At + done, At, std::min(done, total - done));
        break;
    }
    }
}

void TIpTerminalArray::taClearRows(std::int32_t FirstRow, std::int32_t LastRow)
{
    // Goes through RowPtr, so the rows are logical ones, each filled over its whole stride.
    for (std::int32_t r = FirstRow; r <= LastRow; ++r)
        FillItems(RowPtr(r), Stride_);
}

void TIpTerminalArray::Clear()
{
    // One fill over the block covers every physical row, whatever order Map holds.
    if (Storage)
        FillItems(Storage, std::int64_t(Stride_) * RowCount_);
}

void TIpTerminalArray::ClearItems(std::int32_t Row, std::int32_t FirstCol, std::int32_t LastCol)
{
    if (!Storage || Row < 0 || Row >= RowCount_)
        return;
    FirstCol = std::max(FirstCol, 0);
    // Clipped to ColCount_, so spare slots are never cleared here.
    LastCol = std::min(LastCol, ColCount_ - 1);
    if (LastCol < FirstCol)
        return;
    FillItems(RowPtr(Row) + std::size_t(FirstCol) * ItemSize_, std::int64_t(LastCol) - FirstCol + 1);
}

void TIpTerminalArray::ShiftItems(std::int32_t Count, std::int32_t Row, std::int32_t Col, bool Insert)
{
    if (!Storage || Row < 0 || Row >= RowCount_ || Col < 0 || Col >= ColCount_ || Count <= 0)
        return;
    // Deleting 3 items at Col 2 in a 10-column row gives room 8 and n 3: items 5..9 move to 2..6,
    // and 7..9 take the default. Inserting 5 at Col 7 gives n 3: nothing moves, and 7..9 take the
    // default.
    const std::int32_t room = ColCount_ - Col;
    const std::int32_t n = std::min(Count, room);
    std::byte* at = RowPtr(Row) + std::size_t(Col) * ItemSize_;
    const std::size_t isz = std::size_t(ItemSize_);
    const std::size_t moved = std::size_t(room - n) * isz;
    if (Insert) {
        // memmove, since source and destination overlap within the row.
        std::memmove(at + std::size_t(n) * isz, at, moved);
        FillItems(at, n);
    } else {
        std::memmove(at, at + std::size_t(n) * isz, moved);
        FillItems(at + moved, n);
    }
}

void TIpTerminalArray::DeleteItems(std::int32_t Count, std::int32_t Row, std::int32_t Col)
{
    ShiftItems(Count, Row, Col, false);
}

void TIpTerminalArray::InsertItems(std::int32_t Count, std::int32_t Row, std::int32_t Col)
{
    ShiftItems(Count, Row, Col, true);
}

void TIpTerminalArray::WriteItems(const void* Items, std::int32_t Count, std::int32_t Row, std::int32_t Col)
{
    if (!Storage || Row < 0 || Row >= RowCount_ || Col < 0 || Col >= ColCount_ || Count <= 0)
        return;
    // A count beyond the row end is cut to the columns left; Items must hold at least n items.
    const std::int32_t n = std::min(Count, ColCount_ - Col);
    std::memcpy(RowPtr(Row) + std::size_t(Col) * ItemSize_, Items, std::size_t(n) * ItemSize_);
}

void TIpTerminalArray::WriteDupItems(const void* Item, std::int32_t Count, std::int32_t Row, std::int32_t Col)
{
    if (!Storage || Row < 0 || Row >= RowCount_ || Col < 0 || Col >= ColCount_ || Count <= 0)
        return;
    const std::int32_t n = std::min(Count, ColCount_ - Col);
    std::byte* at = RowPtr(Row) + std::size_t(Col) * ItemSize_;
    switch (ItemSize_) {
    case 1: {
        // The item is read by memcpy, so Item need not be aligned for its type.
        std::uint8_t v;
        std::memcpy(&v, Item, 1);
        std::memset(at, v, std::size_t(n));
        break;
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, Item, 2);
        std::fill_n(reinterpret_cast<std::uint16_t*>(at), n, v);
        break;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, Item, 4);
        std::fill_n(reinterpret_cast<std::uint32_t*>(at), n, v);
        break;
    }
    }
}

namespace {
template <class T>
void ReplaceInRow(std::byte* row, std::int32_t count, const void* oldItem, const void* newItem)
{
    // Read into locals, so OldItem or NewItem may point into the row being rewritten.
    T o, n;
    std::memcpy(&o, oldItem, sizeof(T));
    std::memcpy(&n, newItem, sizeof(T));
    std::replace(reinterpret_cast<T*>(row), reinterpret_cast<T*>(row) + count, o, n);
}
} // namespace

void TIpTerminalArray::ReplaceItems(const void* OldItem, const void* NewItem)
{
    if (!Storage)
        return;
    for (std::int32_t r = 0; r < RowCount_; ++r) {
        std::byte* row = RowPtr(r);
        switch (ItemSize_) {
        case 1: ReplaceInRow<std::uint8_t>(row, ColCount_, OldItem, NewItem); break;
        case 2: ReplaceInRow<std::uint16_t>(row, ColCount_, OldItem, NewItem); break;
        default: ReplaceInRow<std::uint32_t>(row, ColCount_, OldItem, NewItem); break;
        }
    }
}

void TIpTerminalArray::ScrollRows(std::int32_t Count, std::int32_t FirstRow, std::int32_t LastRow)
{
    if (!Storage || Count == 0)
        return;
    if (LastRow < FirstRow)
        std::swap(FirstRow, LastRow);
    // A band reaching outside the array is limited to it.
    const std::int32_t top = std::max(FirstRow, 0);
    const std::int32_t bottom = std::min(LastRow, RowCount_ - 1);
    if (top > bottom)
        return;
    // One less than the rows in the band, so a Count equal to the band's height takes the clearing
    // path.
    const std::int64_t span = std::int64_t(bottom) - top;
    std::int32_t* first = Map + top;
    std::int32_t* last = Map + bottom + 1;
    // The fast path runs only when the whole array scrolls up by fewer rows than it has. With
    // RowCount 4 and Map at offset 0 holding 0 1 2 3, Count 1 copies entry 0 to slot 4, advances
    // Map so it reads 1 2 3 0, and clears logical row 3.
    if (Count > 0 && Count <= span && top == 0 && bottom == RowCount_ - 1) {
        // The whole array scrolls up: the first Count rows move behind the last one.
        const std::size_t rows = std::size_t(RowCount_);
        // With a MapStore of 8 and RowCount 4, after four such scrolls Map sits at offset 4; the
        // next scroll needs 4 + 4 + 1 = 9 slots, so the table is first moved back to the front.
        if (std::size_t(Map - MapStore.data()) + rows + std::size_t(Count) > MapStore.size()) {
            std::memmove(MapStore.data(), Map, rows * sizeof *Map);
            Map = MapStore.data();
        }
        std::memcpy(Map + rows, Map, std::size_t(Count) * sizeof *Map);
        Map += Count;
        taClearRows(bottom - Count + 1, bottom);
    } else if (Count > 0) {
        if (Count <= span) {
            // The first Count entries rotate to the bottom of the band, and those rows are
            // cleared.
            std::rotate(first, first + Count, last);
            taClearRows(bottom - Count + 1, bottom);
        } else {
            taClearRows(top, bottom);
        }
    } else {
        const std::int64_t m = -std::int64_t(Count);
        if (m <= span) {
            // The last m entries rotate to the top: band 2..6 with m 2 brings rows 5 and 6 to
            // positions 2 and 3, then clears them.
            std::rotate(first, last - m, last);
            taClearRows(top, top + std::int32_t(m) - 1);
        } else {
            taClearRows(top, bottom);
        }
    }
}

const void* TIpTerminalArray::GetItemPtr(std::int32_t Row, std::int32_t Col) const
{
    // Checks Col against Stride_, not ColCount_, so spare slots are reachable here.
    if (!Storage || Row < 0 || Row >= RowCount_ || Col < 0 || Col >= Stride_)
        return nullptr;
    return RowPtr(Row) + std::size_t(Col) * ItemSize_;
}

} // namespace qorm
