#include "IpTerminalBinding.h"

#include <cstring>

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
    if (released_)
        return;
    released_ = true;
    tmSetEmulator(nullptr);
    RemoveTerminalLink(this, false);
}

void TIpTerminalBinding::tmSetEmulator(TIpTerminalEmulator* value)
{
    if (value == assigned_)
        return;
    tmEmulatorChanging();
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

int32_t TIpTerminalBinding::CellIndex(int32_t row, int32_t col) const
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    if (!b || col < 1 || col > b->ColCount() || !b->GetLineAttrPtr(row))
        return -1;
    return col - 1;
}

std::string TIpTerminalBinding::tmGetLine(int32_t row) const
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    const uint8_t* chars = b ? b->GetLineCharPtr(row) : nullptr;
    return chars ? std::string(reinterpret_cast<const char*>(chars), size_t(b->ColCount())) : std::string();
}

void TIpTerminalBinding::tmSetLine(int32_t row, std::string_view text)
{
    const TIpTerminalBuffer* b = CurrentBuffer();
    uint8_t* chars = b ? b->GetLineCharPtr(row) : nullptr;
    if (!chars)
        return;
    const size_t cols = size_t(b->ColCount());
    const size_t n = text.size() < cols ? text.size() : cols;
    std::memcpy(chars, text.data(), n);
    std::memset(chars + n, ' ', cols - n);
}

TIpTerminalCharAttrs TIpTerminalBinding::tmGetAttributes(int32_t row, int32_t col) const
{
    const int32_t i = CellIndex(row, col);
    return i < 0 ? TIpTerminalCharAttrs{} : TIpTerminalCharAttrs(CurrentBuffer()->GetLineAttrPtr(row)[i]);
}

void TIpTerminalBinding::tmSetAttributes(int32_t row, int32_t col, TIpTerminalCharAttrs value)
{
    const int32_t i = CellIndex(row, col);
    if (i >= 0)
        CurrentBuffer()->GetLineAttrPtr(row)[i] = value.Bits;
}

uint8_t TIpTerminalBinding::tmGetCharSet(int32_t row, int32_t col) const
{
    const int32_t i = CellIndex(row, col);
    return i < 0 ? 0 : CurrentBuffer()->GetLineCharSetPtr(row)[i];
}

void TIpTerminalBinding::tmSetCharSet(int32_t row, int32_t col, uint8_t value)
{
    const int32_t i = CellIndex(row, col);
    if (i >= 0)
        CurrentBuffer()->GetLineCharSetPtr(row)[i] = value;
}

TColor TIpTerminalBinding::tmGetForeColor(int32_t row, int32_t col) const
{
    const int32_t i = CellIndex(row, col);
    return i < 0 ? clWhite : CurrentBuffer()->GetLineForeColorPtr(row)[i];
}

void TIpTerminalBinding::tmSetForeColor(int32_t row, int32_t col, TColor value)
{
    const int32_t i = CellIndex(row, col);
    if (i >= 0)
        CurrentBuffer()->GetLineForeColorPtr(row)[i] = value;
}

TColor TIpTerminalBinding::tmGetBackColor(int32_t row, int32_t col) const
{
    const int32_t i = CellIndex(row, col);
    return i < 0 ? 0 : CurrentBuffer()->GetLineBackColorPtr(row)[i];
}

void TIpTerminalBinding::tmSetBackColor(int32_t row, int32_t col, TColor value)
{
    const int32_t i = CellIndex(row, col);
    if (i >= 0)
        CurrentBuffer()->GetLineBackColorPtr(row)[i] = value;
}
