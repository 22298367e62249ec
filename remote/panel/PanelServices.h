// The program's services of the main window: the library, the sound layer and the shell.
#pragma once

#include "remote/panel/TfMain.h"

namespace qorm {

TPanelServices MakePanelServices(ITerminalAccess& access);

} // namespace qorm
