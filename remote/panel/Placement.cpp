/*
 * Computes where windows go: the two dock points at the main window's right and bottom edges, and
 * a corrected place for a stored one whose face would show less than a grab-sized square on every
 * screen area. ReachablePlace keeps the stored place when any area shows enough. Otherwise it
 * picks the area that shows most of the face, or the nearest one, and moves the face inside it.
 */
#include "remote/panel/Placement.h"

#include <algorithm>

namespace qorm {

QPoint PrinterDockPlace(const QRect& mainWindow)
{
    return {mainWindow.x() + mainWindow.width(), mainWindow.y()};
}

QPoint TrendDockPlace(const QRect& mainWindow)
{
    return {mainWindow.x(), mainWindow.y() + mainWindow.height()};
}

QPoint ReachablePlace(const QRect& face, const QList<QRect>& screenAreas, int grab)
{
    // With no screen areas there is nothing to measure against, so the stored place is kept.
    if (screenAreas.isEmpty())
        return face.topLeft();
    // The area showing most of the face; when none shows any, the one nearest to it.
    auto distance = [&face](const QRect& area) {
        const QPoint c = face.center();
        // Zero when the face's centre lies inside the area's span; otherwise the gap to the nearer
        // edge.
        const int dx = std::max({area.left() - c.x(), 0, c.x() - area.right()});
        const int dy = std::max({area.top() - c.y(), 0, c.y() - area.bottom()});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    const QRect* best = nullptr;
    qint64 bestShown = 0, bestDistance = 0;
    for (const QRect& area : screenAreas) {
        const QRect shown = area.intersected(face);
        if (shown.width() >= grab && shown.height() >= grab)
            return face.topLeft();
        const qint64 size = shown.isEmpty() ? 0 : qint64(shown.width()) * shown.height();
        const qint64 away = distance(area);
        if (!best || size > bestShown || (size == bestShown && away < bestDistance)) {
            best = &area;
            bestShown = size;
            bestDistance = away;
        }
    }
    // Inside the area where it fits, else from the area's top-left corner.
    const int x = std::max(best->left(), std::min(face.left(), best->right() + 1 - face.width()));
    const int y = std::max(best->top(), std::min(face.top(), best->bottom() + 1 - face.height()));
    return {x, y};
}

} // namespace qorm
