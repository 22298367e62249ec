/*
 * Text helpers: they pull the name out of a fixed-column listing line, pick and convert
 * file-dialog filters, and build a kill command line. They also vet names, where an empty string
 * means accepted.
 */
#include "term/app/AppText.h"

#include "platform/core/Text.h"

#include <cstdint>

namespace qorm::app {

std::string ParseListLine(std::string_view line)
{
    constexpr size_t nameColumn = 48; // characters before the name
    if (!IsUtf8(line))
        return line.size() <= nameColumn ? std::string() : std::string(line.substr(nameColumn));
    // A UTF-8 line counts characters, not bytes: a name in the owner's column moves the rest.
    size_t characters = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if ((uint8_t(line[i]) & 0xC0) == 0x80)
            continue; // inside a character
        // Only lead bytes are counted, so one two-byte character before the column puts the name
        // at byte 49.
        if (characters++ == nameColumn)
            return std::string(line.substr(i));
    }
    return std::string();
}

std::string FilterForName(std::string_view name)
{
    // Only the last three characters are compared, upper-cased in ASCII: "prog.Bas" gets the BAS
    // filter, and names under three characters get All files.
    std::string ext(name.size() >= 3 ? name.substr(name.size() - 3) : std::string_view());
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (ext == "BAS")
        return "QorBASIC files (*.bas)|*.bas|All files (*.*)|*.*";
    if (ext == "TXT")
        return "Text files (*.txt)|*.txt|All files (*.*)|*.*";
    if (ext == "DAT")
        return "Data files (*.dat)|*.dat|All files (*.*)|*.*";
    if (ext == "LOG")
        return "Log files (*.log)|*.log|All files (*.*)|*.*";
    return "All files (*.*)|*.*";
}

std::string QtFilter(std::string_view vclFilter)
{
    // Descriptions and patterns alternate; the descriptions carry their patterns already.
    std::string out;
    size_t start = 0;
    // Fields alternate description, pattern; only the even ones are kept. For example, "Text files
    // (*.txt)|*.txt|All files (*.*)|*.*" becomes "Text files (*.txt);;All files (*.*)". An empty
    // input still runs once and yields "".
    for (int field = 0; start <= vclFilter.size(); ++field) {
        size_t bar = vclFilter.find('|', start);
        if (bar == std::string_view::npos)
            bar = vclFilter.size();
        if (field % 2 == 0) {
            if (!out.empty())
                out += ";;";
            out += vclFilter.substr(start, bar - start);
        }
        start = bar + 1;
    }
    return out;
}

std::string KillLine(std::string_view name)
{
    // The word kill, a double quote, the name as given, and a carriage return; nothing in the name
    // is escaped.
    return "kill \"" + std::string(name) + "\r";
}

std::string KillNameRefusal(std::string_view name)
{
    for (char ch : name) {
        // Bytes are compared unsigned, so UTF-8 bytes above 127 pass and only quote, bytes below
        // space and 127 are refused.
        const auto c = uint8_t(ch);
        if (c == '"')
            return "a file name with a double quote cannot be deleted from here";
        if (c < ' ' || c == 127)
            return "a file name with a control character cannot be deleted from here";
    }
    return {};
}

std::string RemoteNameRefusal(std::string_view name)
{
    // Only CR, LF and NUL are refused here; quotes and other control characters pass.
    for (char c : name)
        if (c == '\r' || c == '\n' || c == '\0')
            return "A remote file name cannot hold a line break or a NUL character.";
    return {};
}

} // namespace qorm::app
