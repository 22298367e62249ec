/*
 * Maps the single stored cursor value onto Qt's override cursor, pushing the wait cursor or
 * popping it.
 */
#include "platform/core/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace qorm {

namespace {
TCursor current = TCursor::crDefault;
}

void Screen::SetCursor(TCursor cursor)
{
    // Repeats return early, so at most one override is pushed.
    if (cursor == current)
        return;
    if (cursor == TCursor::crHourGlass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    current = cursor;
}

TCursor Screen::Cursor()
{
    return current;
}

} // namespace qorm
