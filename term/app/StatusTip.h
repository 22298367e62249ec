// Status bars and panels of a fixed width cut a long text; their tool tip shows it whole.
#pragma once

#include <QString>

namespace qorm::app {

// The tool tip that shows `text` whole: always as plain text (a server's markup is shown, not
// obeyed), a long text in lines that fit a screen, broken after a blank or a path separator
// where the line has one. Empty for an empty text, so that no tip shows.
QString WholeTextTip(const QString& text);

} // namespace qorm::app
