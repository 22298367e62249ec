// The rules of QormTerm's windows that need no widgets: listing lines, dialog filters, the
// delete line typed into the Telnet session and the names it may carry.
#pragma once

#include <string>
#include <string_view>

namespace qorm::app {

// The name in one line of the listing file: from the 49th character to the end (line breaks
// already removed); a line of 48 characters or fewer has none. The name's bytes are returned
// as the server sent them; a UTF-8 line counts its characters, any other line its bytes.
std::string ParseListLine(std::string_view line);

// The save dialog's filter for a fetched file, chosen by its last three characters.
std::string FilterForName(std::string_view name);

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" as Qt writes it: the descriptions, ";;" between.
std::string QtFilter(std::string_view vclFilter);

// The line that deletes `name` on the terminal: kill, a blank, a double quote, the name, CR.
std::string KillLine(std::string_view name);
// Empty when `name` can be typed into that line; else why not. The name must not end the
// line early or close the quote: no double quote, no control character, no DEL.
std::string KillNameRefusal(std::string_view name);

// Empty when `name` may be a remote file name; else why not (a line break or NUL would end
// the FTP command that carries it).
std::string RemoteNameRefusal(std::string_view name);
// Why a typed name with no UTF-8 form (an unpaired surrogate) is refused: names go out as
// UTF-8, and one that cannot is not altered into another name.
inline constexpr const char* NotUtf8NameText = "This file name has a character that cannot be sent.";

// Why an FTP action was not done: the engine takes one call at a time, and one still runs.
inline constexpr const char* BusyRefusalText = "Not done: another FTP action is still running.";

// The store key of QormTerm's settings and hand-off values.
inline constexpr const char* TerminalKey = "SOFTWARE\\Qorm\\Qorm Terminal";

// Name of the listing file in the working folder.
inline constexpr const char* ListingFileName = "FTPDIR.tmp";

} // namespace qorm::app
