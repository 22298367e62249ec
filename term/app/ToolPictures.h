// The tool-button pictures of QormTerm's windows, drawn by code (16 x 16 on a clear ground).
#pragma once

#include <QIcon>

namespace qorm::app {

enum class TPicture {
    Disconnected, Connected, Clear, Logging, Browse, Ftp,  // main window, images 0-5
    Get, Put, Delete, Refresh,                             // FTP window, images 0-3
    WindowIcon
};

QIcon Picture(TPicture picture);

} // namespace qorm::app
