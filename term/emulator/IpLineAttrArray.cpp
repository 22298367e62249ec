#include "term/emulator/IpLineAttrArray.h"

#include <algorithm>
#include <cstring>

#include "term/emulator/IpTerminalBuffer.h"

namespace qorm {

TIpLineAttrArray::TIpLineAttrArray(const TIpTerminalBuffer* Buffer) : Buffer(Buffer)
{
    Resize();
}

void TIpLineAttrArray::SetBuffer(const TIpTerminalBuffer* Value)
{
    Buffer = Value;
    Resize();
}

void TIpLineAttrArray::Resize()
{
    const std::size_t n = Buffer ? std::size_t(std::max(Buffer->SVRowCount(), 0)) : 0;
    std::vector<std::uint8_t> attrs(n, ltNormal);
    const std::size_t kept = std::min(n, Attrs.size());
    for (std::size_t i = 0; i < kept; ++i)
        attrs[n - kept + i] = At(std::int64_t(Attrs.size() - kept + i));
    Attrs.swap(attrs);
    Base = 0;
}

void TIpLineAttrArray::ResizeIfNeeded()
{
    if (Buffer && std::size_t(Buffer->SVRowCount()) != Attrs.size())
        Resize();
}

std::int64_t TIpLineAttrArray::IndexOf(std::int32_t Row) const
{
    if (!Buffer)
        return -1;
    const std::int64_t i = std::int64_t(Row) + std::int64_t(Attrs.size()) - Buffer->RowCount() - 1;
    return i >= 0 && i < std::int64_t(Attrs.size()) ? i : -1;
}

TIpVT100LineAttr TIpLineAttrArray::GetLineAttr(std::int32_t Row)
{
    ResizeIfNeeded();
    const std::int64_t i = IndexOf(Row);
    return i < 0 ? ltNormal : TIpVT100LineAttr(At(i));
}

void TIpLineAttrArray::SetLineAttr(std::int32_t Row, TIpVT100LineAttr Value)
{
    ResizeIfNeeded();
    const std::int64_t i = IndexOf(Row);
    if (i >= 0)
        At(i) = Value;
}

void TIpLineAttrArray::ScrollRows(std::int32_t Count, std::int32_t FirstRow, std::int32_t LastRow)
{
    ResizeIfNeeded();
    if (Count == 0 || !Buffer || Attrs.empty())
        return;
    // Indexes may lie outside the array (and the count be huge): work in 64 bits on the part
    // of the band that exists; rows outside read as ltNormal.
    const std::int64_t n = std::int64_t(Attrs.size());
    const std::int64_t shift = n - Buffer->RowCount() - 1;
    const std::int64_t t = std::int64_t(FirstRow) + shift;
    const std::int64_t b = std::int64_t(LastRow) + shift;
    const std::int64_t lo = std::max<std::int64_t>(t, 0);
    const std::int64_t hi = std::min(b, n - 1);
    if (lo > hi)
        return;
    if (lo == 0 && hi == n - 1) {
        // The whole buffer scrolls (a line feed on the last row, an erased screen): the ring
        // turns and only the rows that enter are cleared.
        const std::int64_t k = Count > 0 ? std::int64_t(Count) : -std::int64_t(Count);
        if (k >= n) {
            std::fill(Attrs.begin(), Attrs.end(), std::uint8_t(ltNormal));
            Base = 0;
            return;
        }
        Base = Count > 0 ? (Base + k) % n : (Base + n - k) % n;
        for (std::int64_t i = Count > 0 ? n - k : 0, e = i + k; i < e; ++i)
            At(i) = ltNormal;
        return;
    }
    if (Count > 0) {
        // Index i takes the byte of i + Count when that lies in the band (and the array).
        const std::int64_t k = Count;
        const std::int64_t copyLast = std::min({hi, b - k, n - 1 - k});
        for (std::int64_t i = lo; i <= copyLast; ++i)
            At(i) = At(i + k);
        for (std::int64_t i = std::max(lo, copyLast + 1); i <= hi; ++i)
            At(i) = ltNormal;
    } else {
        // Index i takes the byte of i - m when that lies in the band (and the array).
        const std::int64_t m = -std::int64_t(Count);
        const std::int64_t copyFirst = std::max({lo, t + m, m});
        for (std::int64_t i = hi; i >= copyFirst; --i)
            At(i) = At(i - m);
        for (std::int64_t i = lo, e = std::min(hi, copyFirst - 1); i <= e; ++i)
            At(i) = ltNormal;
    }
}

} // namespace qorm
