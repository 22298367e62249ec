/*
 * Keeps a terminal's text grid as five parallel row arrays (characters, char sets, attributes,
 * fore and back colours) that always share one size and change together; the screen is the last
 * RowCount_ of SVRowCount_ rows and the rows above it are scroll-back. The cursor and the scroll
 * region are held in 0-based internal rows and columns, and the tbCvt functions turn them into
 * 1-based external ones, either from the screen's top or from the region's corner. Text enters
 * through WriteString, which writes runs in one piece and leaves wraps and insert mode to
 * WriteChar. Every change widens a single pending bounding rectangle that GetInvalidRect hands out
 * and clears. Cursor-moved events are held while UpdateDepth is above zero and fired once by the
 * outermost EndUpdate.
 */
#include "term/emulator/IpTerminalBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qorm {

namespace {

// Brings a 64-bit result back into the int32 range instead of letting it wrap: INT32_MAX plus 1
// gives INT32_MAX.
std::int32_t Saturate(std::int64_t v)
{
    return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Clamps to lo..hi; an empty range (only while the constructor sizes the buffer from zero)
// gives hi.
std::int32_t Limit(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    // Example of the empty range: v -3, lo 0, hi -1 gives max(-3, 0) = 0, then min(0, -1) = -1.
    return std::int32_t(std::min(std::max(v, lo), hi));
}

// Colours in pairs of 64-bit words: the compiler vectorises this at -O2, fill_n of 32-bit
// items it does not.
void FillColors(TColor* At, std::size_t Count, TColor Value)
{
    std::size_t i = 0;
    // A zero colour is all zero bytes, so one memset covers it.
    if (Value == 0) {
        std::memset(At, 0, Count * sizeof(TColor));
        return;
    }
    // Both halves hold Value, so the word is right whatever the machine's byte order.
    const std::uint64_t pair = (std::uint64_t(Value) << 32) | Value;
    for (; i + 2 <= Count; i += 2)
        std::memcpy(At + i, &pair, sizeof pair);
    // An odd count leaves one item: with Count 5 the loop fills 0..3 in two words and this fills
    // item 4.
    if (i < Count)
        At[i] = Value;
}

// The setters raise this before changing any field, so a refused size leaves the buffer as it was.
[[noreturn]] void RaiseTooSmall(const char* method)
{
    throw EIpTerminalError(std::string(method) + ": new count too small");
}

// Tab-stop sets: bit k in byte k / 8 at weight 2^(k mod 8). Tests outside the set are false.
bool BitTest(const std::vector<std::uint8_t>& set, std::int64_t k)
{
    // Example: k 10 reads byte 1, bit 2. Negative k and bits past the vector give false instead of
    // reading outside it.
    return k >= 0 && std::size_t(k >> 3) < set.size() && (set[std::size_t(k >> 3)] >> (k & 7)) & 1u;
}

void BitPut(std::vector<std::uint8_t>& set, std::int64_t k, bool on)
{
    // Bits outside the set are ignored, so callers may pass rows or columns that have no stop
    // slot.
    if (k < 0 || std::size_t(k >> 3) >= set.size())
        return;
    std::uint8_t& b = set[std::size_t(k >> 3)];
    const auto m = std::uint8_t(1u << (k & 7));
    b = on ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
}

// A set of NewBits bits keeping the bits below the smaller of the two counts.
void BitRealloc(std::vector<std::uint8_t>& set, std::int32_t OldBits, std::int32_t NewBits)
{
    // Only bits valid in both the old and the new size carry over; a negative count keeps none.
    const std::int32_t keep = std::max(0, std::min(OldBits, NewBits));
    // Rounded up to whole bytes: 80 bits take 10 bytes, 81 take 11.
    std::vector<std::uint8_t> n(std::size_t(std::max(NewBits, 0) + 7) / 8, 0);
    for (std::int32_t k = 0; k < keep; ++k)
        if (BitTest(set, k))
            BitPut(n, k, true);
    // The swap replaces the old set only after the new one is fully built.
    set.swap(n);
}

} // namespace

// Wide mode stores two-byte characters; colours take four bytes per cell, the other arrays one.
TIpTerminalBuffer::TIpTerminalBuffer(bool UseWideChars)
    : UseWideChars_(UseWideChars), Chars(UseWideChars ? 2 : 1), CharSets(1), Attrs(1), ForeColors(4), BackColors(4)
{
    // The arrays get their default items before any sizing, so the rows the setters add are blank
    // in the default rendition.
    tbDefaultRendition();
    // The fields start at zero; the setters bring the buffer to its initial size.
    tbSetSVRowCount(200);
    tbSetColCount(80);
    tbSetRowCount(24);
    tbSetDefaultTabStops();
    SetCursorPosition(1, 1);
    // Set after the move so the first HasCursorMoved reports true even if the home position
    // matched the cursor already.
    CursorMoved = true;
    // The whole screen starts dirty so the first paint draws every cell.
    tbInvalidateScreen();
}

TIpTerminalBuffer::~TIpTerminalBuffer()
{
    TIpRect r;
    // Drains the pending rectangle list node by node.
    while (PopInvalidRect(InvalidRects, r)) {
    }
}

// ---------------------------------------------------------------------------------------------
// Coordinates

std::int32_t TIpTerminalBuffer::FirstVisibleRow() const
{
    // With 200 buffer rows and 24 screen rows the screen starts at internal row 176.
    return Limit(std::int64_t(SVRowCount_) - RowCount_, 0, std::int64_t(SVRowCount_) - 1);
}

// Absolute columns count from column 0, relative ones from the region's left: external 1 with
// RegionLeft 0 is internal 0.
std::int32_t TIpTerminalBuffer::tbCvtToInternalCol(std::int32_t Value, bool Absolute) const
{
    return Saturate(std::int64_t(Value) - 1 + (Absolute ? 0 : RegionLeft));
}

// Absolute rows count from the screen's top, relative ones from RegionTop: with 200 and 24 rows,
// absolute 1 is 176 and 24 is 199.
std::int32_t TIpTerminalBuffer::tbCvtToInternalRow(std::int32_t Value, bool Absolute) const
{
    const std::int64_t base = Absolute ? std::int64_t(SVRowCount_) - RowCount_ : RegionTop;
    return Saturate(std::int64_t(Value) + base - 1);
}

// The inverse of tbCvtToInternalCol: internal 0 is external 1 in absolute addressing.
std::int32_t TIpTerminalBuffer::tbCvtToExternalCol(std::int32_t Value, bool Absolute) const
{
    return Saturate(std::int64_t(Value) + 1 - (Absolute ? 0 : RegionLeft));
}

// Scroll-back rows come out at 0 or below: with 200 and 24 rows, internal 175 is external 0.
std::int32_t TIpTerminalBuffer::tbCvtToExternalRow(std::int32_t Value, bool Absolute) const
{
    const std::int64_t base = Absolute ? std::int64_t(SVRowCount_) - RowCount_ : RegionTop;
    return Saturate(std::int64_t(Value) - base + 1);
}

std::int32_t TIpTerminalBuffer::tbGetOriginRow() const
{
    // The region's top as a screen row: internal 180 on a 200/24 buffer is row 5.
    return tbCvtToExternalRow(RegionTop, true);
}

// ---------------------------------------------------------------------------------------------
// Sizes

void TIpTerminalBuffer::tbReallocBuffers(std::int32_t Rows, std::int32_t Cols)
{
    TIpTerminalArray* const arrays[] = {&Chars, &CharSets, &Attrs, &ForeColors, &BackColors};
    // Each call changes one dimension: tbSetColCount passes the current row total, tbSetSVRowCount
    // the current column count.
    const bool cols = Rows == SVRowCount_;
    std::size_t done = 0;
    try {
        for (; done < std::size(arrays); ++done) {
            if (cols)
                arrays[done]->taSetColCount(Cols);
            else
                arrays[done]->taSetRowCount(Rows);
        }
    } catch (...) {
        // Out of memory part-way: put the arrays already changed back, so that all five keep
        // one size.
        for (std::size_t i = 0; i < done; ++i) {
            // ColCount_ and SVRowCount_ still hold the old sizes, since the setters assign them
            // only after this returns.
            if (cols)
                arrays[i]->taSetColCount(ColCount_);
            else
                arrays[i]->taSetRowCount(SVRowCount_);
        }
        // The caller stops at the exception too, so its tab stops and counts stay unchanged.
        throw;
    }
}

void TIpTerminalBuffer::tbSetColCount(std::int32_t Value)
{
    if (Value == ColCount_)
        return;
    // Below two columns the setter refuses with an exception rather than clamping.
    if (Value < 2)
        RaiseTooSmall("TIpTerminalBuffer.tbSetColCount");
    // The arrays resize first: if that fails nothing else has changed yet.
    tbReallocBuffers(SVRowCount_, Value);
    // Runs before ColCount_ is assigned, since the old count tells BitRealloc which bits to keep.
    BitRealloc(HorzTabStops, ColCount_, Value);
    ColCount_ = Value;
    tbInvalidateScreen();
    if (UseScrollRegion_) {
        // Turning the region off also resets the region width and homes the cursor to the screen's
        // top.
        tbSetUseScrollRegion(false);
    } else {
        // Without a region the cursor goes to column 0 of the screen's first row and the region
        // takes the new width.
        CursorRow = FirstVisibleRow();
        CursorCol = 0;
        CursorMoved = true;
        PendingWrap = false;
        RegionWidth = Value;
    }
}

void TIpTerminalBuffer::tbSetRowCount(std::int32_t Value)
{
    // A row count above the buffer's total is ignored without an error, and the check runs before
    // the minimum check.
    if (Value == RowCount_ || Value > SVRowCount_)
        return;
    if (Value < 2)
        RaiseTooSmall("TIpTerminalBuffer.tbSetRowCount");
    // The region goes off first so that RegionTop and RegionHeight describe the whole screen
    // again.
    if (UseScrollRegion_)
        tbSetUseScrollRegion(false);
    BitRealloc(VertTabStops, RowCount_, Value);
    // Only the choice of rows changes; the arrays keep their size. Example: 200 rows shrinking
    // from 24 to 10 puts the screen top at 190.
    RegionTop = SVRowCount_ - Value;
    // A cursor left in rows that are now scroll-back moves to the new top row: row 180 becomes 190
    // in that example; its column stays.
    if (CursorRow < RegionTop) {
        CursorRow = RegionTop;
        CursorMoved = true;
    }
    RowCount_ = Value;
    RegionHeight = Value;
}

void TIpTerminalBuffer::tbSetSVRowCount(std::int32_t Value)
{
    if (Value == SVRowCount_)
        return;
    if (Value < 2)
        RaiseTooSmall("TIpTerminalBuffer.tbSetSVRowCount");
    if (UseScrollRegion_)
        tbSetUseScrollRegion(false);
    tbReallocBuffers(Value, ColCount_);
    // A total smaller than the screen shrinks the screen with it.
    if (Value < RowCount_) {
        BitRealloc(VertTabStops, RowCount_, Value);
        RowCount_ = Value;
        RegionHeight = Value;
    }
    // The screen stays anchored to the buffer's last rows.
    RegionTop = Value - RowCount_;
    // The cursor keeps its distance from the last row and stays on the screen.
    CursorRow = Limit(std::int64_t(CursorRow) + Value - SVRowCount_, std::int64_t(Value) - RowCount_, std::int64_t(Value) - 1);
    // Assigned last because the cursor expression above needs the old total.
    SVRowCount_ = Value;
    tbInvalidateScreen();
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TIpTerminalBuffer::tbFireOnCursorMovedEvent()
{
    // Nothing fires without a handler or without a pending move.
    if (!OnCursorMoved || !CursorMoved)
        return;
    if (UpdateDepth > 0) {
        // Inside an update batch the event is only owed; EndUpdate pays it once with the final
        // position.
        CursorEventHeld = true;
        return;
    }
    CursorEventHeld = false;
    // CursorMoved stays set here, so HasCursorMoved still reports the move afterwards.
    OnCursorMoved(this, tbGetRow(), tbGetCol());
}

void TIpTerminalBuffer::CancelUpdate()
{
    // Drops a level without firing, but a held event stays held for the outermost EndUpdate.
    if (UpdateDepth > 0)
        --UpdateDepth;
}

void TIpTerminalBuffer::EndUpdate()
{
    // Unmatched calls cannot push the depth below zero.
    if (UpdateDepth > 0)
        --UpdateDepth;
    // Only the call that closes the outermost batch fires, and only if a move was held.
    if (UpdateDepth > 0 || !CursorEventHeld)
        return;
    CursorEventHeld = false;
    if (OnCursorMoved)
        OnCursorMoved(this, tbGetRow(), tbGetCol());
}

void TIpTerminalBuffer::tbMoveTo(std::int32_t Row, std::int32_t Col)
{
    // Internal coordinates, unchecked; an unchanged position still fires if an earlier move is
    // pending.
    if (Row != CursorRow || Col != CursorCol) {
        CursorRow = Row;
        CursorCol = Col;
        CursorMoved = true;
    }
    tbFireOnCursorMovedEvent();
}

void TIpTerminalBuffer::tbSetCol(std::int32_t Value)
{
    PendingWrap = false;
    // Compared before conversion, so asking for the column the cursor reports already moves
    // nothing.
    if (Value == tbGetCol())
        return;
    // Clamped to the buffer's columns, not the region's: 200 on an 80-column buffer gives column
    // 79.
    tbMoveTo(CursorRow, Limit(tbCvtToInternalCol(Value, UseAbsAddress), 0, std::int64_t(ColCount_) - 1));
}

void TIpTerminalBuffer::tbSetRow(std::int32_t Value)
{
    PendingWrap = false;
    if (Value == tbGetRow())
        return;
    // Clamped to the whole buffer, not the screen: on a 200/24 buffer absolute row 0 gives
    // internal 175, a scroll-back row.
    tbMoveTo(Limit(tbCvtToInternalRow(Value, UseAbsAddress), 0, std::int64_t(SVRowCount_) - 1), CursorCol);
}

void TIpTerminalBuffer::SetCursorPosition(std::int32_t Row, std::int32_t Col)
{
    PendingWrap = false;
    // Row before column; outside an update batch each may fire its own event.
    tbSetRow(Row);
    tbSetCol(Col);
}

// One line up or down. At the region's edge row the region scrolls (when allowed); outside the
// region the cursor moves freely up to the screen's (or the buffer's) edge, as on a VT100.
TIpTerminalBuffer::TStep TIpTerminalBuffer::tbStepRow(int Direction, bool Scroll)
{
    const std::int32_t top = RegionTop;
    const std::int32_t bottom = RegionBottom();
    if (Direction < 0) {
        if (CursorRow == top) {
            if (!Scroll)
                return TStep::None;
            tbScrollRows(-1, top, bottom);
            tbInvalidateRect(top, 0, bottom, ColCount_ - 1);
            return TStep::Scrolled;
        }
        // The lowest row the cursor may reach going up: the region top from inside or below the
        // region, the screen top from above the region, else row 0. On a 200/24 buffer with region
        // 180..190, cursor 178 stops at 176.
        const std::int32_t floor = CursorRow > top ? top : (CursorRow >= FirstVisibleRow() ? FirstVisibleRow() : 0);
        if (CursorRow <= floor)
            return TStep::None;
        --CursorRow;
        return TStep::Moved;
    }
    if (CursorRow == bottom) {
        if (!Scroll)
            return TStep::None;
        // Without a scroll region the whole buffer scrolls: the top screen row becomes the
        // newest scroll-back row and the oldest one is lost.
        tbScrollRows(1, UseScrollRegion_ ? top : 0, bottom);
        tbInvalidateRect(top, 0, bottom, ColCount_ - 1);
        return TStep::Scrolled;
    }
    // Going down, a cursor on or above the region stops at its bottom, one below it at the
    // buffer's last row: cursor 195 under region bottom 190 may reach 199.
    const std::int32_t ceiling = CursorRow < bottom ? bottom : SVRowCount_ - 1;
    if (CursorRow >= ceiling)
        return TStep::None;
    ++CursorRow;
    return TStep::Moved;
}

void TIpTerminalBuffer::tbMoveCursorUpDown(int Direction, bool Scroll)
{
    // Only a real move fires: after a scroll the cursor keeps its row and the invalidated
    // rectangle carries the change.
    if (tbStepRow(Direction, Scroll) == TStep::Moved) {
        CursorMoved = true;
        tbFireOnCursorMovedEvent();
    }
}

void TIpTerminalBuffer::tbMoveCursorLeftRight(int Direction, bool Wrap, bool Scroll)
{
    const std::int32_t left = RegionLeft;
    const std::int32_t right = RegionRight();
    if (Direction < 0) {
        // At the region's left edge a wrap steps up a row, scrolling if allowed, and lands on the
        // right edge; without either the cursor stays and no event fires.
        if (CursorCol > left)
            --CursorCol;
        else if (Wrap && tbStepRow(-1, Scroll) != TStep::None)
            CursorCol = right;
        else
            return;
    } else {
        if (CursorCol < right)
            ++CursorCol;
        else if (Wrap && tbStepRow(1, Scroll) != TStep::None)
            CursorCol = left;
        else if (Wrap && Scroll && CursorRow > RegionBottom())
            // The screen's last row, below the region: no line follows and the region is not
            // this row's to scroll, so the text goes on from the row's own left column.
            CursorCol = left;
        else
            return;
    }
    CursorMoved = true;
    tbFireOnCursorMovedEvent();
}

void TIpTerminalBuffer::MoveCursorUp(bool Scroll)
{
    PendingWrap = false;
    tbMoveCursorUpDown(-1, Scroll);
}

void TIpTerminalBuffer::MoveCursorDown(bool Scroll)
{
    PendingWrap = false;
    tbMoveCursorUpDown(1, Scroll);
}

void TIpTerminalBuffer::MoveCursorLeft(bool Wrap, bool Scroll)
{
    PendingWrap = false;
    tbMoveCursorLeftRight(-1, Wrap, Scroll);
}

void TIpTerminalBuffer::MoveCursorRight(bool Wrap, bool Scroll)
{
    PendingWrap = false;
    tbMoveCursorLeftRight(1, Wrap, Scroll);
}

void TIpTerminalBuffer::DoBackspace()
{
    PendingWrap = false;
    // Stops at the region's left edge and never wraps to the row above.
    if (CursorCol > RegionLeft)
        tbMoveTo(CursorRow, CursorCol - 1);
}

void TIpTerminalBuffer::DoCarriageReturn()
{
    PendingWrap = false;
    // Goes to the region's left edge, not to column 0.
    tbMoveTo(CursorRow, RegionLeft);
}

void TIpTerminalBuffer::DoLineFeed()
{
    PendingWrap = false;
    // New-line mode adds a carriage return before the line feed.
    if (UseNewLineMode)
        DoCarriageReturn();
    // At the region's bottom the line feed scrolls.
    MoveCursorDown(true);
}

void TIpTerminalBuffer::DoHorzTab()
{
    PendingWrap = false;
    // Guards a buffer with no columns.
    if (ColCount_ <= 0)
        return;
    const std::int32_t right = RegionRight();
    std::int32_t c = CursorCol + 1;
    // Scans from the next column to the first stop or the right edge: with stops every 8, column 3
    // goes to 8 and 78 to the edge at 79.
    while (c < right && !BitTest(HorzTabStops, c))
        ++c;
    // Taking the larger value keeps a cursor already right of the region from moving left.
    tbMoveTo(CursorRow, std::max(CursorCol, std::min(c, right)));
}

void TIpTerminalBuffer::DoBackHorzTab()
{
    PendingWrap = false;
    if (ColCount_ <= 0)
        return;
    const std::int32_t left = RegionLeft;
    std::int32_t c = CursorCol - 1;
    // With stops every 8, column 10 goes back to 8; from 8 no stop lies between 1 and 7, so the
    // scan ends at the left edge 0.
    while (c > left && !BitTest(HorzTabStops, c))
        --c;
    tbMoveTo(CursorRow, std::min(CursorCol, std::max(c, left)));
}

void TIpTerminalBuffer::DoVertTab()
{
    PendingWrap = false;
    const std::int32_t bottom = RegionBottom();
    const std::int32_t screenTop = SVRowCount_ - RowCount_;
    std::int32_t r = CursorRow + 1;
    // Vertical stops are numbered from the screen's first row, so internal rows are shifted by the
    // screen's top before the test.
    while (r < bottom && !BitTest(VertTabStops, std::int64_t(r) - screenTop))
        ++r;
    tbMoveTo(std::min(r, bottom), CursorCol);
}

void TIpTerminalBuffer::DoBackVertTab()
{
    PendingWrap = false;
    const std::int32_t top = RegionTop;
    const std::int32_t screenTop = SVRowCount_ - RowCount_;
    std::int32_t r = CursorRow - 1;
    while (r > top && !BitTest(VertTabStops, std::int64_t(r) - screenTop))
        --r;
    tbMoveTo(std::max(r, top), CursorCol);
}

bool TIpTerminalBuffer::HasCursorMoved()
{
    // Read and clear, so a polling painter sees each move once.
    const bool moved = CursorMoved;
    CursorMoved = false;
    return moved;
}

// ---------------------------------------------------------------------------------------------
// Writing

template <class Item, class Array>
Item* TIpTerminalBuffer::LinePtr(Array& A, std::int32_t Row) const
{
    // Row is a 1-based screen row: on a 200/24 buffer row 1 is internal 176, row 0 is 175 in
    // scroll-back, and row 25 falls past the end and gives nullptr.
    const std::int64_t r = std::int64_t(Row) + SVRowCount_ - RowCount_ - 1;
    // An array with no storage gives nullptr as well.
    if (r < 0 || r >= SVRowCount_ || !A.HasStorage())
        return nullptr;
    return reinterpret_cast<Item*>(A.RowPtr(std::int32_t(r)));
}

void TIpTerminalBuffer::tbPutChars(const std::uint8_t* Src, std::int32_t Count)
{
    // No bounds checks: WriteString passes only a run that ends before the region's right column.
    const std::int32_t row = CursorRow;
    const std::size_t col = std::size_t(CursorCol);
    if (UseWideChars_) {
        // Wide mode widens each byte to a char16_t of the same value.
        auto* p = reinterpret_cast<char16_t*>(Chars.RowPtr(row)) + col;
        for (std::int32_t i = 0; i < Count; ++i)
            p[i] = char16_t(Src[i]);
    } else {
        std::memcpy(reinterpret_cast<std::uint8_t*>(Chars.RowPtr(row)) + col, Src, std::size_t(Count));
    }
    // Every cell of the run takes the current rendition.
    std::memset(reinterpret_cast<std::uint8_t*>(CharSets.RowPtr(row)) + col, CharSet_, std::size_t(Count));
    std::memset(reinterpret_cast<std::uint8_t*>(Attrs.RowPtr(row)) + col, CharAttrs_.Bits, std::size_t(Count));
    FillColors(reinterpret_cast<TColor*>(ForeColors.RowPtr(row)) + col, std::size_t(Count), ForeColor_);
    FillColors(reinterpret_cast<TColor*>(BackColors.RowPtr(row)) + col, std::size_t(Count), BackColor_);
}

void TIpTerminalBuffer::WriteChar(std::uint8_t Ch)
{
    if (PendingWrap) {
        // The wrap waits for the next character: without auto-wrap it overwrites the last column.
        MoveCursorRight(UseAutoWrap, true);
        PendingWrap = false;
    }
    // Insert mode shifts the rest of the row right by one cell in all five arrays before the
    // write.
    if (UseInsertMode)
        ForEachArray([this](TIpTerminalArray& a) { a.InsertItems(1, CursorRow, CursorCol); });
    const std::int32_t row = CursorRow;
    const std::int32_t col = CursorCol;
    if (UseWideChars_)
        reinterpret_cast<char16_t*>(Chars.RowPtr(row))[col] = Ch;
    else
        reinterpret_cast<std::uint8_t*>(Chars.RowPtr(row))[col] = Ch;
    reinterpret_cast<std::uint8_t*>(CharSets.RowPtr(row))[col] = CharSet_;
    reinterpret_cast<std::uint8_t*>(Attrs.RowPtr(row))[col] = CharAttrs_.Bits;
    reinterpret_cast<TColor*>(ForeColors.RowPtr(row))[col] = ForeColor_;
    reinterpret_cast<TColor*>(BackColors.RowPtr(row))[col] = BackColor_;
    const std::int32_t right = RegionRight();
    // In insert mode the cells up to the right edge moved, so all of them are repainted.
    tbInvalidateCells(row, col, UseInsertMode ? right : col);
    if (col < right) {
        // The common case, a plain move right.
        CursorCol = col + 1;
        CursorMoved = true;
        tbFireOnCursorMovedEvent();
    } else if (UseAutoWrapDelay) {
        PendingWrap = true;
    } else {
        // Immediate wrap; without auto-wrap the cursor stays and the next character overwrites the
        // last column.
        tbMoveCursorLeftRight(1, UseAutoWrap, true);
    }
}

void TIpTerminalBuffer::WriteString(std::string_view S)
{
    // The guard spans the whole string, so the moves of its runs come out as one event.
    TUpdateGuard hold(*this);
    const auto* p = reinterpret_cast<const std::uint8_t*>(S.data());
    std::size_t n = S.size();
    while (n > 0) {
        // The run that lands before the last column, each character followed by a plain move
        // right, is written in one piece; everything else goes through WriteChar.
        const std::int32_t room = RegionRight() - CursorCol;
        // A pending wrap, insert mode, the last column or a cursor past the region's right edge
        // all need WriteChar's handling.
        if (PendingWrap || UseInsertMode || room <= 0) {
            WriteChar(*p++);
            --n;
            continue;
        }
        const std::int32_t k = std::int32_t(std::min<std::size_t>(n, std::size_t(room)));
        const std::int32_t first = CursorCol;
        tbPutChars(p, k);
        tbInvalidateCells(CursorRow, first, first + k - 1);
        CursorCol = first + k;
        CursorMoved = true;
        tbFireOnCursorMovedEvent();
        p += k;
        n -= std::size_t(k);
    }
    hold.Done();
}

// ---------------------------------------------------------------------------------------------
// Editing

void TIpTerminalBuffer::tbClearCells(std::int32_t Row, std::int32_t FirstCol, std::int32_t LastCol)
{
    // Columns are clamped to the buffer; rows outside it and empty ranges change nothing.
    FirstCol = std::max(FirstCol, 0);
    LastCol = std::min(LastCol, ColCount_ - 1);
    if (Row < 0 || Row >= SVRowCount_ || LastCol < FirstCol || !Chars.HasStorage())
        return;
    // One pass over the row's five slices with the blank of each (the erase of a line or a
    // screen is the hot path of a full-screen redraw): no per-array checks or dispatch.
    const std::size_t col = std::size_t(FirstCol);
    const std::size_t n = std::size_t(LastCol - FirstCol + 1);
    // Erased cells take each array's default item, which the rendition setters point at the
    // current char set, attributes and colours, so an erase paints with the current background.
    if (UseWideChars_)
        std::fill_n(reinterpret_cast<char16_t*>(Chars.RowPtr(Row)) + col, n, char16_t(Chars.DefaultItem()));
    else
        std::memset(Chars.RowPtr(Row) + col, int(Chars.DefaultItem()), n);
    std::memset(CharSets.RowPtr(Row) + col, int(CharSets.DefaultItem()), n);
    std::memset(Attrs.RowPtr(Row) + col, int(Attrs.DefaultItem()), n);
    FillColors(reinterpret_cast<TColor*>(ForeColors.RowPtr(Row)) + col, n, ForeColors.DefaultItem());
    FillColors(reinterpret_cast<TColor*>(BackColors.RowPtr(Row)) + col, n, BackColors.DefaultItem());
    tbInvalidateRect(Row, FirstCol, Row, LastCol);
}

void TIpTerminalBuffer::tbScrollRows(std::int32_t Count, std::int32_t FirstRow, std::int32_t LastRow)
{
    // All five arrays scroll alike to stay aligned.
    ForEachArray([&](TIpTerminalArray& a) { a.ScrollRows(Count, FirstRow, LastRow); });
    // The listener gets external absolute rows: the screen's first row is 1 and scroll-back rows
    // are 0 or below.
    if (OnScrollRows)
        OnScrollRows(this, Count, tbCvtToExternalRow(FirstRow, true), tbCvtToExternalRow(LastRow, true));
}

void TIpTerminalBuffer::tbShiftChars(std::int32_t Count, bool Insert)
{
    PendingWrap = false;
    // Limited to the cells from the cursor to the region's right edge: cursor 75 with the edge at
    // 79 and Count 10 gives 5; zero, negative counts and a cursor past the edge give nothing.
    const std::int32_t n = std::min(Count, RegionRight() - CursorCol + 1);
    if (n <= 0)
        return;
    ForEachArray([&](TIpTerminalArray& a) {
        if (Insert)
            a.InsertItems(n, CursorRow, CursorCol);
        else
            a.DeleteItems(n, CursorRow, CursorCol);
    });
    tbInvalidateRect(CursorRow, CursorCol, CursorRow, RegionRight());
}

void TIpTerminalBuffer::InsertChars(std::int32_t Count)
{
    tbShiftChars(Count, true);
}

void TIpTerminalBuffer::DeleteChars(std::int32_t Count)
{
    tbShiftChars(Count, false);
}

void TIpTerminalBuffer::tbShiftLines(std::int32_t Count, bool Insert)
{
    PendingWrap = false;
    const std::int32_t bottom = RegionBottom();
    // Outside the region a VT100 ignores line inserts and deletes.
    if (CursorRow < RegionTop || CursorRow > bottom)
        return;
    // Limited to the rows from the cursor to the region bottom: cursor 197, bottom 199 and Count 5
    // give 3. Inserting scrolls by -n, deleting by n.
    const std::int32_t n = std::clamp(Count, 0, bottom - CursorRow + 1);
    tbScrollRows(Insert ? -n : n, CursorRow, bottom);
    tbInvalidateRect(CursorRow, RegionLeft, bottom, RegionRight());
}

void TIpTerminalBuffer::InsertLines(std::int32_t Count)
{
    tbShiftLines(Count, true);
}

void TIpTerminalBuffer::DeleteLines(std::int32_t Count)
{
    tbShiftLines(Count, false);
}

void TIpTerminalBuffer::EraseChars(std::int32_t Count)
{
    PendingWrap = false;
    if (Count <= 0)
        return;
    const std::int32_t left = RegionLeft;
    const std::int32_t right = RegionRight();
    const std::int32_t bottom = RegionBottom();
    std::int32_t remaining = Count;
    std::int32_t row = CursorRow;
    std::int32_t col = CursorCol;
    // Erases Count cells from the cursor and carries on from the region's left on the next rows
    // until Count runs out or the region bottom is done; the cursor stays. Example: edge 79,
    // column 75, Count 10 clears 75..79, then 0..4 on the next row.
    for (;;) {
        const std::int32_t n = std::min(remaining, right - col + 1);
        tbClearCells(row, col, col + n - 1);
        remaining -= n;
        if (remaining <= 0 || row >= bottom)
            break;
        ++row;
        col = left;
    }
}

void TIpTerminalBuffer::EraseToEOL()
{
    PendingWrap = false;
    tbClearCells(CursorRow, CursorCol, RegionRight());
}

void TIpTerminalBuffer::EraseFromBOL()
{
    PendingWrap = false;
    tbClearCells(CursorRow, RegionLeft, CursorCol);
}

void TIpTerminalBuffer::EraseLine()
{
    PendingWrap = false;
    tbClearCells(CursorRow, RegionLeft, RegionRight());
}

void TIpTerminalBuffer::EraseToEOW()
{
    PendingWrap = false;
    // The cursor row is cleared to the buffer's last column even inside a region.
    tbClearCells(CursorRow, CursorCol, ColCount_ - 1);
    const std::int32_t last = SVRowCount_ - 1;
    if (CursorRow < last) {
        // The rows below scroll by as many rows as the range holds, so none of their old content
        // stays in it.
        tbScrollRows(last - CursorRow, CursorRow + 1, last);
        tbInvalidateRect(CursorRow + 1, 0, last, ColCount_ - 1);
    }
}

void TIpTerminalBuffer::EraseFromBOW()
{
    PendingWrap = false;
    tbClearCells(CursorRow, 0, CursorCol);
    const std::int32_t first = SVRowCount_ - RowCount_;
    if (CursorRow > first) {
        // Likewise the screen rows above the cursor scroll by their own number.
        tbScrollRows(CursorRow - first, first, CursorRow - 1);
        tbInvalidateRect(first, 0, CursorRow - 1, ColCount_ - 1);
    }
}

void TIpTerminalBuffer::EraseScreen()
{
    PendingWrap = false;
    // Scrolls the whole buffer up by a screen's height, so the screen's text moves into
    // scroll-back and the oldest rows are lost; the cursor stays.
    tbScrollRows(RowCount_, 0, SVRowCount_ - 1);
    tbInvalidateScreen();
}

void TIpTerminalBuffer::EraseAll()
{
    PendingWrap = false;
    // Clears scroll-back as well as the screen.
    ForEachArray([](TIpTerminalArray& a) { a.Clear(); });
    SetCursorPosition(1, 1);
    // Invalidated from the homed cursor's row down.
    tbInvalidateRect(CursorRow, 0, SVRowCount_ - 1, ColCount_ - 1);
}

void TIpTerminalBuffer::tbDefaultRendition()
{
    // The current rendition goes back to the defaults, and each array's default item is set again
    // so later erases use them.
    CharAttrs_ = DefCharAttrs_;
    ForeColor_ = DefForeColor_;
    BackColor_ = DefBackColor_;
    CharSet_ = DefCharSet_;
    if (UseWideChars_)
        Chars.SetDefaultItem(&DefWideChar_);
    else
        Chars.SetDefaultItem(&DefAnsiChar_);
    CharSets.SetDefaultItem(&CharSet_);
    Attrs.SetDefaultItem(&CharAttrs_.Bits);
    ForeColors.SetDefaultItem(&ForeColor_);
    BackColors.SetDefaultItem(&BackColor_);
}

void TIpTerminalBuffer::Reset()
{
    tbDefaultRendition();
    ForEachArray([](TIpTerminalArray& a) { a.Clear(); });
    // Every vertical stop is cleared; the horizontal ones go back to one every 8 columns.
    std::fill(VertTabStops.begin(), VertTabStops.end(), 0);
    tbSetDefaultTabStops();
    UseAbsAddress = true;
    UseAutoWrap = true;
    UseAutoWrapDelay = true;
    UseInsertMode = false;
    UseNewLineMode = false;
    // Turns off any region, which homes the cursor to the screen's top.
    tbSetUseScrollRegion(false);
    PendingWrap = false;
    SetCursorPosition(1, 1);
    // Setting the default tab stops walks the cursor across the row.
    CursorMoved = true;
}

// ---------------------------------------------------------------------------------------------
// Tab stops and scroll region

void TIpTerminalBuffer::tbSetDefaultTabStops()
{
    std::fill(HorzTabStops.begin(), HorzTabStops.end(), 0);
    // With 80 columns the stops are 0, 8, ... 72, ten in all; the last column needs none since
    // tabs stop at the edge.
    for (std::int32_t c = 0; c < ColCount_ - 1; c += 8)
        BitPut(HorzTabStops, c, true);
}

void TIpTerminalBuffer::SetHorzTabStop()
{
    BitPut(HorzTabStops, CursorCol, true);
}

void TIpTerminalBuffer::ClearHorzTabStop()
{
    BitPut(HorzTabStops, CursorCol, false);
}

void TIpTerminalBuffer::ClearAllHorzTabStops()
{
    std::fill(HorzTabStops.begin(), HorzTabStops.end(), 0);
}

void TIpTerminalBuffer::SetVertTabStop()
{
    // A cursor in scroll-back gives a negative index, which BitPut ignores.
    BitPut(VertTabStops, std::int64_t(CursorRow) - (SVRowCount_ - RowCount_), true);
}

void TIpTerminalBuffer::ClearVertTabStop()
{
    BitPut(VertTabStops, std::int64_t(CursorRow) - (SVRowCount_ - RowCount_), false);
}

void TIpTerminalBuffer::ClearAllVertTabStops()
{
    std::fill(VertTabStops.begin(), VertTabStops.end(), 0);
}

void TIpTerminalBuffer::SetScrollRegion(std::int32_t Top, std::int32_t Bottom)
{
    PendingWrap = false;
    // Reversed bounds are swapped instead of refused.
    if (Bottom < Top)
        std::swap(Top, Bottom);
    // A host may name rows off the screen (or the "?" marker): the region stays on the screen.
    Top = std::clamp(Top, 1, RowCount_);
    Bottom = std::clamp(Bottom, 1, RowCount_);
    // Kept as internal rows even when the region ends up off.
    ScrollRegionFirst = tbCvtToInternalRow(Top, true);
    ScrollRegionLast = tbCvtToInternalRow(Bottom, true);
    const bool wasOn = UseScrollRegion_;
    // Switching off and on again recomputes the region and homes the cursor to its new top.
    if (wasOn)
        tbSetUseScrollRegion(false);
    // A region covering the whole screen is the same as none.
    if (Top != 1 || Bottom != RowCount_)
        tbSetUseScrollRegion(true);
    else if (!wasOn)
        tbMoveTo(RegionTop, RegionLeft); // the region is the screen already: home as well
}

void TIpTerminalBuffer::tbSetUseScrollRegion(bool Value)
{
    if (Value == UseScrollRegion_)
        return;
    // The region always spans the full width.
    RegionLeft = 0;
    RegionWidth = ColCount_;
    if (Value) {
        // A region stored before the screen changed size is brought back onto the screen.
        const std::int32_t screenTop = FirstVisibleRow();
        // Example: with the screen top at 176 a stored first row of 170 becomes 176, and the last
        // row is kept at or below the first.
        ScrollRegionFirst = Limit(ScrollRegionFirst, screenTop, std::int64_t(SVRowCount_) - 1);
        ScrollRegionLast = Limit(ScrollRegionLast, ScrollRegionFirst, std::int64_t(SVRowCount_) - 1);
        RegionTop = ScrollRegionFirst;
        RegionHeight = ScrollRegionLast - ScrollRegionFirst + 1;
    } else {
        RegionTop = SVRowCount_ - RowCount_;
        RegionHeight = RowCount_;
    }
    PendingWrap = false;
    // Every switch homes the cursor to the region's corner and fires the event.
    CursorRow = RegionTop;
    CursorCol = RegionLeft;
    CursorMoved = true;
    UseScrollRegion_ = Value;
    tbFireOnCursorMovedEvent();
}

void TIpTerminalBuffer::GetScrollRegion(std::int32_t& Top, std::int32_t& Bottom) const
{
    // Reports the stored region in screen rows whether or not it is in use.
    Top = tbCvtToExternalRow(ScrollRegionFirst, true);
    Bottom = tbCvtToExternalRow(ScrollRegionLast, true);
}

// ---------------------------------------------------------------------------------------------
// Rendition

void TIpTerminalBuffer::tbSetCharSet(std::uint8_t Value)
{
    if (Value == CharSet_)
        return;
    CharSet_ = Value;
    // The default item follows the current value so erased cells take it.
    CharSets.SetDefaultItem(&CharSet_);
}

void TIpTerminalBuffer::tbSetForeColor(TColor Value)
{
    if (Value == ForeColor_)
        return;
    ForeColor_ = Value;
    ForeColors.SetDefaultItem(&ForeColor_);
}

void TIpTerminalBuffer::tbSetBackColor(TColor Value)
{
    if (Value == BackColor_)
        return;
    BackColor_ = Value;
    BackColors.SetDefaultItem(&BackColor_);
}

void TIpTerminalBuffer::SetCharAttrs(TIpTerminalCharAttrs Value)
{
    // Unlike the other setters this one sets the default item even when the value is unchanged.
    CharAttrs_ = Value;
    Attrs.SetDefaultItem(&CharAttrs_.Bits);
}

void TIpTerminalBuffer::tbSetDefAnsiChar(std::uint8_t Value)
{
    if (Value == DefAnsiChar_)
        return;
    DefAnsiChar_ = Value;
    if (UseWideChars_) {
        // Wide mode hands the default item over as a char16_t of the same value.
        const char16_t w = Value;
        Chars.SetDefaultItem(&w);
    } else {
        Chars.SetDefaultItem(&DefAnsiChar_);
    }
}

void TIpTerminalBuffer::tbSetDefForeColor(TColor Value)
{
    if (Value == DefForeColor_)
        return;
    // Cells still in the old default colour take the new one; the field changes afterwards so the
    // old value can be passed first.
    ForeColors.ReplaceItems(&DefForeColor_, &Value);
    DefForeColor_ = Value;
}

void TIpTerminalBuffer::tbSetDefBackColor(TColor Value)
{
    if (Value == DefBackColor_)
        return;
    BackColors.ReplaceItems(&DefBackColor_, &Value);
    DefBackColor_ = Value;
}

// ---------------------------------------------------------------------------------------------
// Reading and changes

const std::uint8_t* TIpTerminalBuffer::GetLineCharPtr(std::int32_t Row) const
{
    // Each character getter gives nullptr in the other character width, so readers pick by
    // UseWideChars_.
    return UseWideChars_ ? nullptr : LinePtr<const std::uint8_t>(Chars, Row);
}

const char16_t* TIpTerminalBuffer::GetLineWideCharPtr(std::int32_t Row) const
{
    return UseWideChars_ ? LinePtr<const char16_t>(Chars, Row) : nullptr;
}

const std::uint8_t* TIpTerminalBuffer::GetLineCharSetPtr(std::int32_t Row) const
{
    return LinePtr<const std::uint8_t>(CharSets, Row);
}

const std::uint8_t* TIpTerminalBuffer::GetLineAttrPtr(std::int32_t Row) const
{
    return LinePtr<const std::uint8_t>(Attrs, Row);
}

const TColor* TIpTerminalBuffer::GetLineForeColorPtr(std::int32_t Row) const
{
    return LinePtr<const TColor>(ForeColors, Row);
}

const TColor* TIpTerminalBuffer::GetLineBackColorPtr(std::int32_t Row) const
{
    return LinePtr<const TColor>(BackColors, Row);
}

std::uint8_t* TIpTerminalBuffer::GetLineCharPtr(std::int32_t Row)
{
    return UseWideChars_ ? nullptr : LinePtr<std::uint8_t>(Chars, Row);
}

std::uint8_t* TIpTerminalBuffer::GetLineCharSetPtr(std::int32_t Row)
{
    return LinePtr<std::uint8_t>(CharSets, Row);
}

std::uint8_t* TIpTerminalBuffer::GetLineAttrPtr(std::int32_t Row)
{
    return LinePtr<std::uint8_t>(Attrs, Row);
}

TColor* TIpTerminalBuffer::GetLineForeColorPtr(std::int32_t Row)
{
    return LinePtr<TColor>(ForeColors, Row);
}

TColor* TIpTerminalBuffer::GetLineBackColorPtr(std::int32_t Row)
{
    return LinePtr<TColor>(BackColors, Row);
}

void TIpTerminalBuffer::tbInvalidateScreen()
{
    // Every screen row, every column.
    tbInvalidateRect(SVRowCount_ - RowCount_, 0, SVRowCount_ - 1, ColCount_ - 1);
}

void TIpTerminalBuffer::tbInvalidateRect(std::int32_t FirstRow, std::int32_t FirstCol, std::int32_t LastRow, std::int32_t LastCol)
{
    if (LastRow < FirstRow || LastCol < FirstCol)
        return;
    // Internal rows become external screen rows and columns become 1-based: on a 200/24 buffer the
    // shift is -175, so internal 176 is row 1.
    const std::int32_t shift = RowCount_ - SVRowCount_ + 1;
    const TIpRect r{Saturate(std::int64_t(FirstCol) + 1), Saturate(std::int64_t(FirstRow) + shift),
                    Saturate(std::int64_t(LastCol) + 1), Saturate(std::int64_t(LastRow) + shift)};
    // The painters only ever ask for the bounding rectangle, so the list keeps one node that
    // grows with every change: a busy stream costs no node per character.
    if (!InvalidRects) {
        PushInvalidRect(InvalidRects, r);
        return;
    }
    TIpRect& b = InvalidRects->Rect;
    b.Left = std::min(b.Left, r.Left);
    b.Top = std::min(b.Top, r.Top);
    b.Right = std::max(b.Right, r.Right);
    b.Bottom = std::max(b.Bottom, r.Bottom);
}

bool TIpTerminalBuffer::GetInvalidRect(TIpRect& Rect)
{
    if (!InvalidRects)
        return false;
    // More than one node is merged to a single rectangle before it is taken.
    if (InvalidRects->Next)
        MergeInvalidRects(InvalidRects);
    TIpRect r;
    // Taking it empties the list, so the next change starts a fresh rectangle.
    PopInvalidRect(InvalidRects, r);
    // Changes recorded before the buffer shrank are limited to what is left of it.
    const std::int32_t firstRow = RowCount_ - SVRowCount_ + 1;
    Rect.Left = std::clamp(r.Left, 1, ColCount_);
    Rect.Right = std::clamp(r.Right, 1, ColCount_);
    Rect.Top = std::clamp(r.Top, firstRow, RowCount_);
    Rect.Bottom = std::clamp(r.Bottom, firstRow, RowCount_);
    return true;
}

} // namespace qorm
