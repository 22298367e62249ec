/*
 * Text rules for the stored label lists, the terminal lists and the print port: splitting on the
 * separator, joining with it, and deciding which port texts the dialog accepts. Each function
 * works on plain strings and calls no store.
 */
#include "remote/settings/TerminalValues.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace qorm::terminal_values {

std::array<std::string, 4> SplitGridLabels(std::string_view text)
{
    std::array<std::string, 4> cells;
    for (std::string& cell : cells) {
        const size_t comma = text.find(kSeparator);
        // With no separator left, `text` is not shortened, so every remaining cell gets the same
        // rest.
        if (comma == std::string_view::npos) {
            cell = std::string(text);
            continue;
        }
        cell = std::string(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    return cells;
}

std::string JoinGridLabels(const std::array<std::string, 4>& cells)
{
    std::string joined;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i)
            joined += kSeparator;
        joined += cells[i];
    }
    return joined;
}

std::vector<std::string> SplitDialogList(std::string_view text)
{
    std::vector<std::string> entries;
    // An empty rest ends the loop, which is why a trailing separator adds no entry while "A,,B"
    // still gives A, an empty entry and B.
    while (!text.empty()) {
        const size_t comma = text.find(kSeparator);
        if (comma == std::string_view::npos) {
            entries.emplace_back(text);
            break;
        }
        entries.emplace_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    return entries;
}

int32_t PortFromText(std::string_view text)
{
    return StrToIntDef(text, kDefaultLPrintPort);
}

bool PortTextAcceptable(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return true; // no number: the default port
    // Held just past the last port, so any number of digits fits.
    int32_t value = 0;
    for (char c : digits)
        value = std::min(value * 10 + (c - '0'), kLastPort + 1);
    // The sign was only skipped over, so "-80" is refused here while "+80" is accepted.
    return text.front() != '-' && value >= kFirstPort && value <= kLastPort;
}

} // namespace qorm::terminal_values
