// The per-terminal values in the configuration store, position by position: read, write, and
// the moves that keep them with their entries when the terminal list is edited (insert, delete,
// swap). Only the four values of TerminalValues.h move; every other value of a position's key
// (heartbeat, chart settings and subkeys) stays with its key number. Qt-free.
//
// Keys are never created: a position whose key is missing is skipped. A missing integer in an
// opened key, or a refused write, raises the store's ERegistryException; the operation stops
// there and what it did before stays done.
#pragma once

#include "remote/settings/TerminalValues.h"

#include <array>
#include <optional>
#include <string>

namespace qorm::terminal_values {

// The position's values, or nothing when its key cannot be opened.
std::optional<TTerminalValues> ReadPosition(int position);
// False when the key cannot be opened (nothing written).
bool WritePosition(int position, const TTerminalValues& values);

// Opens a gap at `position`: it and the positions behind it move one back (the last one's
// values are lost) and `position` gets the defaults. Outside 1..6: nothing.
void InsertPosition(int position);
// Closes the gap at `position`: the positions behind it move one forward and position 6 gets
// the defaults. Outside 1..6: nothing.
void DeletePosition(int position);
// Exchanges the values of two positions; nothing unless both lie in 1..6 and differ.
void SwapPositions(int a, int b);

// The four values of every position as stored, value by value (a value may be missing), so
// that a cancelled edit can put back exactly what was there.
struct TStoredPosition {
    bool KeyExists = false;
    std::optional<std::string> InputLabels, OutputLabels;
    std::optional<int32_t> RefreshInterval, LPrintPort;
    bool operator==(const TStoredPosition&) const = default;
};
using TPositionSnapshot = std::array<TStoredPosition, kLastPosition>;

TPositionSnapshot TakeSnapshot();
// Writes back what differs from the snapshot (a value that was missing is removed again);
// keys are neither created nor removed.
void RestoreSnapshot(const TPositionSnapshot& snapshot);

} // namespace qorm::terminal_values
