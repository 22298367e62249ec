#include "term/app/StatusTip.h"

#include <QStringList>

namespace qorm::app {

namespace {

// The longest line of a tip, in characters: a long text is laid out in lines of this length.
constexpr qsizetype TipLineChars = 80;

bool BreaksAfter(QChar c)
{
    return c == ' ' || c == '/' || c == '\\';
}

} // namespace

QString WholeTextTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList lines;
    QString rest = text;
    while (rest.size() > TipLineChars) {
        // After the last blank or separator of the line; a run without one is cut at the limit.
        qsizetype cut = TipLineChars;
        for (qsizetype i = TipLineChars; i > TipLineChars / 2; --i) {
            if (BreaksAfter(rest[i - 1])) {
                cut = i;
                break;
            }
        }
        lines << rest.left(cut).toHtmlEscaped();
        rest.remove(0, cut);
    }
    lines << rest.toHtmlEscaped();
    // Laid out as given: a tip left to wrap by itself makes a column of a short text.
    return "<p style=\"white-space:pre\">" + lines.join("<br>") + "</p>";
}

} // namespace qorm::app
