#include "emu_host.h"

#include <stdexcept>

#include "IpTerminalLinks.h"

EmuTestHost::EmuTestHost()
{
    internal_.IsInternal = true;
    internal_.teSetTerminal(this);
}

EmuTestHost::~EmuTestHost()
{
    tmSetEmulator(nullptr);
    RemoveTerminalLink(this, false);
}

// As the window binds: the terminal keeps its geometry across a change of emulator.
void EmuTestHost::tmSetEmulator(TIpTerminalEmulator* value)
{
    if (value == assigned_)
        return;
    TIpTerminalBuffer* old = Current().teGetBuffer();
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
    TIpTerminalBuffer* now = Current().teGetBuffer();
    now->tbSetSVRowCount(svRows);
    now->tbSetRowCount(rows);
    now->tbSetColCount(cols);
}

void EmuTestHost::tmSendBlock(const char* data, size_t count)
{
    if (socketGone)
        throw std::runtime_error("Socket not assigned");
    if (connected)
        sent.append(data, count);
}

int32_t EmuTestHost::tmGetColumns() const
{
    return const_cast<EmuTestHost*>(this)->Current().teGetBuffer()->ColCount();
}

void EmuTestHost::tmSetColumns(int32_t value)
{
    columnsSet.push_back(value);
    TIpTerminalBuffer* buffer = Current().teGetBuffer();
    if (value > 0 && value != buffer->ColCount())
        buffer->tbSetColCount(value);
}

int32_t EmuTestHost::tmGetRows() const
{
    return const_cast<EmuTestHost*>(this)->Current().teGetBuffer()->RowCount();
}

void EmuTestHost::tmSetRows(int32_t value)
{
    TIpTerminalBuffer* buffer = Current().teGetBuffer();
    if (value > 0 && value != buffer->RowCount())
        buffer->tbSetRowCount(value);
}

void EmuTestHost::tmCursorMoved(TIpTerminalBuffer*, int32_t row, int32_t col)
{
    ++cursorEvents;
    lastCursorRow = row;
    lastCursorCol = col;
}

std::string EmuRowText(const TIpTerminalBuffer& buffer, int32_t row)
{
    const uint8_t* chars = buffer.GetLineCharPtr(row);
    return chars ? std::string(reinterpret_cast<const char*>(chars), size_t(buffer.ColCount())) : std::string();
}

std::string EmuRowTrimmed(const TIpTerminalBuffer& buffer, int32_t row)
{
    std::string text = EmuRowText(buffer, row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void EmuPush(TIpTerminalEmulator& emulator, std::string_view bytes)
{
    emulator.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
