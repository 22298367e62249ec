// The per-terminal values in the configuration store, position by position: read, write, and
// the moves that keep them with their entries when the terminal list is edited (insert, delete,
// swap). Only the four values of TerminalValues.h move; every other value of a position's key
// (heartbeat, chart settings and subkeys) stays with its key number. Qt-free.
//
// Keys are never created: a position whose key is missing is skipped. A missing integer in an
// opened key, or a refused write, raises the store's ERegistryException; the operation stops
// there and what it did before stays done.
#pragma once

#include "platform/registry/Registry.h"
#include "remote/settings/TerminalValues.h"

#include <array>
#include <optional>

namespace qorm::terminal_values {

class TValueJournal;

// The position's values, or nothing when its key cannot be opened.
std::optional<TTerminalValues> ReadPosition(int position);
// False when the key cannot be opened (nothing written).
bool WritePosition(int position, const TTerminalValues& values, TValueJournal* journal = nullptr);

// Opens a gap at `position`: it and the positions behind it move one back (the last one's
// values are lost) and `position` gets the defaults. Outside 1..6: nothing.
void InsertPosition(int position, TValueJournal* journal = nullptr);
// Closes the gap at `position`: the positions behind it move one forward and position 6 gets
// the defaults. Outside 1..6: nothing.
void DeletePosition(int position, TValueJournal* journal = nullptr);
// Exchanges the values of two positions; nothing unless both lie in 1..6 and differ.
void SwapPositions(int a, int b, TValueJournal* journal = nullptr);

// What the writes given a journal changed, value by value, so that exactly those changes can be
// taken back while what another writer stored meanwhile stays.
//
// For each value it keeps what the journaled writes last put there, and what was there before
// them: before the first of them, or, when another writer changed the value after one of them,
// what that writer stored. Each write learns what it replaced in the same locked update of the
// store that makes it. Undo puts that back wherever the value still holds what the journal
// wrote, comparing and writing in one locked update too; a value someone else has written since
// is theirs and stays (unless they wrote exactly what the journal did: that cannot be told
// apart).
class TValueJournal {
public:
    // Puts back the values as described above (a value that was missing is removed again, one
    // of another type comes back as it was); keys are neither created nor removed. The journal
    // stays as it was.
    void Undo() const;
    void Clear();

    // Called by the writes for each value (`slot` 0..3 in the order of TerminalValues.h):
    // `replaced` is what the write replaced, nothing for a missing value.
    void Note(int position, int slot, const std::optional<TRegData>& replaced, const TRegData& written);

private:
    struct TEntry {
        bool Changed = false;
        std::optional<TRegData> Before;
        TRegData Written;
    };
    std::array<std::array<TEntry, 4>, kLastPosition> entries_; // each entry starts unchanged
};

} // namespace qorm::terminal_values
