// A picture of the virtual printer docked beside the main window with the tickets it received
// (QormRemote's screenshot mode for this window).
#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace qorm {

// Once the main window has connected, `open` shows the printer; after the tickets of a few
// seconds have arrived, both windows go into one picture at their places on the screen, drawn
// by `picture` (each window as the screen shows it), which is written to `file`; then `done`.
void ScheduleVPrintScreenshot(QWidget& mainWindow, const QString& file, std::function<void()> open,
                              std::function<QImage(QWidget&)> picture, std::function<void()> done);

} // namespace qorm
