// Where the main window and its companions sit: the companions' dock places and a stored place
// that would leave the face out of reach.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

namespace qorm {

// The virtual printer at the main window's right edge, the trend window at its bottom edge.
QPoint PrinterDockPlace(const QRect& mainWindow);
QPoint TrendDockPlace(const QRect& mainWindow);

// A face showing less than grab x grab pixels on every screen area cannot be taken hold of:
// such a place is moved so that the face lies on the screen area that shows most of it (the
// nearest one when none does), as far as it fits. Any other place is kept.
inline constexpr int GrabbableSize = 40;
QPoint ReachablePlace(const QRect& face, const QList<QRect>& screenAreas, int grab = GrabbableSize);

} // namespace qorm
