#include "term/app/StatusTip.h"

namespace qorm::app {

namespace {

// The longest run of characters the tip keeps without a place to break the line.
constexpr int TipRunChars = 60;
// A break that shows nothing.
constexpr QChar ZeroWidthSpace(0x200B);

} // namespace

QString WholeTextTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString broken;
    broken.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        broken += c;
        if (c.isSpace()) {
            run = 0;
        } else if (++run >= TipRunChars || c == '/' || c == '\\') {
            broken += ZeroWidthSpace;
            run = 0;
        }
    }
    return "<p style=\"white-space:pre-wrap\">" + broken.toHtmlEscaped() + "</p>";
}

} // namespace qorm::app
