#include "remote/settings/TerminalStore.h"

#include "platform/registry/Registry.h"

#include <algorithm>
#include <utility>

namespace qorm::terminal_values {

namespace {

bool InRange(int position)
{
    return position >= kFirstPosition && position <= kLastPosition;
}

TTerminalValues ReadOpen(const TRegistry& reg)
{
    TTerminalValues v;
    v.InputLabels = reg.ReadString(kInputLabels);
    v.OutputLabels = reg.ReadString(kOutputLabels);
    v.RefreshInterval = reg.ReadInteger(kRefreshInterval);
    v.LPrintPort = reg.ReadInteger(kLPrintPort);
    return v;
}

// The four values in their order, by slot 0..3.
const char* const kSlotNames[4] = {kInputLabels, kOutputLabels, kRefreshInterval, kLPrintPort};

TRegData SlotData(const TTerminalValues& v, int slot)
{
    switch (slot) {
    case 0: return TRegData::String(v.InputLabels);
    case 1: return TRegData::String(v.OutputLabels);
    case 2: return TRegData::Integer(v.RefreshInterval);
    default: return TRegData::Integer(v.LPrintPort);
    }
}

// Each value written over whatever is there (also a value of another type); the journal learns
// what the write really replaced.
void WriteOpen(TRegistry& reg, int position, const TTerminalValues& v, TValueJournal* journal)
{
    for (int slot = 0; slot < 4; ++slot) {
        const TRegData data = SlotData(v, slot);
        const std::optional<TRegData> replaced = reg.ExchangeData(kSlotNames[slot], data);
        if (journal)
            journal->Note(position, slot, replaced, data);
    }
}

// The values of a position's key opened for writing (the maintenance operations never open
// read-only), or nothing when it cannot be opened.
std::optional<TTerminalValues> ReadForMove(int position)
{
    TRegistry reg;
    if (!reg.OpenKey(PositionKey(position), false))
        return std::nullopt;
    TTerminalValues v = ReadOpen(reg);
    reg.CloseKey();
    return v;
}

// A source key that cannot be opened leaves the destination as it is.
void Copy(int from, int to, TValueJournal* journal)
{
    if (const auto v = ReadForMove(from))
        WritePosition(to, *v, journal);
}

} // namespace

std::optional<TTerminalValues> ReadPosition(int position)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(PositionKey(position)))
        return std::nullopt;
    TTerminalValues v = ReadOpen(reg);
    reg.CloseKey();
    return v;
}

bool WritePosition(int position, const TTerminalValues& values, TValueJournal* journal)
{
    TRegistry reg;
    if (!reg.OpenKey(PositionKey(position), false))
        return false;
    WriteOpen(reg, position, values, journal);
    reg.CloseKey();
    return true;
}

void InsertPosition(int position, TValueJournal* journal)
{
    if (!InRange(position))
        return;
    for (int k = kLastPosition - 1; k >= position; --k)
        Copy(k, k + 1, journal);
    WritePosition(position, TTerminalValues{}, journal);
}

void DeletePosition(int position, TValueJournal* journal)
{
    if (!InRange(position))
        return;
    for (int k = position; k < kLastPosition; ++k)
        Copy(k + 1, k, journal);
    WritePosition(kLastPosition, TTerminalValues{}, journal);
}

void SwapPositions(int a, int b, TValueJournal* journal)
{
    if (!InRange(a) || !InRange(b) || a == b)
        return;
    const auto valuesOfB = ReadForMove(b);
    const auto valuesOfA = ReadForMove(a);
    if (valuesOfA)
        WritePosition(b, *valuesOfA, journal);
    if (valuesOfB)
        WritePosition(a, *valuesOfB, journal);
}

void TValueJournal::Note(int position, int slot, const std::optional<TRegData>& replaced, const TRegData& written)
{
    if (!InRange(position) || slot < 0 || slot >= 4 || replaced == written)
        return; // nothing changed
    TEntry& e = entries_[size_t(position - 1)][size_t(slot)];
    // The first change, or one over another writer's value: what to put back starts here.
    if (!e.Changed || replaced != e.Written)
        e.Before = replaced;
    e.Changed = true;
    e.Written = written;
}

void TValueJournal::Undo() const
{
    for (int p = kFirstPosition; p <= kLastPosition; ++p) {
        const auto& slots = entries_[size_t(p - 1)];
        if (std::none_of(slots.begin(), slots.end(), [](const TEntry& e) { return e.Changed; }))
            continue;
        TRegistry reg;
        if (!reg.OpenKey(PositionKey(p), false))
            continue;
        for (int slot = 0; slot < 4; ++slot) {
            const TEntry& e = slots[size_t(slot)];
            if (e.Changed)
                reg.CompareAndSetData(kSlotNames[slot], e.Written, e.Before);
        }
        reg.CloseKey();
    }
}

void TValueJournal::Clear()
{
    entries_ = {};
}

} // namespace qorm::terminal_values
