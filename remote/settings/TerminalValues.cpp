#include "remote/settings/TerminalValues.h"

#include "platform/core/Text.h"

namespace qorm::terminal_values {

std::array<std::string, 4> SplitGridLabels(std::string_view text)
{
    std::array<std::string, 4> cells;
    for (std::string& cell : cells) {
        const size_t comma = text.find(kSeparator);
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

} // namespace qorm::terminal_values
