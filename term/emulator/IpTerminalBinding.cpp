/*
 * Connects a terminal window to its emulators. An internal emulator is bound at construction.
 * tmSetEmulator swaps an assigned emulator in or out through the link registry and carries the
 * screen size over to whichever buffer is current after the swap. The tm accessors read and write
 * lines and single cell properties of the current buffer, answering with fixed defaults when there
 * is no buffer or no such cell. tmReleaseEmulators detaches everything once, and the destructor
 * calls it.
 */
#include "term/emulator/IpTerminalBinding.h"

#include <cstring>

namespace qorm {

TIpTerminalBinding::TIpTerminalBinding()
{
    // The internal emulator takes its window without the link registry.
    internal_.IsInternal = true;
    internal_.teSetTerminal(this);
}

TIpTerminalBinding::~TIpTerminalBinding()
{
    tmReleaseEmulators();
}

void TIpTerminalBinding::tmReleaseEmulators()
{
    // released_ makes every later call, including the destructor's, a no-op.
    if (released_)
        return;
    released_ = true;
    tmSetEmulator(nullptr);
    RemoveTerminalLink(this, false);
}

void TIpTerminalBinding::tmSetEmulator(TIpTerminalEmulator* value)
{
    // Setting the same emulator again sends no change notifications.
    if (value == assigned_)
        return;
    tmEmulatorChanging();
    // The size is read from the buffer that is current before the switch, and CurrentBuffer() is
    // asked again after it.
    const TIpTerminalBuffer* old = CurrentBuffer();
    const int32_t svRows = old->SVRowCount();
    const int32_t rows = old->RowCount();
    const int32_t cols = old->ColCount();
    if (assigned_) {
        assigned_ = nullptr;
        RemoveTerminalLink(this, true);
    }
    if (value) {
        assigned_ = value;
        AddTerminalLink(this, value);
    }
    // Only a buffer with scroll-back rows passes its size on: the scroll-back count is set first,
    // then rows, then columns.
    if (svRows > 0) {
        TIpTerminalBuffer* now = CurrentBuffer();
        now->tbSetSVRowCount(svRows);
        now->tbSetRowCount(rows);
        now->tbSetColCount(cols);
    }
    tmEmulatorChanged();
}

int32_t TIpTerminalBinding::tmGetColumns() const
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    return b ? b->ColCount() : 0;
}

int32_t TIpTerminalBinding::tmGetRows() const
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    return b ? b->RowCount() : 0;
}

int32_t TIpTerminalBinding::tmGetScrollbackRows() const
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    return b ? b->SVRowCount() : 0;
}

std::string TIpTerminalBinding::tmGetLine(int32_t row) const
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    const uint8_t* chars = b ? b->GetLineCharPtr(row) : nullptr;
    // Returns exactly ColCount bytes, trailing cells included; a row with no line gives an empty
    // string.
    return chars ? std::string(reinterpret_cast<const char*>(chars), size_t(b->ColCount())) : std::string();
}

void TIpTerminalBinding::tmSetLine(int32_t row, std::string_view text)
{
    TIpTerminalBuffer* b = CurrentBuffer();
    uint8_t* chars = b ? b->GetLineCharPtr(row) : nullptr;
    if (!chars)
        return;
    const size_t cols = size_t(b->ColCount());
    // Longer text is cut and shorter text is padded with spaces: with 5 columns, "abcdefg" stores
    // "abcde" and "ab" stores "ab" plus three blanks.
    const size_t n = text.size() < cols ? text.size() : cols;
    std::memcpy(chars, text.data(), n);
    std::memset(chars + n, ' ', cols - n);
}

TIpTerminalCharAttrs TIpTerminalBinding::tmGetAttributes(int32_t row, int32_t col) const
{
    const uint8_t* p = CellPtr(&TIpTerminalBuffer::GetLineAttrPtr, row, col);
    // A missing cell reads as default attributes here; the getters below give character set 0, a
    // white foreground and background 0.
    return p ? TIpTerminalCharAttrs(*p) : TIpTerminalCharAttrs{};
}

void TIpTerminalBinding::tmSetAttributes(int32_t row, int32_t col, TIpTerminalCharAttrs value)
{
    if (uint8_t* p = CellPtr(&TIpTerminalBuffer::GetLineAttrPtr, row, col))
        *p = value.Bits;
}

uint8_t TIpTerminalBinding::tmGetCharSet(int32_t row, int32_t col) const
{
    const uint8_t* p = CellPtr(&TIpTerminalBuffer::GetLineCharSetPtr, row, col);
    return p ? *p : 0;
}

void TIpTerminalBinding::tmSetCharSet(int32_t row, int32_t col, uint8_t value)
{
    if (uint8_t* p = CellPtr(&TIpTerminalBuffer::GetLineCharSetPtr, row, col))
        *p = value;
}

TColor TIpTerminalBinding::tmGetForeColor(int32_t row, int32_t col) const
{
    const TColor* p = CellPtr(&TIpTerminalBuffer::GetLineForeColorPtr, row, col);
    return p ? *p : clWhite;
}

void TIpTerminalBinding::tmSetForeColor(int32_t row, int32_t col, TColor value)
{
    if (TColor* p = CellPtr(&TIpTerminalBuffer::GetLineForeColorPtr, row, col))
        *p = value;
}

TColor TIpTerminalBinding::tmGetBackColor(int32_t row, int32_t col) const
{
    const TColor* p = CellPtr(&TIpTerminalBuffer::GetLineBackColorPtr, row, col);
    return p ? *p : 0;
}

void TIpTerminalBinding::tmSetBackColor(int32_t row, int32_t col, TColor value)
{
    if (TColor* p = CellPtr(&TIpTerminalBuffer::GetLineBackColorPtr, row, col))
        *p = value;
}

} // namespace qorm
