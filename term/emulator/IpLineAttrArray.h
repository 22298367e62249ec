// The line size of every buffer row (scroll-back included), kept beside a terminal buffer by
// the VT100 emulator and scrolled with it through the buffer's OnScrollRows.
//
// Rows are the buffer's absolute external rows (1 = top screen row, 0 and below the
// scroll-back). The array follows the buffer's SVRowCount lazily, keeping the bottom rows as
// the buffer does, so every row keeps its size. Rows outside the buffer read as ltNormal and
// are ignored on write; no count or row can make it index outside its bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "term/emulator/IpTerminalTypes.h"

namespace qorm {

class TIpTerminalBuffer;

class TIpLineAttrArray {
public:
    // Sized from the buffer (which must outlive the array); without one every row reads ltNormal.
    explicit TIpLineAttrArray(const TIpTerminalBuffer* Buffer = nullptr);
    // Attaches another buffer (or none); the rows are kept bottom-aligned as on a resize.
    void SetBuffer(const TIpTerminalBuffer* Buffer);

    TIpVT100LineAttr GetLineAttr(std::int32_t Row);
    void SetLineAttr(std::int32_t Row, TIpVT100LineAttr Value);
    // Follows the buffer's SVRowCount: the bottom rows are kept, new rows enter at the top.
    void Resize();
    // Scrolls the band FirstRow..LastRow up by Count (down when negative), vacated rows
    // ltNormal; the buffer's OnScrollRows hands its arguments straight to it. A band whose
    // first row lies below its last changes nothing.
    void ScrollRows(std::int32_t Count, std::int32_t FirstRow, std::int32_t LastRow);
    std::int32_t Count() const { return std::int32_t(Attrs.size()); }

private:
    void ResizeIfNeeded();
    // Index of an external row, -1 outside.
    std::int64_t IndexOf(std::int32_t Row) const;
    // The byte of index I (0 <= I < Count()).
    std::uint8_t& At(std::int64_t I) { return Attrs[std::size_t(I + Base < Count() ? I + Base : I + Base - Count())]; }

    // A ring: index 0 (the oldest scroll-back row) is at Base, so scrolling the whole buffer
    // moves Base and clears the rows that enter, whatever the scroll-back size.
    std::vector<std::uint8_t> Attrs;
    std::int64_t Base = 0;
    const TIpTerminalBuffer* Buffer;
};

} // namespace qorm
