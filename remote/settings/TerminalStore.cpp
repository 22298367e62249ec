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

TStoredValue SlotValue(const TTerminalValues& v, int slot)
{
    switch (slot) {
    case 0: return v.InputLabels;
    case 1: return v.OutputLabels;
    case 2: return v.RefreshInterval;
    default: return v.LPrintPort;
    }
}

// Nothing for a missing value; a value of another type raises the store's error.
std::optional<TStoredValue> ReadSlot(const TRegistry& reg, int slot)
{
    const char* name = kSlotNames[slot];
    if (!reg.ValueExists(name))
        return std::nullopt;
    if (slot < 2)
        return TStoredValue(reg.ReadString(name));
    return TStoredValue(reg.ReadInteger(name));
}

void WriteSlot(TRegistry& reg, int slot, const TStoredValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        reg.WriteString(kSlotNames[slot], *text);
    else
        reg.WriteInteger(kSlotNames[slot], std::get<int32_t>(value));
}

void WriteOpen(TRegistry& reg, int position, const TTerminalValues& v, TValueJournal* journal)
{
    for (int slot = 0; slot < 4; ++slot) {
        std::optional<TStoredValue> before;
        bool readable = true;
        if (journal) {
            try {
                before = ReadSlot(reg, slot);
            } catch (const ERegistryException&) {
                readable = false; // written over all the same, as without a journal
            }
        }
        const TStoredValue value = SlotValue(v, slot);
        WriteSlot(reg, slot, value);
        if (journal)
            journal->Note(position, slot, before, readable, value);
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

void TValueJournal::Note(int position, int slot, const std::optional<TStoredValue>& before, bool readable,
                         const TStoredValue& written)
{
    if (!InRange(position) || slot < 0 || slot >= 4 || (readable && before == written))
        return; // nothing changed
    TEntry& e = entries_[size_t(position - 1)][size_t(slot)];
    // The first change, or one over another writer's value: what to put back starts here.
    if (!e.Changed || !readable || before != e.Written) {
        e.Before = readable ? before : std::nullopt;
        e.Restorable = readable;
    }
    e.Changed = true;
    e.Written = written;
}

void TValueJournal::Undo() const
{
    for (int p = kFirstPosition; p <= kLastPosition; ++p) {
        const auto& slots = entries_[size_t(p - 1)];
        if (std::none_of(slots.begin(), slots.end(), [](const TEntry& e) { return e.Changed && e.Restorable; }))
            continue;
        TRegistry reg;
        if (!reg.OpenKey(PositionKey(p), false))
            continue;
        for (int slot = 0; slot < 4; ++slot) {
            const TEntry& e = slots[size_t(slot)];
            if (!e.Changed || !e.Restorable)
                continue;
            std::optional<TStoredValue> now;
            try {
                now = ReadSlot(reg, slot);
            } catch (const ERegistryException&) {
                continue; // another writer's value of another type
            }
            if (now != e.Written)
                continue;
            if (e.Before)
                WriteSlot(reg, slot, *e.Before);
            else
                reg.DeleteValue(kSlotNames[slot]);
        }
        reg.CloseKey();
    }
}

void TValueJournal::Clear()
{
    entries_ = {};
}

} // namespace qorm::terminal_values
