// The four values that each position of the terminal list keeps in its own store key
// ("Qor1" .. "Qor6"): their names, their defaults and the text rules of the two label lists.
// Every reader and writer of these values uses the names below. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorm::terminal_values {

inline constexpr const char* kRootKey = "SOFTWARE\\Qorm\\Qorm Remote";

// Value names, in the order every operation reads and writes them.
inline constexpr const char* kInputLabels = "InputLabels";
inline constexpr const char* kOutputLabels = "OutputLabels";
inline constexpr const char* kRefreshInterval = "RefreshInterval";
inline constexpr const char* kLPrintPort = "LPrintPort";

// What a new or freed position gets.
inline constexpr const char* kDefaultInputLabels = "In 1,In 2,In 3,In 4";
inline constexpr const char* kDefaultOutputLabels = "Out 1,Out 2,Out 3,Out 4";
inline constexpr int32_t kDefaultRefreshInterval = 100;
inline constexpr int32_t kDefaultLPrintPort = 1749;

// Positions of the list, 1-based; the store has one key for each.
inline constexpr int kFirstPosition = 1;
inline constexpr int kLastPosition = 6;

// The stored lists separate entries and labels with ","; nothing escapes it, so a name or a
// label must never hold one.
inline constexpr char kSeparator = ',';

// "SOFTWARE\Qorm\Qorm Remote\Qor<position>"
inline std::string PositionKey(int position)
{
    return std::string(kRootKey) + "\\Qor" + std::to_string(position);
}

struct TTerminalValues {
    std::string InputLabels = kDefaultInputLabels;
    std::string OutputLabels = kDefaultOutputLabels;
    int32_t RefreshInterval = kDefaultRefreshInterval;
    int32_t LPrintPort = kDefaultLPrintPort;
    bool operator==(const TTerminalValues&) const = default;
};

// A label text as the settings grid shows it, four cells: each cell takes the text up to the
// next ","; once no "," is left the cell takes the whole rest, which stays, so fewer than four
// labels repeat the last one ("A,B" gives A, B, B, B) and labels after the fourth are ignored.
// Nothing is trimmed.
std::array<std::string, 4> SplitGridLabels(std::string_view text);

// The four cells joined by "," (always three separators).
std::string JoinGridLabels(const std::array<std::string, 4>& cells);

// A stored name or address list as the settings dialog reads it: entries up to each ","; a
// trailing "," adds no empty entry, two in a row give an empty one, "" gives none.
std::vector<std::string> SplitDialogList(std::string_view text);

// The port text of the settings dialog as stored: a decimal integer, else the default port.
int32_t PortFromText(std::string_view text);

// The ports a terminal's print port can be.
inline constexpr int32_t kFirstPort = 1;
inline constexpr int32_t kLastPort = 65535;

// False for a text that is a decimal number (an optional sign, then digits) outside the ports:
// the dialog refuses it. Any other text is taken as before (the default port).
bool PortTextAcceptable(std::string_view text);

} // namespace qorm::terminal_values
