// The tool-button pictures of QormTerm's windows, drawn by code (16 x 16 on a clear ground),
// and the tool buttons and window frame both windows use.
#pragma once

#include <QIcon>

class QToolBar;
class QToolButton;

namespace qorm::app {

enum class TPicture {
    Disconnected,
    Connected,
    Clear,
    Logging,
    Browse,
    Ftp, // main window, images 0-5
    Get,
    Put,
    Delete,
    Refresh, // FTP window, images 0-3
    WindowIcon
};

QIcon Picture(TPicture picture);

// A flat tool button with its hint and picture, added to the end of `bar`.
QToolButton* AddToolButton(QToolBar* bar, const char* name, const QString& hint, TPicture picture);

// A window with a fixed size and only the system menu, minimise and close boxes.
Qt::WindowFlags FixedWindowFlags();

} // namespace qorm::app
