// Status bars and panels of a fixed width cut a long text; their tool tip shows it whole.
#pragma once

#include <QString>

namespace qorm::app {

// The tool tip that shows `text` whole: always as plain text (a server's markup is shown, not
// obeyed), wrapped, a long run without blanks (a path, a name) broken after its separators or
// else anywhere. Empty for an empty text, so that no tip shows.
QString WholeTextTip(const QString& text);

} // namespace qorm::app
