#include "remote/settings/TerminalStore.h"

#include "platform/registry/Registry.h"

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

void WriteOpen(TRegistry& reg, const TTerminalValues& v)
{
    reg.WriteString(kInputLabels, v.InputLabels);
    reg.WriteString(kOutputLabels, v.OutputLabels);
    reg.WriteInteger(kRefreshInterval, v.RefreshInterval);
    reg.WriteInteger(kLPrintPort, v.LPrintPort);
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
void Copy(int from, int to)
{
    if (const auto v = ReadForMove(from))
        WritePosition(to, *v);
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

bool WritePosition(int position, const TTerminalValues& values)
{
    TRegistry reg;
    if (!reg.OpenKey(PositionKey(position), false))
        return false;
    WriteOpen(reg, values);
    reg.CloseKey();
    return true;
}

void InsertPosition(int position)
{
    if (!InRange(position))
        return;
    for (int k = kLastPosition - 1; k >= position; --k)
        Copy(k, k + 1);
    WritePosition(position, TTerminalValues{});
}

void DeletePosition(int position)
{
    if (!InRange(position))
        return;
    for (int k = position; k < kLastPosition; ++k)
        Copy(k + 1, k);
    WritePosition(kLastPosition, TTerminalValues{});
}

void SwapPositions(int a, int b)
{
    if (!InRange(a) || !InRange(b) || a == b)
        return;
    const auto valuesOfB = ReadForMove(b);
    const auto valuesOfA = ReadForMove(a);
    if (valuesOfA)
        WritePosition(b, *valuesOfA);
    if (valuesOfB)
        WritePosition(a, *valuesOfB);
}

TPositionSnapshot TakeSnapshot()
{
    TPositionSnapshot snapshot;
    for (int p = kFirstPosition; p <= kLastPosition; ++p) {
        TStoredPosition& s = snapshot[size_t(p - 1)];
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(PositionKey(p)))
            continue;
        s.KeyExists = true;
        auto text = [&](const char* name) {
            return reg.ValueExists(name) ? std::optional<std::string>(reg.ReadString(name)) : std::nullopt;
        };
        auto number = [&](const char* name) {
            return reg.ValueExists(name) ? std::optional<int32_t>(reg.ReadInteger(name)) : std::nullopt;
        };
        s.InputLabels = text(kInputLabels);
        s.OutputLabels = text(kOutputLabels);
        s.RefreshInterval = number(kRefreshInterval);
        s.LPrintPort = number(kLPrintPort);
        reg.CloseKey();
    }
    return snapshot;
}

void RestoreSnapshot(const TPositionSnapshot& snapshot)
{
    const TPositionSnapshot now = TakeSnapshot();
    for (int p = kFirstPosition; p <= kLastPosition; ++p) {
        const TStoredPosition& was = snapshot[size_t(p - 1)];
        if (!was.KeyExists || was == now[size_t(p - 1)])
            continue;
        TRegistry reg;
        if (!reg.OpenKey(PositionKey(p), false))
            continue;
        auto text = [&](const char* name, const std::optional<std::string>& v) {
            if (v)
                reg.WriteString(name, *v);
            else
                reg.DeleteValue(name);
        };
        auto number = [&](const char* name, const std::optional<int32_t>& v) {
            if (v)
                reg.WriteInteger(name, *v);
            else
                reg.DeleteValue(name);
        };
        text(kInputLabels, was.InputLabels);
        text(kOutputLabels, was.OutputLabels);
        number(kRefreshInterval, was.RefreshInterval);
        number(kLPrintPort, was.LPrintPort);
        reg.CloseKey();
    }
}

} // namespace qorm::terminal_values
