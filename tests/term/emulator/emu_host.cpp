/*
 * Records what an emulator asks of its window in public fields that tests read and clear. Column
 * and row requests are also applied to the current emulator's buffer, so the emulator goes on with
 * the size it asked for. Sends are kept only while connected.
 */
#include "tests/term/emulator/emu_host.h"

#include <stdexcept>

using namespace qorm;

void EmuTestHost::tmSendBlock(const char* data, size_t count)
{
    // A gone socket raises before the connected flag is looked at, so it raises even when
    // disconnected.
    if (socketGone)
        throw std::runtime_error("Socket not assigned");
    if (connected)
        sent.append(data, count);
}

void EmuTestHost::tmSetColumns(int32_t value)
{
    // Every request is logged, even a non-positive or unchanged count that leaves the buffer as it
    // is.
    columnsSet.push_back(value);
    TIpTerminalBuffer* buffer = Current().teGetBuffer();
    if (value > 0 && value != buffer->ColCount())
        buffer->tbSetColCount(value);
}

void EmuTestHost::tmSetRows(int32_t value)
{
    TIpTerminalBuffer* buffer = Current().teGetBuffer();
    if (value > 0 && value != buffer->RowCount())
        buffer->tbSetRowCount(value);
}

void EmuTestHost::tmCursorMoved(TIpTerminalBuffer* sender, int32_t row, int32_t col)
{
    ++cursorEvents;
    lastCursorRow = row;
    lastCursorCol = col;
    lastCursorScreenRow = row + (sender->UseAbsAddress ? 0 : sender->tbGetOriginRow() - 1);
}

std::string EmuRowText(const TIpTerminalBuffer& buffer, int32_t row)
{
    const uint8_t* chars = buffer.GetLineCharPtr(row);
    return chars ? std::string(reinterpret_cast<const char*>(chars), size_t(buffer.ColCount())) : std::string();
}

std::string EmuRowTrimmed(const TIpTerminalBuffer& buffer, int32_t row)
{
    std::string text = EmuRowText(buffer, row);
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void EmuPush(TIpTerminalEmulator& emulator, std::string_view bytes)
{
    emulator.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
